/*
 * Alternates between testing a condition and pumping events, with a last test after the deadline
 * to catch late success.
 */
#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}
