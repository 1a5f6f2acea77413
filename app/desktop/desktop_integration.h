#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/playback/playback_controller.h"
#include "app/playback/volume_control.h"
#include "plugins/api/media_controls.h"

namespace plugins {
class DesktopNotifications;
class SleepMonitor;
class TrayIcon;
class WindowManager;
} // namespace plugins

namespace app {

// Joins playback to the desktop: the media controls (MPRIS: media keys, the panel's player,
// playerctl), the song-change notification, the mouse wheel over the notification-area icon
// (the listener's volume, as over the slider) and sleep/wake. It adds no rules of its own to
// playback: every request of the desktop runs through playback's operations (the play/stop
// button, the speaker button, a station of the catalogue) or, for the exit, quitRequested;
// what it publishes follows the engine's answers that playback passes on.
//
// Thread rules: UI thread only.
class DesktopIntegration : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(app::PlaybackController *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    // The listener's level, which MPRIS Volume shows and sets; without one MPRIS Volume is
    // 1 or 0, following the speaker button. Set before the object is complete.
    Q_PROPERTY(app::VolumeControl *volume READ volume WRITE setVolumeControl NOTIFY volumeChanged)

public:
    struct Links {
        QPointer<plugins::MediaControls> mediaControls;
        QPointer<plugins::DesktopNotifications> notifications;
        QPointer<plugins::SleepMonitor> sleepMonitor;
        QPointer<plugins::TrayIcon> tray;
        QPointer<plugins::WindowManager> windowManager;

        static Links fromEngine();
    };

    explicit DesktopIntegration(QObject *parent = nullptr);
    DesktopIntegration(Links links, QObject *parent = nullptr);

    PlaybackController *playback() const { return m_playback; }
    void setPlayback(PlaybackController *playback);
    VolumeControl *volume() const { return m_volume; }
    void setVolumeControl(VolumeControl *volume);

    // Wires everything to playback; runs once, when the QML object is complete (or playback
    // is set after that).
    void start();

    // The status the desktop sees: Playing while the engine last said it plays (or a
    // reconnection is under way), Stopped before any station and after Stop, else Paused.
    plugins::MediaControls::PlaybackStatus playbackStatus() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void playbackChanged();
    void volumeChanged();
    // The desktop asks the application to end (MPRIS Quit), as the exit confirmation's "Yes".
    void quitRequested();

private:
    void wireMediaControls();
    void wireNotifications();
    void publishStatus();
    void publishTrack();
    void publishCatalogue();

    // Requests of the desktop.
    void play();
    void pause();
    void playPause();
    void stop();
    void step(int direction);
    void setVolume(double volume);
    void publishVolume();
    void raise();

    // The song notification: waits for the cover lookup of the new song, then shows.
    void songChanged();
    void notifySong();
    bool windowInBackground() const;

    Links m_links;
    QPointer<PlaybackController> m_playback;
    QPointer<VolumeControl> m_volume;
    bool m_complete = false;
    bool m_started = false;

    bool m_enginePlaying = false;
    bool m_stopped = true;
    quint64 m_trackNumber = 0;

    HttpClient m_http;
    QTimer m_coverWait;
    bool m_songPending = false;
    // The song last announced: a station announces the same song again now and then, and
    // that is no change.
    QString m_lastArtist, m_lastTitle;
    quint64 m_notifySerial = 0;
};

} // namespace app
