#pragma once

#include <QObject>
#include <QTimer>

#include "engine/method_channel.h"

namespace app {

class PlaybackController;
class PlayStartQueue;

// The pauses between reconnect attempts: the first, doubled per attempt up to the longest; and
// how long a stream must play before a new drop starts again from the first pause (a server
// that drops every second is then tried ever more rarely, not every second for ever).
struct ReconnectTiming {
    int firstDelayMs = 1000;
    int longestDelayMs = 30000;
    int steadyPlayMs = 30000;
};

// Reconnecting: a playing stream that ran out because its server or the network went away is
// started again, with growing pauses, until it plays, the listener picks another station or
// stops. Only while the listener's "reconnect" setting is on; otherwise a dropped stream stays
// silent, as it always did. Attempts go straight to the play-start queue, not through
// PlaybackController::select, which would end the run and close the drawer.
//
// Thread rules: UI thread only, like the playback it belongs to.
class Reconnector : public QObject {
    Q_OBJECT

public:
    Reconnector(PlaybackController &playback, PlayStartQueue &starts);

    // The engine's streamEnded: a playing stream ran out. Starts the attempts unless the
    // engine plays (a late notice of a stream that was replaced) or an attempt is under way.
    void onStreamEnded(const engine::Value &argument);
    // The machine is about to sleep / has woken: a station that played before is started
    // again at once after waking (its connection rarely survives).
    void aboutToSleep();
    void resumedFromSleep();
    // The listener stops while reconnecting (the play/stop button): no more attempts.
    void stop();
    // The listener chose a station: whatever is under way is dropped without a word, and the
    // pauses start over.
    void cancel();
    bool active() const { return m_active; }

    // For tests, which cannot wait half a minute per step.
    void setTiming(const ReconnectTiming &timing) { m_timing = timing; }
    // The pause before attempt number attempt (0-based) since the pauses last started over:
    // 1, 2, 4 … seconds, at most 30.
    static int delayMs(int attempt, const ReconnectTiming &timing = {});
    // The pause before the attempt now planned; -1 while none is.
    int plannedDelayMs() const;

signals:
    void activeChanged();

private:
    void start(int firstDelayMs);
    void attempt();
    // A stream started again: once it has played for steadyPlayMs, a new drop starts the
    // pauses over.
    void startSteadyPlayWatch();
    void setActive(bool active);

    PlaybackController &m_playback;
    PlayStartQueue &m_starts;
    bool m_active = false;
    ReconnectTiming m_timing;
    int m_attempt = 0; // attempts of this run, for the log
    // Attempts since the pauses last started over: a listener's choice, or steady play.
    int m_backoffLevel = 0;
    QTimer m_steadyPlayTimer; // runs while a stream started again has not yet played steadily
    // Bumped whenever reconnecting starts or ends, so a late answer of an old attempt is
    // recognised as such.
    quint64 m_run = 0;
    bool m_attemptInFlight = false;
    // The listener stopped while an attempt was on its way: if it starts the stream, pause it.
    bool m_pauseWhenStarted = false;
    bool m_playingBeforeSleep = false;
    QTimer m_timer;
};

} // namespace app
