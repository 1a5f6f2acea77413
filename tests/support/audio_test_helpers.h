#pragma once

// Header-only helpers for tests of the audio library (link kestrune_audio to use them).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "thread_names.h"

namespace testsupport {

// Starts the library on an output ("null", "wav:PATH") with default settings, and frees it.
class AudioSession {
public:
    explicit AudioSession(const std::string &output = "null")
    {
        audio::setConfig(audio::ConfigConnectTimeoutMs, audio::kDefaultConnectTimeoutMs);
        audio::setConfig(audio::ConfigReadTimeoutMs, audio::kDefaultReadTimeoutMs);
        audio::setConfig(audio::ConfigPreBufferMs, audio::kDefaultPreBufferMs);
        audio::setCaFile(nullptr);
        audio::setOutput(output.c_str());
        m_ok = audio::init(-1, 44100);
    }
    ~AudioSession()
    {
        if (m_ok)
            audio::free();
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// Records every sync of a stream, with what the callback saw at that moment. The library calls
// it from its own thread until the stream or the library is freed, so it must outlive both
// (declare it before the AudioSession).
class SyncRecorder {
public:
    struct Event {
        std::uint32_t type = 0;
        std::uint32_t data = 0;
        std::uint64_t outputPosition = 0; // audio::outputPosition() inside the callback
        int state = 0;                    // channelIsActive inside the callback
        bool hasTags = false;
        std::string tags;             // metadata: the full block from channelGetTagsBlock
        std::string tagsText;         // metadata: channelGetTags as a C string
    };

    void attach(audio::Handle stream)
    {
        audio::channelSetSync(stream, audio::SyncMeta, 0, &SyncRecorder::onMeta, this);
        audio::channelSetSync(stream, audio::SyncStall, 0, &SyncRecorder::onStall, this);
        audio::channelSetSync(stream, audio::SyncEnd, 0, &SyncRecorder::onEnd, this);
        audio::channelSetSync(stream, audio::SyncFirstAudio, 0, &SyncRecorder::onFirst, this);
    }

    // Waits until pred(events) holds; false on time-out.
    bool waitFor(std::function<bool(const std::vector<Event> &)> pred, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, timeout, [&] { return pred(m_events); });
    }
    bool waitForType(std::uint32_t type, std::chrono::milliseconds timeout, std::size_t count = 1)
    {
        return waitFor([&](const std::vector<Event> &e) { return countOf(e, type) >= count; }, timeout);
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    static std::size_t countOf(const std::vector<Event> &events, std::uint32_t type)
    {
        std::size_t n = 0;
        for (const auto &e : events)
            n += e.type == type;
        return n;
    }

private:
    void record(std::uint32_t type, audio::Handle channel, std::uint32_t data)
    {
        Event e;
        e.type = type;
        e.data = data;
        e.outputPosition = audio::outputPosition();
        e.state = audio::channelIsActive(channel);
        if (type == audio::SyncMeta) {
            std::uint32_t length = 0;
            if (const char *block = audio::channelGetTagsBlock(channel, audio::TagsMeta, &length)) {
                e.hasTags = true;
                e.tags.assign(block, length);
            }
            if (const char *text = audio::channelGetTags(channel, audio::TagsMeta))
                e.tagsText = text;
        }
        {
            std::lock_guard lock(m_lock);
            m_events.push_back(std::move(e));
        }
        m_cv.notify_all();
    }
    static void onMeta(audio::Handle, audio::Handle ch, std::uint32_t data, void *self)
    {
        static_cast<SyncRecorder *>(self)->record(audio::SyncMeta, ch, data);
    }
    static void onStall(audio::Handle, audio::Handle ch, std::uint32_t data, void *self)
    {
        static_cast<SyncRecorder *>(self)->record(audio::SyncStall, ch, data);
    }
    static void onEnd(audio::Handle, audio::Handle ch, std::uint32_t data, void *self)
    {
        static_cast<SyncRecorder *>(self)->record(audio::SyncEnd, ch, data);
    }
    static void onFirst(audio::Handle, audio::Handle ch, std::uint32_t data, void *self)
    {
        static_cast<SyncRecorder *>(self)->record(audio::SyncFirstAudio, ch, data);
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// Frames of a stream handed to the output so far.
inline std::uint64_t framesPlayed(audio::Handle stream)
{
    audio::StreamInfo info{};
    return audio::streamGetInfo(stream, &info) ? info.framesPlayed : 0;
}

// Polls until pred() or the time-out; returns pred().
inline bool pollUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until the stream has played `seconds` of audio (at 44100 Hz).
inline bool waitPlayed(audio::Handle stream, double seconds, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return pollUntil([&] { return framesPlayed(stream) >= std::uint64_t(seconds * 44100); }, timeout);
}

} // namespace testsupport
