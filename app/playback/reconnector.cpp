#include "app/playback/reconnector.h"

#include <algorithm>
#include <utility>

#include "engine/player_channel.h"
#include "app/common/app_log.h"
#include "app/common/app_settings.h"
#include "app/playback/playback_controller.h"
#include "app/playback/play_start_queue.h"
#include "app/stations/station_catalogue.h"

namespace app {

Reconnector::Reconnector(PlaybackController &playback, PlayStartQueue &starts)
    : m_playback(playback)
    , m_starts(starts)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Reconnector::attempt);
    m_steadyPlayTimer.setSingleShot(true);
    connect(&m_steadyPlayTimer, &QTimer::timeout, this, [this] { m_backoffLevel = 0; });
}

int Reconnector::delayMs(int attempt, const ReconnectTiming &timing)
{
    if (attempt <= 0)
        return timing.firstDelayMs;
    // Doubled per attempt until the cap; stops doubling there, so it cannot overflow.
    qint64 delay = timing.firstDelayMs;
    for (int i = 0; i < attempt && delay < timing.longestDelayMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, timing.longestDelayMs));
}

int Reconnector::plannedDelayMs() const
{
    return m_active && m_timer.isActive() ? m_timer.interval() : -1;
}

void Reconnector::onStreamEnded(const engine::Value &argument)
{
    const engine::Value *code = argument.isMap() ? argument.toMap().find(player_channel::key::kError) : nullptr;
    const qint64 error = code && code->isInt() ? code->toInt() : 0;
    if (m_active)
        return; // the attempt under way decides what comes next
    if (!AppSettings::reconnectEnabled()) {
        // The engine tells only of the current stream's end: nothing plays now, and the button
        // must not go on showing the stop symbol over silence.
        qCInfo(lcApp).noquote() << QStringLiteral("the stream ended (audio code %1); reconnecting is off").arg(error);
        m_playback.setPlaying(false);
        return;
    }
    if (m_playback.catalogue()->currentStationId() == -1)
        return;
    // Asked straight, not through isPlaying, so the play/stop button shows what it showed.
    const quint64 run = m_run;
    m_playback.playerRequests().invokeMethod(player_channel::request::kIsPlaying, nullptr, [this, run, error](const engine::MethodReply &reply) {
        if (run != m_run || m_active)
            return;
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool() && reply.value.toBool())
            return; // another stream plays by now
        qCInfo(lcApp).noquote() << QStringLiteral("the stream ended (audio code %1); reconnecting").arg(error);
        // A stream that did not play steadily since the last attempt goes on from that pause
        // (the level started over when it had, see startSteadyPlayWatch).
        m_steadyPlayTimer.stop();
        start(delayMs(m_backoffLevel, m_timing));
    });
}

void Reconnector::aboutToSleep()
{
    m_playingBeforeSleep = m_active;
    if (m_active)
        return;
    // Only a stream that really plays: one the listener paused stays paused after waking.
    // A station still connecting counts: the listener asked for it to play.
    m_playback.askPlayback([this](std::optional<PlaybackController::Playback> state) {
        m_playingBeforeSleep = state == PlaybackController::Playback::Playing || m_starts.outstanding() > 0;
    });
}

void Reconnector::resumedFromSleep()
{
    const bool wasPlaying = std::exchange(m_playingBeforeSleep, false);
    if (!wasPlaying || m_playback.catalogue()->currentStationId() == -1 || !AppSettings::reconnectEnabled())
        return;
    qCInfo(lcApp) << "woke from sleep; starting the station again";
    cancel();
    start(0);
}

void Reconnector::start(int firstDelayMs)
{
    ++m_run;
    m_attempt = 0;
    m_pauseWhenStarted = false;
    setActive(true);
    if (firstDelayMs > 0)
        qCInfo(lcApp).noquote() << QStringLiteral("reconnect: next attempt in %1 s").arg(firstDelayMs / 1000.0);
    m_timer.start(firstDelayMs);
}

void Reconnector::startSteadyPlayWatch()
{
    m_steadyPlayTimer.start(m_timing.steadyPlayMs);
}

void Reconnector::attempt()
{
    const Station station = m_playback.catalogue()->currentInList();
    QString error;
    const auto arguments = station.isNull() ? std::nullopt : station.playArguments(m_playback.m_isVip, m_playback.m_networkPreference, &error);
    if (!arguments) {
        // The station left the catalogue (or its record went bad): nothing left to try.
        qCWarning(lcApp).noquote() << "reconnect: the station cannot be started again:"
                                          << (!station.isNull() ? error : QStringLiteral("it is no longer in the catalogue"));
        setActive(false);
        return;
    }
    const int attempt = ++m_attempt;
    ++m_backoffLevel;
    const quint64 run = m_run;
    m_attemptInFlight = true;
    qCInfo(lcApp).noquote() << QStringLiteral("reconnect: attempt %1").arg(attempt);
    m_starts.send(*arguments, [this, run, attempt](const engine::MethodReply &reply) {
        m_attemptInFlight = false;
        const bool started = reply.kind == engine::MethodReply::Kind::Success;
        const bool replaced = reply.kind == engine::MethodReply::Kind::Error && reply.errorCode == player_channel::error::kStreamCreationCancelled;
        if (run != m_run || replaced) {
            // Stopped by the listener meanwhile: a stream this attempt started must not play.
            if (started && std::exchange(m_pauseWhenStarted, false))
                m_playback.playerRequests().invokeMethod(player_channel::request::kPlayToggle, nullptr, [](const engine::MethodReply &) {});
            return;
        }
        if (started) {
            qCInfo(lcApp).noquote() << QStringLiteral("reconnect: playing again after %1 attempt(s)").arg(attempt);
            setActive(false);
            m_playback.setPlaying(true);
            startSteadyPlayWatch();
            return;
        }
        const int delay = delayMs(m_backoffLevel, m_timing);
        qCInfo(lcApp).noquote() << QStringLiteral("reconnect: attempt %1 failed (%2); next attempt in %3 s")
                                              .arg(attempt)
                                              .arg(reply.kind == engine::MethodReply::Kind::Error
                                                       ? QString::fromStdString(reply.errorMessage)
                                                       : QStringLiteral("no answer"))
                                              .arg(delay / 1000.0);
        m_timer.start(delay);
    });
}

void Reconnector::stop()
{
    if (!m_active)
        return;
    qCInfo(lcApp) << "reconnect: stopped by the listener";
    m_pauseWhenStarted = m_attemptInFlight;
    cancel();
    m_playback.setPlaying(false);
}

void Reconnector::cancel()
{
    m_timer.stop();
    m_steadyPlayTimer.stop();
    m_backoffLevel = 0;
    if (!m_active)
        return;
    ++m_run;
    setActive(false);
}

void Reconnector::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (!active)
        m_timer.stop();
    emit activeChanged();
}

} // namespace app
