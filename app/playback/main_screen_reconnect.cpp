// Reconnecting: a playing stream that ran out because its server or the network went away is
// started again, with growing pauses, until it plays, the listener picks another station or
// stops. Only while the listener's "reconnect" setting is on; otherwise a dropped stream stays
// silent, as it always did.

#include <algorithm>
#include <utility>

#include <QLoggingCategory>

#include "app/common/app_settings.h"
#include "app/screen/main_screen.h"
#include "app/stations/station_rules.h"

Q_DECLARE_LOGGING_CATEGORY(lcMainScreen)

namespace app {

int MainScreen::reconnectDelayMs(int attempt, const ReconnectTiming &timing)
{
    if (attempt <= 0)
        return timing.firstDelayMs;
    // Doubled per attempt until the cap; stops doubling there, so it cannot overflow.
    qint64 delay = timing.firstDelayMs;
    for (int i = 0; i < attempt && delay < timing.longestDelayMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, timing.longestDelayMs));
}

int MainScreen::plannedReconnectDelayMs() const
{
    return m_reconnecting && m_reconnectTimer.isActive() ? m_reconnectTimer.interval() : -1;
}

void MainScreen::onStreamEnded(const engine::Value &argument)
{
    const engine::Value *code = argument.isMap() ? argument.toMap().find(player_channel::key::kError) : nullptr;
    const qint64 error = code && code->isInt() ? code->toInt() : 0;
    if (m_reconnecting)
        return; // the attempt under way decides what comes next
    if (!AppSettings::reconnectEnabled()) {
        // The engine tells only of the current stream's end: nothing plays now, and the button
        // must not go on showing the stop symbol over silence.
        qCInfo(lcMainScreen).noquote() << QStringLiteral("the stream ended (audio code %1); reconnecting is off").arg(error);
        setPlaying(false);
        return;
    }
    if (m_currentStationId == -1)
        return;
    // Asked straight, not through isPlaying, so the play/stop button shows what it showed.
    const quint64 run = m_reconnectRun;
    playerRequests().invokeMethod(player_channel::request::kIsPlaying, nullptr, [this, run, error](const engine::MethodReply &reply) {
        if (run != m_reconnectRun || m_reconnecting)
            return;
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool() && reply.value.toBool())
            return; // another stream plays by now
        qCInfo(lcMainScreen).noquote() << QStringLiteral("the stream ended (audio code %1); reconnecting").arg(error);
        // A stream that did not play steadily since the last attempt goes on from that pause
        // (the level started over when it had, see startSteadyPlayWatch).
        m_steadyPlayTimer.stop();
        startReconnecting(reconnectDelayMs(m_backoffLevel, m_reconnectTiming));
    });
}

void MainScreen::aboutToSleep()
{
    m_playingBeforeSleep = m_reconnecting;
    if (m_reconnecting)
        return;
    // Only a stream that really plays: one the listener paused stays paused after waking.
    // A station still connecting counts: the listener asked for it to play.
    askPlayback([this](std::optional<Playback> state) {
        m_playingBeforeSleep = state == Playback::Playing || m_startsOut > 0;
    });
}

void MainScreen::resumedFromSleep()
{
    const bool wasPlaying = std::exchange(m_playingBeforeSleep, false);
    if (!wasPlaying || m_currentStationId == -1 || !AppSettings::reconnectEnabled())
        return;
    qCInfo(lcMainScreen) << "woke from sleep; starting the station again";
    cancelReconnecting();
    startReconnecting(0);
}

void MainScreen::startReconnecting(int firstDelayMs)
{
    ++m_reconnectRun;
    m_reconnectAttempt = 0;
    m_pauseWhenStarted = false;
    setReconnecting(true);
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.disconnect(this);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MainScreen::reconnectAttempt);
    if (firstDelayMs > 0)
        qCInfo(lcMainScreen).noquote() << QStringLiteral("reconnect: next attempt in %1 s").arg(firstDelayMs / 1000.0);
    m_reconnectTimer.start(firstDelayMs);
}

void MainScreen::startSteadyPlayWatch()
{
    m_steadyPlayTimer.setSingleShot(true);
    m_steadyPlayTimer.disconnect(this);
    connect(&m_steadyPlayTimer, &QTimer::timeout, this, [this] { m_backoffLevel = 0; });
    m_steadyPlayTimer.start(m_reconnectTiming.steadyPlayMs);
}

void MainScreen::reconnectAttempt()
{
    const Json *station = currentStationRecord();
    QString error;
    const auto arguments = station ? playStartArguments(*station, m_isVip, m_networkPreference, &error) : std::nullopt;
    if (!arguments) {
        // The station left the catalogue (or its record went bad): nothing left to try.
        qCWarning(lcMainScreen).noquote() << "reconnect: the station cannot be started again:"
                                          << (station ? error : QStringLiteral("it is no longer in the catalogue"));
        setReconnecting(false);
        return;
    }
    const int attempt = ++m_reconnectAttempt;
    ++m_backoffLevel;
    const quint64 run = m_reconnectRun;
    m_attemptInFlight = true;
    qCInfo(lcMainScreen).noquote() << QStringLiteral("reconnect: attempt %1").arg(attempt);
    sendPlayStart(*arguments, [this, run, attempt](const engine::MethodReply &reply) {
        m_attemptInFlight = false;
        const bool started = reply.kind == engine::MethodReply::Kind::Success;
        const bool replaced = reply.kind == engine::MethodReply::Kind::Error && reply.errorCode == player_channel::error::kStreamCreationCancelled;
        if (run != m_reconnectRun || replaced) {
            // Stopped by the listener meanwhile: a stream this attempt started must not play.
            if (started && std::exchange(m_pauseWhenStarted, false))
                playerRequests().invokeMethod(player_channel::request::kPlayToggle, nullptr, [](const engine::MethodReply &) {});
            return;
        }
        if (started) {
            qCInfo(lcMainScreen).noquote() << QStringLiteral("reconnect: playing again after %1 attempt(s)").arg(attempt);
            setReconnecting(false);
            setPlaying(true);
            startSteadyPlayWatch();
            return;
        }
        const int delay = reconnectDelayMs(m_backoffLevel, m_reconnectTiming);
        qCInfo(lcMainScreen).noquote() << QStringLiteral("reconnect: attempt %1 failed (%2); next attempt in %3 s")
                                              .arg(attempt)
                                              .arg(reply.kind == engine::MethodReply::Kind::Error
                                                       ? QString::fromStdString(reply.errorMessage)
                                                       : QStringLiteral("no answer"))
                                              .arg(delay / 1000.0);
        m_reconnectTimer.start(delay);
    });
}

void MainScreen::stopReconnecting()
{
    if (!m_reconnecting)
        return;
    qCInfo(lcMainScreen) << "reconnect: stopped by the listener";
    m_pauseWhenStarted = m_attemptInFlight;
    cancelReconnecting();
    setPlaying(false);
}

void MainScreen::cancelReconnecting()
{
    m_reconnectTimer.stop();
    m_steadyPlayTimer.stop();
    m_backoffLevel = 0;
    if (!m_reconnecting)
        return;
    ++m_reconnectRun;
    setReconnecting(false);
}

void MainScreen::setReconnecting(bool reconnecting)
{
    if (m_reconnecting == reconnecting)
        return;
    m_reconnecting = reconnecting;
    if (!reconnecting)
        m_reconnectTimer.stop();
    emit reconnectingChanged();
}

} // namespace app
