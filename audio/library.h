#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio/events/event_queue.h"
#include "audio/events/event_thread.h"
#include "audio/output/mixer.h"
#include "audio/output/sink.h"

namespace audio {

class Stream;

// The process-wide state behind audio.h: settings, the output, the event thread and the
// table of live streams.
//
// Locks: m_lock guards the handle table, the set of streams being created, m_running and
// the output objects. It is never held while waiting on a stream's threads, a network
// operation or a sync callback, so a slow stream cannot block another caller.
// m_outputLock serialises waking and resting the output (an SDL device opening or closing);
// it is taken before m_lock, never after. A sink's own lock (the sound server's main loop) comes
// last: play, pause, volume, a stream's end and the event thread's question of when a frame is
// heard reach the sink with m_lock held.
//
// The output rests while no stream exists (for a sink that can: the device): each stream
// creation wakes it, on a helper thread while the stream connects, and the event thread
// puts it to rest once no stream has existed for outputRestMs, so switching stations never
// closes the device in between.
//
// cancelCreation(): cancel the streams being created and refuse new ones; the creators give up
// on their own threads.
//
// free() order: refuse new work (m_running false) -> cancel streams being created and wait
// for their creators to give up -> for each live stream: close its syncs, detach it from the
// mixer, stop and join its threads -> close the output (joins the device thread) -> stop the
// event thread -> drop the objects.
class Library {
public:
    static Library &instance();

    int init(int device, std::uint32_t freq);
    int free();

    int createStream(const char *url, Handle &out, CreationCancel *cancel = nullptr);
    int cancelCreation();
    int freeStream(Handle stream);
    std::shared_ptr<Stream> find(Handle stream);
    Handle nextHandle();

    // play/pause/volume of a stream, told to the output as well: a sound server's output
    // holds a lot of audio, and these must be heard at once (see Sink). ErrorHandle when the
    // stream is not live.
    int play(Handle stream);
    int pause(Handle stream);
    int setVolume(Handle stream, float gain);
    // The level of every stream (see Mixer::setLevel); kept across free() and init().
    void setLevel(float gain);
    float level() const { return m_mixer.level(); }

    std::uint64_t outputPosition();
    bool outputAwake();

    // Settings; apply to streams created afterwards.
    std::atomic<int> connectTimeoutMs{kDefaultConnectTimeoutMs};
    std::atomic<int> readTimeoutMs{kDefaultReadTimeoutMs};
    std::atomic<int> preBufferMs{kDefaultPreBufferMs};
    std::atomic<int> outputRestMs{kDefaultOutputRestMs};
    void setCaFile(std::string path);
    void setOutputSpec(std::string spec);
    std::string outputSpec();

private:
    Library();
    void dispatch(const RtEvent &event);
    bool onEventThread();
    void teardown(const std::shared_ptr<Stream> &stream);
    void releaseOutput();      // one stream fewer; with m_lock held
    void placeVolume();        // with m_lock held: see setVolume()
    int msUntilHeard(std::uint64_t frame); // on the event thread
    int restOutputWhenIdle();  // on the event thread; the time until it is due again

    std::mutex m_lifecycleLock; // serialises init() and free(); never taken by the event thread
    std::mutex m_outputLock;
    std::mutex m_lock;
    std::condition_variable m_creatorsDone;
    bool m_running = false;
    bool m_refuseCreation = false; // set by cancelCreation(), cleared by free()
    std::uint32_t m_rate = 44100;
    std::map<Handle, std::shared_ptr<Stream>> m_streams;
    std::set<std::shared_ptr<Stream>> m_creating;
    std::string m_caFile;
    std::string m_outputSpec = "device";
    int m_outputUsers = 0;          // streams being created and live streams
    std::int64_t m_unusedSinceNs = 0; // when m_outputUsers last fell to 0
    bool m_outputAwake = false;     // guarded by m_outputLock

    std::atomic<Handle> m_nextHandle{1};
    EventQueue m_events;
    Mixer m_mixer{m_events};
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<EventThread> m_eventThread;
};

} // namespace audio
