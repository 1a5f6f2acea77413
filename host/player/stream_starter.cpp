#include "host/player/stream_starter.h"

#include <utility>

#include "audio/common/thread_name.h"
#include "host/player/player_engine.h"

namespace player {

StreamStarter &streamStarter()
{
    static auto *starter = new StreamStarter;
    return *starter;
}

StreamStarter::~StreamStarter()
{
    stop(nullptr, true);
}

void StreamStarter::attach(QObject *context, Done done, Unclaimed unclaimed)
{
    QObject *previous = nullptr;
    {
        std::lock_guard lock(m_lock);
        previous = m_context;
    }
    if (previous)
        stop(previous, false);
    std::lock_guard lock(m_lock);
    m_stopping = false;
    m_context = context;
    m_done = std::make_shared<const Done>(std::move(done));
    m_unclaimed = unclaimed ? std::make_shared<const Unclaimed>(std::move(unclaimed)) : nullptr;
    // Direct: runs in ~QObject on the destroying thread, before the context's posted events
    // are dropped; from then on nothing reaches it.
    if (context)
        m_contextDestroyed = QObject::connect(context, &QObject::destroyed, [this, context] { stop(context, true); });
}

void StreamStarter::start(std::uint64_t serial, std::string url)
{
    std::lock_guard lock(m_lock);
    if (m_stopping || !m_context)
        return;
    if (m_current)
        m_current->cancel();
    m_next = Job{serial, std::move(url)};
    m_latestSerial = serial;
    if (m_workerLeft && m_worker.joinable())
        m_worker.join(); // it took no lock since it said so, and is on its way out
    if (!m_worker.joinable()) {
        m_workerLeft = false;
        m_worker = std::thread([this] {
            audio::setThreadName("stream-starter");
            run();
        });
    }
}

void StreamStarter::stop(QObject *context, bool contextGone)
{
    std::thread worker;
    {
        std::lock_guard lock(m_lock);
        if (context && context != m_context)
            return;
        QObject::disconnect(m_contextDestroyed);
        m_stopping = true;
        m_context = nullptr;
        m_done.reset();
        m_next.reset();
        if (m_current)
            m_current->cancel();
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
    // Posted, but the context went before handling it (its queued call is dropped with it).
    if (!contextGone)
        return;
    std::optional<Outcome> dropped;
    std::shared_ptr<const Unclaimed> unclaimed;
    {
        std::lock_guard lock(m_lock);
        dropped = std::exchange(m_posted, std::nullopt);
        unclaimed = m_unclaimed;
    }
    if (dropped) {
        if (dropped->stream)
            audioApi().streamFree(dropped->stream);
        if (unclaimed)
            (*unclaimed)(*dropped);
    }
}

void StreamStarter::run()
{
    for (;;) {
        Job job;
        auto cancel = std::make_shared<audio::CreationCancel>();
        {
            std::unique_lock lock(m_lock);
            // Nothing handed over: the thread leaves, and the next start() begins another. A
            // station plays for minutes or hours between two creations; a thread kept for
            // them would wait all that time.
            if (m_stopping || !m_next) {
                m_workerLeft = true;
                return;
            }
            job = std::move(*m_next);
            m_next.reset();
            m_current = cancel;
        }
        AudioApi &audio = audioApi();
        Outcome outcome;
        outcome.serial = job.serial;
        outcome.stream = audio.streamCreateURL(job.url.c_str(), cancel.get());
        // The library's error code belongs to the thread that made the call.
        outcome.errorCode = outcome.stream ? 0 : audio.errorGetCode();

        std::unique_lock lock(m_lock);
        m_current.reset();
        if (!m_context || !m_done) {
            const auto unclaimed = job.serial == m_latestSerial ? m_unclaimed : nullptr;
            lock.unlock();
            if (outcome.stream)
                audio.streamFree(outcome.stream);
            if (unclaimed)
                (*unclaimed)(outcome);
            continue; // stopping: the next turn ends the loop
        }
        if (job.serial == m_latestSerial)
            m_posted = outcome;
        // Posting to an object on another thread does not wait for that thread.
        QMetaObject::invokeMethod(
            m_context,
            [this, done = m_done, outcome] {
                {
                    std::lock_guard handled(m_lock);
                    if (m_posted && m_posted->serial == outcome.serial)
                        m_posted.reset();
                }
                (*done)(outcome);
            },
            Qt::QueuedConnection);
    }
}

} // namespace player
