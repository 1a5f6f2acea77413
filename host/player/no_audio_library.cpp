// The player's audio seam in a build without the audio library: every call fails, so the
// player answers each playStart with a creation error and plays nothing.

#include "host/player/audio_api.h"

namespace player {

namespace {

// Answers each audio call at once with a failure result: false, a zero handle, a null tag pointer
// or the stopped state. Arguments are ignored, so output parameters such as value and info stay
// unwritten, and a caller must check the result before reading them. With no data members there is
// nothing to guard between threads.
class NoAudioLibrary final : public AudioApi {
public:
    // The one code for all failures; errorText ignores its argument and gives the same text for
    // any code.
    static constexpr int kUnavailable = -1;

    bool init(int, std::uint32_t) override { return false; }
    bool free() override { return false; }
    bool cancelStreamCreation() override { return false; }
    // Returns without blocking and never looks at cancel, so no creation is ever under way for
    // cancelStreamCreation to stop.
    audio::Handle streamCreateURL(const char *, audio::CreationCancel *) override { return 0; }
    bool streamFree(audio::Handle) override { return false; }
    audio::Handle channelSetSync(audio::Handle, std::uint32_t, std::uint64_t, audio::SyncProc, void *) override
    {
        return 0;
    }
    bool channelPlay(audio::Handle, bool) override { return false; }
    bool channelPause(audio::Handle) override { return false; }
    int channelIsActive(audio::Handle) override { return audio::Stopped; }
    bool channelGetAttribute(audio::Handle, std::uint32_t, float *) override { return false; }
    bool channelSetAttribute(audio::Handle, std::uint32_t, float) override { return false; }
    const char *channelGetTags(audio::Handle, std::uint32_t) override { return nullptr; }
    bool setVolume(float) override { return false; }
    bool streamGetInfo(audio::Handle, audio::StreamInfo *) override { return false; }
    bool streamRecordStart(audio::Handle, const audio::RecordSettings *) override { return false; }
    bool streamRecordStop(audio::Handle) override { return false; }
    bool streamRecordCover(audio::Handle, const char *, const char *, const void *, std::uint32_t) override
    {
        return false;
    }
    int errorGetCode() override { return kUnavailable; }
    const char *errorText(int) override { return "this build has no audio library"; }
};

} // namespace

// Same signature as the definition in audio_library.cpp, so a program can link only one of the
// two.
AudioApi &systemAudioApi()
{
    static NoAudioLibrary library;
    return library;
}

} // namespace player
