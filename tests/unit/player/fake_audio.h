#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/player/audio_api.h"

// A scripted audio library. Streams get handles 1, 2, 3, ... in order of creation; a created
// stream is stopped until played. Every call is logged as a short line ("create URL",
// "play 1 0", "setVolume 1 0.6", ...) so a test can assert exactly what the player asked.
//
// Thread rules: every member may be called from any thread. fireSync runs the callback on
// the calling thread, as the library's event thread would.
class FakeAudio : public player::AudioApi {
public:
    static constexpr const char *kErrorText = "fake failure";

    // Scripting.
    void failNextCreate(int code);
    void failNextCover(int code);
    // Runs inside streamCreateURL (on the creating thread) before it returns; may block, and
    // should give up when cancel is cancelled. A creation cancelled by then fails with
    // ErrorCancelled.
    using CreateHook = std::function<void(const std::string &url, const audio::CreationCancel &cancel)>;
    void setCreateHook(CreateHook hook);
    void setState(audio::Handle stream, int state);
    void setVolume(audio::Handle stream, float volume);
    // What streamGetInfo reports for the stream.
    void setInfo(audio::Handle stream, const audio::StreamInfo &info);
    float volume(audio::Handle stream) const;
    // The stream's tag block; nullopt makes channelGetTags fail with errorCode.
    void setTags(audio::Handle stream, std::optional<std::string> block, int errorCode = 0);
    void fireSync(audio::Handle stream, std::uint32_t type, std::uint32_t data);

    // The calls made since the last take, and the threads that made any call so far.
    std::vector<std::string> takeCalls();
    std::set<std::thread::id> callingThreads() const;

    // AudioApi
    bool init(int device, std::uint32_t freq) override;
    bool free() override;
    audio::Handle streamCreateURL(const char *url, audio::CreationCancel *cancel) override;
    bool cancelStreamCreation() override;
    bool streamFree(audio::Handle stream) override;
    audio::Handle channelSetSync(audio::Handle channel, std::uint32_t type, std::uint64_t param, audio::SyncProc proc,
                                 void *user) override;
    bool channelPlay(audio::Handle channel, bool restart) override;
    bool channelPause(audio::Handle channel) override;
    int channelIsActive(audio::Handle channel) override;
    bool channelGetAttribute(audio::Handle channel, std::uint32_t attrib, float *value) override;
    bool channelSetAttribute(audio::Handle channel, std::uint32_t attrib, float value) override;
    const char *channelGetTags(audio::Handle channel, std::uint32_t tags) override;
    bool setVolume(float gain) override;
    bool streamGetInfo(audio::Handle stream, audio::StreamInfo *info) override;
    bool streamRecordStart(audio::Handle stream, const audio::RecordSettings *settings) override;
    bool streamRecordStop(audio::Handle stream) override;
    // Logs the picture's bytes in hex; fails with the code of failNextCover when one is set.
    bool streamRecordCover(audio::Handle stream, const char *artist, const char *title, const void *picture,
                           std::uint32_t length) override;
    int errorGetCode() override;
    const char *errorText(int code) override;

private:
    struct Stream {
        int state = audio::Stopped;
        float volume = 1.0f;
        std::map<std::uint32_t, audio::SyncProc> syncs;
        std::optional<std::string> tags;
        int tagsError = 0;
        audio::StreamInfo info{};
    };

    void log(std::string line); // m_lock held
    Stream *find(audio::Handle stream); // m_lock held; nullptr for unknown or freed handles

    mutable std::mutex m_lock;
    std::map<audio::Handle, Stream> m_streams;
    audio::Handle m_nextHandle = 1;
    std::optional<int> m_failNextCreate;
    std::optional<int> m_failNextCover;
    CreateHook m_createHook;
    int m_lastError = 0;
    std::vector<std::string> m_calls;
    std::set<std::thread::id> m_threads;
};
