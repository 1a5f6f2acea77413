// Reconnecting: a playing stream that ran out because its server or the network went away is
// started again, with growing pauses, until it plays, the listener picks another station or
// stops. Only while the listener's "reconnect" setting is on; otherwise a dropped stream stays
// silent, as it always did.

#include <algorithm>
#include <utility>

#include "engine/player_channel.h"
#include "app/common/app_log.h"
#include "app/common/app_settings.h"
#include "app/playback/playback_controller.h"
#include "app/stations/station_catalogue.h"

namespace app {

int PlaybackController::reconnectDelayMs(int attempt, const ReconnectTiming &timing)
{
    if (attempt <= 0)
        return timing.firstDelayMs;
    // Doubled per attempt until the cap; stops doubling there, so it cannot overflow.
    qint64 delay = timing.firstDelayMs;
    for (int i = 0; i < attempt && delay < timing.longestDelayMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, timing.longestDelayMs));
}

int PlaybackController::plannedReconnectDelayMs() const
{
    return m_reconnecting && m_reconnectTimer.isActive() ? m_reconnectTimer.interval() : -1;
}

void PlaybackController::onStreamEnded(const engine::Value &argument)
{
    const engine::Value *code = argument.isMap() ? argument.toMap().find(player_channel::key::kError) : nullptr;
    const qint64 error = code && code->isInt() ? code->toInt() : 0;
    if (m_reconnecting)
        return; // the attempt under way decides what comes next
    if (!AppSettings::reconnectEnabled()) {
        // The engine tells only of the current stream's end: nothing plays now, and the button
        // must not go on showing the stop symbol over silence.
        qCInfo(lcApp).noquote() << QStringLiteral("the stream ended (audio code %1); reconnecting is off").arg(error);
        setPlaying(false);
        return;
    }
    if (m_catalogue->currentStationId() == -1)
        return;
    // Asked straight, not through isPlaying, so the play/stop button shows what it showed.
    const quint64 run = m_reconnectRun;
    playerRequests().invokeMethod(player_channel::request::kIsPlaying, nullptr, [this, run, error](const engine::MethodReply &reply) {
        if (run != m_reconnectRun || m_reconnecting)
            return;
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool() && reply.value.toBool())
            return; // another stream plays by now
        qCInfo(lcApp).noquote() << QStringLiteral("the stream ended (audio code %1); reconnecting").arg(error);
        // A stream that did not play steadily since the last attempt goes on from that pause
        // (the level started over when it had, see startSteadyPlayWatch).
        m_steadyPlayTimer.stop();
        startReconnecting(reconnectDelayMs(m_backoffLevel, m_reconnectTiming));
    });
}

void PlaybackController::aboutToSleep()
{
    m_playingBeforeSleep = m_reconnecting;
    if (m_reconnecting)
        return;
    // Only a stream that really plays: one the listener paused stays paused after waking.
    // A station still connecting counts: the listener asked for it to play.
    askPlayback([this](std::optional<Playback> state) {
        m_playingBeforeSleep = state == Playback::Playing || m_starts.outstanding() > 0;
    });
}

void PlaybackController::resumedFromSleep()
{
    const bool wasPlaying = std::exchange(m_playingBeforeSleep, false);
    if (!wasPlaying || m_catalogue->currentStationId() == -1 || !AppSettings::reconnectEnabled())
        return;
    qCInfo(lcApp) << "woke from sleep; starting the station again";
    cancelReconnecting();
    startReconnecting(0);
}

void PlaybackController::startReconnecting(int firstDelayMs)
{
    ++m_reconnectRun;
    m_reconnectAttempt = 0;
    m_pauseWhenStarted = false;
    setReconnecting(true);
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.disconnect(this);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &PlaybackController::reconnectAttempt);
    if (firstDelayMs > 0)
        qCInfo(lcApp).noquote() << QStringLiteral("reconnect: next attempt in %1 s").arg(firstDelayMs / 1000.0);
    m_reconnectTimer.start(firstDelayMs);
}

void PlaybackController::startSteadyPlayWatch()
{
    m_steadyPlayTimer.setSingleShot(true);
    m_steadyPlayTimer.disconnect(this);
    connect(&m_steadyPlayTimer, &QTimer::timeout, this, [this] { m_backoffLevel = 0; });
    m_steadyPlayTimer.start(m_reconnectTiming.steadyPlayMs);
}

void PlaybackController::reconnectAttempt()
{
    const Station station = m_catalogue->currentInList();
    QString error;
    const auto arguments = station.isNull() ? std::nullopt : station.playArguments(m_isVip, m_networkPreference, &error);
    if (!arguments) {
        // The station left the catalogue (or its record went bad): nothing left to try.
        qCWarning(lcApp).noquote() << "reconnect: the station cannot be started again:"
                                          << (!station.isNull() ? error : QStringLiteral("it is no longer in the catalogue"));
        setReconnecting(false);
        return;
    }
    const int attempt = ++m_reconnectAttempt;
    ++m_backoffLevel;
    const quint64 run = m_reconnectRun;
    m_attemptInFlight = true;
    qCInfo(lcApp).noquote() << QStringLiteral("reconnect: attempt %1").arg(attempt);
    m_starts.send(*arguments, [this, run, attempt](const engine::MethodReply &reply) {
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
            qCInfo(lcApp).noquote() << QStringLiteral("reconnect: playing again after %1 attempt(s)").arg(attempt);
            setReconnecting(false);
            setPlaying(true);
            startSteadyPlayWatch();
            return;
        }
        const int delay = reconnectDelayMs(m_backoffLevel, m_reconnectTiming);
        qCInfo(lcApp).noquote() << QStringLiteral("reconnect: attempt %1 failed (%2); next attempt in %3 s")
                                              .arg(attempt)
                                              .arg(reply.kind == engine::MethodReply::Kind::Error
                                                       ? QString::fromStdString(reply.errorMessage)
                                                       : QStringLiteral("no answer"))
                                              .arg(delay / 1000.0);
        m_reconnectTimer.start(delay);
    });
}

void PlaybackController::stopReconnecting()
{
    if (!m_reconnecting)
        return;
    qCInfo(lcApp) << "reconnect: stopped by the listener";
    m_pauseWhenStarted = m_attemptInFlight;
    cancelReconnecting();
    setPlaying(false);
}

void PlaybackController::cancelReconnecting()
{
    m_reconnectTimer.stop();
    m_steadyPlayTimer.stop();
    m_backoffLevel = 0;
    if (!m_reconnecting)
        return;
    ++m_reconnectRun;
    setReconnecting(false);
}

void PlaybackController::setReconnecting(bool reconnecting)
{
    if (m_reconnecting == reconnecting)
        return;
    m_reconnecting = reconnecting;
    if (!reconnecting)
        m_reconnectTimer.stop();
    emit reconnectingChanged();
}

} // namespace app
