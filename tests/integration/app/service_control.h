#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The local radio service's control interface (KESTRUNE_SERVICE_CONTROL): per-path answers
// and the request log. Calls block on a local event loop.
class ServiceControl {
public:
    using Json = nlohmann::ordered_json;

    ServiceControl();
    bool available() const { return !m_base.isEmpty(); }

    // POST /overrides: {path, host?, method?, status?, content_type?, body?, delay_ms?, ...}.
    void override(const Json &answer);
    // Removes overrides and empties the request log.
    void reset();
    // The logged requests for path (any host), optionally of one method, oldest first.
    Json requests(const QString &path, const QString &method = {});

    static Json call(const QString &base, const QByteArray &verb, const QString &path, const Json &body = nullptr);

private:
    QString m_base;
};

// Runs the main thread's event loop until done() or the time is up. The tests call
// processEvents() outside any event loop, where Qt never runs a deleteLater() posted from another
// thread (Qt Quick's picture reader cancels a download that way when a window closes): they are
// sent here as QTest::qWait does, so objects die when they would in the running program.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs = 15000);

#include <QCoreApplication>
#include <QElapsedTimer>

template <typename Pred>
bool waitFor(Pred done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Lets queued work run for a while (for checks that something does NOT happen).
void settle(int ms = 300);
