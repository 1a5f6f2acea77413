// The player's audio seam bound to the real audio library (audio/audio.h).

#include "audio/audio_ext.h"
#include "engine/player_channel.h"
#include "host/player/audio_api.h"

// Passes the player's audio calls straight to namespace audio, with arguments and results
// unchanged. The adapter holds no state and takes no lock, so the thread rules of AudioApi rest
// entirely on the library behind it. Callers reach it through systemAudioApi, which hands out one
// shared object. The assertion ties the channel's cover limit to the recorder's: changing either
// constant alone stops the build.
static_assert(player_channel::kMaxCoverBytes == audio::kMaxRecordCoverBytes,
              "the channel carries no cover the recording would refuse for its size");

namespace player {

namespace {

class AudioLibrary final : public AudioApi {
public:
    // The audio:: prefix is needed here and below: inside the class an unqualified init or free
    // would find the member itself, and the call would recurse.
    bool init(int device, std::uint32_t freq) override { return audio::init(device, freq); }
    bool free() override { return audio::free(); }
    audio::Handle streamCreateURL(const char *url, audio::CreationCancel *cancel) override
    {
        // The one forward to a function of another name, the variant that takes cancel. The call
        // can block for long, so a lock added around these forwards would also hold up
        // cancelStreamCreation, which has to get through from another thread.
        return audio::streamCreateURLCancellable(url, cancel);
    }
    bool cancelStreamCreation() override { return audio::cancelStreamCreation(); }
    bool streamFree(audio::Handle stream) override { return audio::streamFree(stream); }
    audio::Handle channelSetSync(audio::Handle channel, std::uint32_t type, std::uint64_t param, audio::SyncProc proc,
                                 void *user) override
    {
        return audio::channelSetSync(channel, type, param, proc, user);
    }
    bool channelPlay(audio::Handle channel, bool restart) override { return audio::channelPlay(channel, restart); }
    bool channelPause(audio::Handle channel) override { return audio::channelPause(channel); }
    int channelIsActive(audio::Handle channel) override { return audio::channelIsActive(channel); }
    bool channelGetAttribute(audio::Handle channel, std::uint32_t attrib, float *value) override
    {
        return audio::channelGetAttribute(channel, attrib, value);
    }
    bool channelSetAttribute(audio::Handle channel, std::uint32_t attrib, float value) override
    {
        return audio::channelSetAttribute(channel, attrib, value);
    }
    const char *channelGetTags(audio::Handle channel, std::uint32_t tags) override
    {
        // The library's own pointer, not a copy, so the text lives only as long as the library
        // keeps it.
        return audio::channelGetTags(channel, tags);
    }
    bool setVolume(float gain) override { return audio::setVolume(gain); }
    bool streamGetInfo(audio::Handle stream, audio::StreamInfo *info) override
    {
        return audio::streamGetInfo(stream, info);
    }
    bool streamRecordStart(audio::Handle stream, const audio::RecordSettings *settings) override
    {
        return audio::streamRecordStart(stream, settings);
    }
    bool streamRecordStop(audio::Handle stream) override { return audio::streamRecordStop(stream); }
    bool streamRecordCover(audio::Handle stream, const char *artist, const char *title, const void *picture,
                           std::uint32_t length) override
    {
        return audio::streamRecordCover(stream, artist, title, picture, length);
    }
    // Errors are kept per thread, so this must run on the thread whose call failed.
    int errorGetCode() override { return audio::errorGetCode(); }
    const char *errorText(int code) override { return audio::errorText(code); }
};

} // namespace

AudioApi &systemAudioApi()
{
    // Built on the first call; the language makes that initialisation happen once even if threads
    // race to it.
    static AudioLibrary library;
    return library;
}

} // namespace player
