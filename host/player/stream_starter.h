#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QMetaObject>
#include <QObject>

#include "audio/audio.h"
#include "audio/audio_ext.h"

namespace player {

// Creates playStart's streams on a thread of its own, so the player thread goes on answering
// every other request while a stream connects, and a newer playStart can call off the
// creation in flight instead of queueing behind it.
//
// One worker thread, started with a creation and gone once no creation waits, runs one
// creation at a time. start()
// hands it the next one and calls off the one under way (through its CreationCancel); a
// creation handed over but not yet begun is simply replaced. Each finished creation is posted
// to the attached context's thread (the player thread) as an Outcome, in order; the player
// decides there whether it still wants it. A finished stream that can no longer be posted (the
// context is gone) is freed by the worker; when it was the latest start's, its outcome goes to
// the unclaimed handler on the worker thread instead (so a creation called off by the
// shut-down is still reported, before stop() returns). The same goes for an outcome posted
// to a player thread that ended before handling it: stop() hands it over.
//
// Thread rules: attach() and start() on the player thread, or before it runs requests. The
// worker is stopped (its creation called off, the thread joined) when the attached context
// is destroyed, on whichever thread destroys it; nothing is posted after that.
class StreamStarter {
public:
    struct Outcome {
        std::uint64_t serial = 0; // as given to start()
        audio::Handle stream = 0; // 0: the creation failed
        int errorCode = 0;        // the audio library's code when it failed
    };
    using Done = std::function<void(const Outcome &)>;
    // Called on the worker thread, with no lock held; must not touch the player thread's state.
    using Unclaimed = std::function<void(const Outcome &)>;

    StreamStarter() = default;
    ~StreamStarter();
    StreamStarter(const StreamStarter &) = delete;
    StreamStarter &operator=(const StreamStarter &) = delete;

    // Outcomes go to done on context's thread from now on; the latest start's outcome that
    // ends after context is gone goes to unclaimed.
    void attach(QObject *context, Done done, Unclaimed unclaimed = {});
    // Creates url's stream next; what was under way or waiting is called off.
    void start(std::uint64_t serial, std::string url);

private:
    struct Job {
        std::uint64_t serial;
        std::string url;
    };

    void run();
    // contextGone: context is being destroyed, so what was posted to it is never handled.
    void stop(QObject *context, bool contextGone);

    std::mutex m_lock; // guards every member below; never held while a stream is created
    std::optional<Job> m_next;
    std::shared_ptr<audio::CreationCancel> m_current; // the creation under way
    bool m_stopping = false;
    QObject *m_context = nullptr;
    std::shared_ptr<const Done> m_done;
    std::shared_ptr<const Unclaimed> m_unclaimed;
    std::uint64_t m_latestSerial = 0; // of the last start()
    // The latest start's outcome while it is posted and not yet handled: a player thread that
    // quits first drops the posted call, and stop() hands this to the unclaimed handler then.
    std::optional<Outcome> m_posted;
    QMetaObject::Connection m_contextDestroyed;
    std::thread m_worker;
    bool m_workerLeft = false; // the worker found nothing to do and ended (joined by the next start())
};

// The process's starter; lives until process exit (a worker may still be winding down while
// static objects are destroyed).
StreamStarter &streamStarter();

} // namespace player
