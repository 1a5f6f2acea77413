// Station addresses that answer with a playlist document, against the local radio service:
// its own .pls (whose first entry is a relay mount that is not on air), .m3u and .xspf, and
// documents shaped through its control interface (loosely typed, dead entries, a loop, a
// document without end).

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio/errors.h"
#include "audio/transport/playlist_reader.h"
#include "audio_test_helpers.h"
#include "local_service.h"

using namespace testsupport;
using Json = LocalService::Json;

namespace {

// A port on loopback where nothing listens: connections are refused at once.
const char *kRefused = "http://127.0.0.1:9/dead.mp3";

class PlaylistTest : public WithLocalService<> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_failure.empty()) << s_failure;
        s_service->clearOverrides();
    }
    void TearDown() override { s_service->clearOverrides(); }

    // Serves body at path on the player host with a content type; returns the address.
    static std::string serve(const std::string &path, const std::string &type, const std::string &body)
    {
        EXPECT_TRUE(s_service->override({{"path", path}, {"host", "player"}, {"status", 200},
                                          {"content_type", type}, {"body", body}}));
        return s_service->player() + path;
    }

};

struct Opened {
    int error = 0;
    std::string codec;
    std::string contentType;
    bool played = false;
    double seconds = 0;
};

Opened openAndPlay(const std::string &url)
{
    Opened r;
    const auto begin = std::chrono::steady_clock::now();
    const audio::Handle h = audio::streamCreateURL(url.c_str());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    r.error = audio::errorGetCode();
    if (h == 0)
        return r;
    audio::StreamInfo info{};
    audio::streamGetInfo(h, &info);
    r.codec = info.codec;
    r.contentType = info.contentType;
    audio::channelPlay(h, false);
    r.played = waitPlayed(h, 0.5) && audio::channelIsActive(h) == audio::Playing;
    audio::streamFree(h);
    return r;
}

} // namespace

TEST_F(PlaylistTest, StationDocumentsLeadToTheirStream)
{
    AudioSession session;
    ASSERT_TRUE(session.ok());
    // The .pls names a relay mount that is down first: icecast answers 404 and the next entry plays.
    for (const char *kind : {"pls", "m3u", "xspf"}) {
        SCOPED_TRACE(kind);
        const Opened r = openAndPlay(s_service->player() + "/listen/zuravevidez." + kind);
        EXPECT_EQ(r.error, audio::Ok) << audio::errorText(r.error);
        EXPECT_EQ(r.codec, "mp3float");
        EXPECT_EQ(r.contentType, "audio/mpeg");
        EXPECT_TRUE(r.played);
    }
}

TEST_F(PlaylistTest, LooselyTypedDocumentsAreKnownByTheirContent)
{
    AudioSession session;
    ASSERT_TRUE(session.ok());
    const std::string mp3 = s_service->icecast() + "/talkloop.mp3";
    struct Case {
        const char *type;
        std::string body;
    };
    const Case cases[] = {
        {"text/plain", "[playlist]\nFile1=" + std::string(kRefused) + "\nFile2=" + mp3 + "\n"},
        {"application/octet-stream", "#EXTM3U\n#EXTINF:-1,Talk\n" + mp3 + "\n"},
        {"text/html", "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                      "<track><location>" + mp3 + "</location></track></trackList></playlist>"},
        {"text/plain", "  " + mp3 + "\r\n"},
        {nullptr, "[playlist]\nFile1=/listen/missing.pls\nFile2=/talkloop-relay.mp3\nFile3=" + mp3 + "\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const std::string path = "/lists/loose" + std::to_string(n++);
        Json answer = {{"path", path}, {"host", "player"}, {"status", 200}, {"body", c.body}};
        answer["content_type"] = c.type ? Json(c.type) : Json(nullptr);
        ASSERT_TRUE(s_service->override(answer));
        const Opened r = openAndPlay(s_service->player() + path);
        EXPECT_EQ(r.error, audio::Ok) << audio::errorText(r.error);
        EXPECT_EQ(r.codec, "mp3float");
        EXPECT_TRUE(r.played);
    }
}

TEST_F(PlaylistTest, DocumentsThatLeadNowhereFailWithinTheirBounds)
{
    AudioSession session;
    ASSERT_TRUE(session.ok());
    const std::string loop = s_service->player() + "/lists/loop.pls";
    serve("/lists/loop.pls", "audio/x-scpls", "[playlist]\nFile1=/lists/loop.pls\nFile2=/lists/loop.pls\n");
    const Opened looped = openAndPlay(loop);
    EXPECT_EQ(looped.error, audio::ErrorFormat) << audio::errorText(looped.error);
    // Each document is fetched once per attempt, and the attempts are bounded.
    const std::size_t fetched = s_service->requests("/lists/loop.pls")["requests"].size();
    EXPECT_GE(fetched, std::size_t(audio::kMaxPlaylistDepth));
    EXPECT_LE(fetched, std::size_t(audio::kMaxPlaylistAttempts));

    // Every entry dead: the last one's reason.
    const std::string dead = serve("/lists/dead.m3u", "audio/x-mpegurl",
                                   std::string(kRefused) + "\n" + s_service->icecast() + "/nothing-here.mp3\n");
    EXPECT_EQ(openAndPlay(dead).error, audio::ErrorHttpStatus);

    // No playable entry at all, and a document that never ends.
    const std::string empty = serve("/lists/empty.pls", "audio/x-scpls", "[playlist]\nNumberOfEntries=0\nFile1=file:///etc/passwd\n");
    EXPECT_EQ(openAndPlay(empty).error, audio::ErrorFormat);
    ASSERT_TRUE(s_service->override({{"path", "/lists/endless.pls"}, {"host", "player"}, {"status", 200},
                                     {"content_type", "audio/x-scpls"}, {"body", "[playlist]\n"}, {"endless", true}}));
    const Opened endless = openAndPlay(s_service->player() + "/lists/endless.pls");
    EXPECT_EQ(endless.error, audio::ErrorFormat);
    EXPECT_LT(endless.seconds, 5.0);
}
