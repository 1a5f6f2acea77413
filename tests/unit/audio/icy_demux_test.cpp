/*
 * Checks the splitting of an ICY stream into audio and the metadata blocks set between runs of
 * audio. The body is fed in pieces of a chosen size, and both callbacks collect into one result
 * that is compared with the parts the body was built from.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/transport/icy_demux.h"

using audio::IcyDemux;

namespace {

struct Result {
    std::string audio;
    // The number beside each block counts the audio bytes before it, not its position in the raw
    // body.
    std::vector<std::pair<std::uint64_t, std::string>> blocks;
};

// The chunk must be at least 1, or the feeding loop would not advance.
Result demux(std::uint32_t interval, const std::string &body, std::size_t chunk)
{
    Result r;
    IcyDemux d(
        interval, [&](const std::uint8_t *p, std::size_t n) { r.audio.append(reinterpret_cast<const char *>(p), n); },
        [&](std::uint64_t offset, std::string block) { r.blocks.emplace_back(offset, std::move(block)); });
    for (std::size_t i = 0; i < body.size(); i += chunk)
        d.feed(reinterpret_cast<const std::uint8_t *>(body.data() + i), std::min(chunk, body.size() - i));
    EXPECT_EQ(d.audioBytes(), r.audio.size());
    return r;
}

// The length byte counts units of 16 bytes, so a block is padded with zeros to the next multiple:
// the 20-byte title grows to 32 and its length byte is 2.
std::string framed(const std::string &block)
{
    std::string padded = block;
    padded.resize((block.size() + 15) / 16 * 16, '\0');
    return std::string(1, char(padded.size() / 16)) + padded;
}

} // namespace

TEST(IcyDemux, CutsBlocksOutAtEveryChunkingWithTheirPositions)
{
    const std::string title = "StreamTitle='A - B';";
    // 4080 is 255 times 16, the most that one length byte can announce.
    const std::string max(4080, '\x7f');
    // audio(10) block audio(10) empty audio(10) max audio(4)
    const std::string body = std::string(10, 'a') + framed(title) + std::string(10, 'b') + std::string(1, '\0') +
                             std::string(10, 'c') + framed(max) + "dddd";
    // Small chunks part a length byte from its block and cut blocks in the middle, so the demuxer
    // has to carry its state from one call to the next.
    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(16),
                              std::size_t(4096), body.size()}) {
        SCOPED_TRACE(chunk);
        const Result r = demux(10, body, chunk);
        EXPECT_EQ(r.audio, std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') + "dddd");
        ASSERT_EQ(r.blocks.size(), 2u); // the zero-length block is "no change"
        EXPECT_EQ(r.blocks[0].first, 10u);
        // The zero padding is handed on with the block; removing it is left to whoever reads the
        // title.
        EXPECT_EQ(r.blocks[0].second, title + std::string(32 - title.size(), '\0'));
        EXPECT_EQ(r.blocks[1].first, 30u);
        EXPECT_EQ(r.blocks[1].second, max);
    }
}

// An interval of 0 means that there are no blocks, so the leading 05, which could pass for a
// length byte, must come out as audio.
TEST(IcyDemux, WithoutAnIntervalEverythingIsAudio)
{
    const std::string body = "\x05StreamTitle='x';\x00\xff";
    const Result r = demux(0, body, 3);
    EXPECT_EQ(r.audio, body);
    EXPECT_TRUE(r.blocks.empty());
}
