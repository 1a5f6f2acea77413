#pragma once

// The narrow face of the audio library that the player engine uses: exactly the calls the
// player makes, with the library's handle, state, sync and attribute codes (audio/audio.h).
// The real implementation forwards to namespace audio; tests put a scripted fake in its place.
//
// Thread rules: the player calls init and free on the host's main thread, streamCreateURL and
// errorGetCode after it on the stream starter's thread (streamFree too, for a stream nobody
// can take any more), the other stream and channel calls on the player thread, and
// channelGetTags and errorGetCode from inside sync callbacks on the library's event thread.
// An implementation must allow that; errorGetCode reports the last failure of the calling
// thread.

#include <cstdint>

#include "audio/audio.h"
#include "audio/audio_ext.h"

namespace player {

class AudioApi {
public:
    virtual ~AudioApi() = default;

    virtual bool init(int device, std::uint32_t freq) = 0;
    virtual bool free() = 0;

    // Blocks until the stream plays or fails; cancel (may be nullptr) calls it off from another
    // thread.
    virtual audio::Handle streamCreateURL(const char *url, audio::CreationCancel *cancel) = 0;
    // Makes a streamCreateURL under way on another thread give up at once, and later ones
    // fail, until free(). Any thread.
    virtual bool cancelStreamCreation() = 0;
    virtual bool streamFree(audio::Handle stream) = 0;

    virtual audio::Handle channelSetSync(audio::Handle channel, std::uint32_t type, std::uint64_t param,
                                         audio::SyncProc proc, void *user) = 0;
    virtual bool channelPlay(audio::Handle channel, bool restart) = 0;
    virtual bool channelPause(audio::Handle channel) = 0;
    virtual int channelIsActive(audio::Handle channel) = 0;
    virtual bool channelGetAttribute(audio::Handle channel, std::uint32_t attrib, float *value) = 0;
    virtual bool channelSetAttribute(audio::Handle channel, std::uint32_t attrib, float value) = 0;
    virtual const char *channelGetTags(audio::Handle channel, std::uint32_t tags) = 0;
    // The library's volume over every stream (audio::setVolume), on the player thread.
    virtual bool setVolume(float gain) = 0;
    // What the library knows about a stream (audio::streamGetInfo), on the player thread.
    virtual bool streamGetInfo(audio::Handle stream, audio::StreamInfo *info) = 0;
    // Recording of a stream (audio::streamRecordStart / Stop), on the player thread; the
    // settings' callback runs on the recorder's own thread.
    virtual bool streamRecordStart(audio::Handle stream, const audio::RecordSettings *settings) = 0;
    virtual bool streamRecordStop(audio::Handle stream) = 0;
    // A song's cover for the recording (audio::streamRecordCover), on the player thread.
    virtual bool streamRecordCover(audio::Handle stream, const char *artist, const char *title, const void *picture,
                                   std::uint32_t length) = 0;

    virtual int errorGetCode() = 0;
    virtual const char *errorText(int code) = 0;
};

// The audio library this build was made with, or, in a build without one, a stand-in whose
// every call fails (so each playStart reports a creation error instead of crashing).
// The object lives until process exit.
AudioApi &systemAudioApi();

} // namespace player
