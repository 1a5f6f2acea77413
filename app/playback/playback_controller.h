#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"
#include "app/playback/now_playing.h"
#include "app/playback/play_start_queue.h"
#include "app/playback/reconnector.h"
#include "app/stations/station.h"

namespace app {

class StationCatalogue;

// Playback over the player channel: station selection (the latest choice wins), the play/stop
// and speaker buttons, what the engine reports (now playing, the album art, the end of a
// stream) and reconnecting a stream that dropped. Every selection reaches the engine's
// playStart through select(), whoever makes it: the drawer, the desktop's media controls or
// the account's re-selection after login and logout.
//
// Thread rules: UI thread only. Requests to the player engine are answered asynchronously;
// their replies and the engine's own calls arrive on this thread.
class PlaybackController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Playback belongs to MainScreen")

    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY songChanged)
    Q_PROPERTY(QString title READ title NOTIFY songChanged)
    Q_PROPERTY(QString albumArtUrl READ albumArtUrl NOTIFY albumArtChanged)
    Q_PROPERTY(int albumArtKey READ albumArtKey NOTIFY albumArtChanged)
    Q_PROPERTY(QString placeholderImage READ placeholderImage CONSTANT)
    Q_PROPERTY(QVariant networkPreference READ networkPreference NOTIFY networkPreferenceChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)

public:
    // requests: where requests to the player engine go; calls: where the engine's calls into
    // the module arrive.
    PlaybackController(StationCatalogue *catalogue, QPointer<engine::Messenger> requests,
                       QPointer<engine::Messenger> calls, QObject *parent = nullptr);

    // Installs the player channel's handler for the engine's calls.
    void start();

    // The catalogue whose stations it plays.
    StationCatalogue *catalogue() const { return m_catalogue; }

    // --- selection
    // The station of the catalogue's row: the drawer, its keys and the desktop's media controls.
    Q_INVOKABLE void stationSelect(int row);
    // Every selection ends here (rows, the re-selection after login and logout): it ends a
    // reconnect run, and the latest one wins (see PlayStartQueue). A listener's choice closes
    // the drawer; a re-selection the program makes closes it when it decides to look (see
    // reselectCurrentStation), not when the engine's answer comes.
    enum class Chooser { Listener, Program };
    void select(const Station &station, Chooser chooser = Chooser::Listener);
    // After login and logout: the station that plays switches between its url1 and vip1
    // streams.
    void reselectCurrentStation();
    // Whether streams are chosen for a VIP listener.
    void setVip(bool isVip) { m_isVip = isVip; }

    // --- the buttons and the engine's state
    Q_INVOKABLE void playerPlay();
    Q_INVOKABLE void playerMute();
    // What the engine holds: no stream (or a stalled or stopped one), one that plays, one the
    // listener paused.
    enum class Playback { None, Playing, Paused };
    // Asks the engine; nullopt when it gives no usable answer. The engine's isPlaying counts a
    // paused stream as playing, so isStreamPaused goes along with it.
    void askPlayback(std::function<void(std::optional<Playback>)> done);
    // Whether sound comes: true only for a stream that plays, not for a paused one. Stored in
    // playing; false (and playing unchanged) when the engine gives no usable answer.
    void isPlaying(std::function<void(bool)> done);
    // The radio panel shown again: the play/stop button as the engine has it; then, while the
    // engine holds a playing or paused stream, the catalogue is reloaded and the radio panel is
    // handed the current station again.
    void followEngineOnRadioPanel();

    // The player channel's handler for the engine's calls.
    void handleMethod(const engine::MethodCall &call, const engine::MethodChannel::Result &result);

    // --- now playing
    NowPlaying *nowPlaying() { return &m_nowPlaying; }

    // --- the network preference, which travels with every playStart
    void loadNetworkPreference();

    // --- reconnecting, while the listener's setting is on
    Reconnector *reconnector() { return &m_reconnector; }
    bool reconnecting() const { return m_reconnector.active(); }
    // The listener stops while reconnecting (the play/stop button): no more attempts.
    Q_INVOKABLE void stopReconnecting() { m_reconnector.stop(); }

    // --- fields
    bool playing() const { return m_playing; }
    bool muted() const { return m_muted; }
    QString artist() const { return m_nowPlaying.artist(); }
    QString title() const { return m_nowPlaying.title(); }
    QString albumArtUrl() const { return m_nowPlaying.albumArtUrl(); }
    int albumArtKey() const { return m_nowPlaying.albumArtKey(); }
    QString placeholderImage() const;
    QVariant networkPreference() const
    {
        return m_networkPreference ? QVariant(*m_networkPreference) : QVariant::fromValue(nullptr);
    }

signals:
    void playingChanged();
    void mutedChanged();
    void songChanged();
    void albumArtChanged();
    void networkPreferenceChanged();
    void reconnectingChanged();
    // The engine's word on whether the stream plays: every playToggle and isPlaying answer,
    // playBtn and stopBtn, a started playStart (true) and a stream started again. Unlike
    // playingChanged it also comes when the value stays the same.
    void playbackReported(bool playing);
    // Requests to the view.
    void drawerCloseRequested(); // close when open
    void toastRequested(const QString &text, bool withAction);
    void recordStopped(const QString &reason); // the player stopped recording on its own

private:
    // Starts streams again as a selection does, yet without ending itself.
    friend class Reconnector;

    engine::MethodChannel playerRequests() const;
    void setPlaying(bool playing);
    void setMuted(bool muted);
    void onPlayStartAnswer(const QString &stationName, const engine::MethodReply &reply);

    StationCatalogue *m_catalogue;
    QPointer<engine::Messenger> m_requests;
    QPointer<engine::Messenger> m_calls;
    bool m_isVip = false;
    std::optional<QString> m_networkPreference;

    bool m_playing = false;
    bool m_muted = false;
    NowPlaying m_nowPlaying;

    // Every playStart goes through here, the latest wins.
    PlayStartQueue m_starts;

    // After m_starts, whose answers it takes.
    Reconnector m_reconnector;
};

} // namespace app
