// Before a stream's first audio, the decoder drops the digital silence a mid-way join decodes
// to: only frames that are exactly zero on both channels, from the first one on.

#include <vector>

#include <gtest/gtest.h>

#include "audio/decoder/decoder.h"

TEST(LeadingSilence, CountsFramesThatAreZeroOnBothChannelsFromTheFirst)
{
    struct Case {
        const char *name;
        std::vector<float> stereo;
        std::size_t silent;
    };
    const float tiny = 1e-30f; // far below hearing, but the station's own sound
    const Case cases[] = {
        {"nothing", {}, 0},
        {"all zero", {0, 0, 0, 0, 0, 0}, 3},
        {"negative zero is zero", {-0.0f, 0, 0, -0.0f, 0.5f, 0.5f}, 2},
        {"sound on the right channel only", {0, 0, 0, tiny, 0, 0}, 1},
        {"sound on the left channel only", {0, 0, -0.25f, 0}, 1},
        {"sound from the first frame", {0.1f, 0, 0, 0}, 0},
        {"zeros after sound are the station's", {0, 0, 0.3f, 0.3f, 0, 0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio::Decoder::leadingSilentFrames(c.stereo.data(), c.stereo.size() / 2), c.silent);
    }
}
