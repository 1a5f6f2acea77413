/*
 * Checks how a stream server's answer is taken in: header lines are collected one at a time, the
 * metadata interval is read from its text, and the content type selects a demuxer. A blank line
 * ends an answer, and a status line after it begins the next, as happens with a redirect.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "audio/transport/http_headers.h"

using namespace audio;

// The largest accepted value is 16777216, which is 2^24. Outer spaces are trimmed, but signs,
// inner spaces, hex and trailing letters are refused. 99999999999 does not fit in 32 bits and must
// not wrap into range.
TEST(HttpHeaders, MetaIntervalMustBeAPlainNumberInRange)
{
    struct Case {
        const char *text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"16000", 16000u}, {" 8192 ", 8192u},  {"0", 0u},           {"16777216", 16777216u},
        {"", std::nullopt}, {"12abc", std::nullopt}, {"-1", std::nullopt}, {"+5", std::nullopt},
        {"16777217", std::nullopt}, {"99999999999", std::nullopt}, {"1 2", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseMetaInterval(c.text), c.value);
    }
}

TEST(HttpHeaders, CollectsTheFinalAnswer)
{
    HttpHeaders h;
    EXPECT_FALSE(h.addLine("HTTP/1.1 302 Found\r\n"));
    EXPECT_FALSE(h.addLine("Location: http://elsewhere/\r\n"));
    EXPECT_EQ(h.status, 302);
    EXPECT_EQ(h.location, "http://elsewhere/");
    EXPECT_TRUE(h.addLine("\r\n"));
    // The next answer starts over but keeps counting header bytes.
    EXPECT_FALSE(h.addLine("ICY 200 OK\r\n"));
    EXPECT_EQ(h.status, 200);
    // The redirect's address must not leak into the answer that follows it.
    EXPECT_TRUE(h.location.empty());
    EXPECT_FALSE(h.addLine("Content-Type: Audio/AACP; charset=x\r\n"));
    EXPECT_FALSE(h.addLine("ICY-MetaInt:16000\r\n"));
    EXPECT_FALSE(h.addLine("icy-name: Radio \xc3\xa9\r\n"));
    EXPECT_FALSE(h.addLine("garbage without a colon\r\n"));
    EXPECT_TRUE(h.addLine("\r\n"));
    // The type is lowercased and its parameters are cut off, which gives the form the demuxer
    // lookup is tested with.
    EXPECT_EQ(h.contentType, "audio/aacp");
    EXPECT_TRUE(h.hasMetaInt);
    // The interval stays as text beside its flag, so an unreadable value can be told from a
    // missing header.
    EXPECT_EQ(h.metaIntRaw, "16000");
    EXPECT_EQ(h.icyName, "Radio \xc3\xa9");
    EXPECT_GT(h.bytes, 80u);
}

TEST(HttpHeaders, DemuxerComesFromTheContentType)
{
    EXPECT_STREQ(demuxerForContentType("audio/mpeg"), "mp3");
    EXPECT_STREQ(demuxerForContentType("audio/aacp"), "aac");
    EXPECT_STREQ(demuxerForContentType("audio/aac"), "aac");
    EXPECT_STREQ(demuxerForContentType("application/ogg"), "ogg");
    EXPECT_STREQ(demuxerForContentType("audio/ogg"), "ogg");
    EXPECT_STREQ(demuxerForContentType("audio/flac"), "flac");
    // Null means that the type names no demuxer; a caller must test for it before using the name
    // as a string.
    EXPECT_EQ(demuxerForContentType("application/octet-stream"), nullptr);
    EXPECT_EQ(demuxerForContentType("text/html"), nullptr);
    EXPECT_EQ(demuxerForContentType(""), nullptr);
}
