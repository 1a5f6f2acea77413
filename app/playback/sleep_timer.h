#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"

namespace plugins {
class TrayIcon;
}

namespace app {

class PlaybackController;
class RecordingControl;
class VolumeControl;

// The sleep timer: after 15, 30, 45, 60 or 90 minutes the sound fades out over the last 10 s
// and playback stops, as the play/stop button stops it; or it stops when the song playing
// now ends (at the next title, without a fade: the next song is not to be heard). The fade
// moves the library's level, not the listener's, which is put back once stopped. Chosen from
// the notification-area icon's menu or the Settings dialog; off at every start.
//
// The timer wakes only while armed: once at the fade's start, then every 100 ms during the
// fade. Tests drive it in virtual time through Links::now and tick().
//
// Thread rules: UI thread only.
class SleepTimer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(app::PlaybackController *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(app::VolumeControl *volume READ volume WRITE setVolume NOTIFY volumeChanged)
    // Ended with the stop, so its last file is closed (may be null).
    Q_PROPERTY(app::RecordingControl *recording READ recording WRITE setRecording NOTIFY recordingChanged)
    // 0 off, minutes while counting down, kEndOfSong while waiting for the song's end.
    Q_PROPERTY(int choice READ choice NOTIFY choiceChanged)

public:
    static constexpr int kEndOfSong = -1;
    static constexpr qint64 kFadeMs = 10'000;

    struct Links {
        QPointer<engine::Messenger> requests;
        QPointer<plugins::TrayIcon> tray;
        std::function<qint64()> now; // steady milliseconds; a monotonic clock when empty

        static Links fromEngine();
    };

    explicit SleepTimer(QObject *parent = nullptr);
    SleepTimer(Links links, QObject *parent = nullptr);
    ~SleepTimer() override;

    PlaybackController *playback() const { return m_playback; }
    void setPlayback(PlaybackController *playback);
    VolumeControl *volume() const { return m_volume; }
    void setVolume(VolumeControl *volume);
    RecordingControl *recording() const { return m_recording; }
    void setRecording(RecordingControl *recording);
    int choice() const { return m_choice; }

    // minutes: one of 15, 30, 45, 60, 90 (others are refused), kEndOfSong, or 0 for off.
    // A new choice replaces the running one.
    Q_INVOKABLE bool choose(int minutes);

    // Acts on the time now: the fade's next step, or the stop. The timer calls it.
    void tick();

    // Puts the choices into the notification-area icon's menu. Runs once, when complete.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void playbackChanged();
    void volumeChanged();
    void recordingChanged();
    void choiceChanged();

private:
    qint64 now() const;
    void setChoice(int choice);
    void finish();
    void restoreLevel();
    void sendLevel(double level);
    void updateTrayMenu();
    double listenerLevel() const;

    Links m_links;
    QPointer<PlaybackController> m_playback;
    QPointer<VolumeControl> m_volume;
    QPointer<RecordingControl> m_recording;
    int m_choice = 0;
    qint64 m_deadline = 0;
    double m_sentLevel = -1.0; // the faded level last sent; < 0 while not fading
    bool m_skipNextSong = false; // a station change: its first title is no song's end
    QTimer m_timer;
};

} // namespace app
