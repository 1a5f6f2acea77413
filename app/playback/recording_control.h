#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"

namespace plugins {
class TrayIcon;
}

namespace app {

class PlaybackController;

// Recording what plays: the player bar's button and the notification-area icon's menu turn
// it on and off here. The player writes the stream as received, one file per song, into a
// folder named after the station inside `folder`, and goes on across station changes until
// it is turned off. The first and last songs of a recording are partial: marked so in their
// names, or dropped (`dropPartial`).
//
// Off at every start, whatever it was before: a recording only ever starts because the
// listener asked. The folder and the partial-song choice are kept in the preference store
// (`recordFolder`, `recordDropPartial`); the folder defaults to the music folder's
// "Orvane Radio". When the player cannot start or stops on its own (a folder that cannot be
// written, a full disk, a stream it cannot record) recording shows as off and the screen
// shows a toast.
//
// Thread rules: UI thread only. Requests go out on the player channel; `recording` follows
// their answers.
class RecordingControl : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(app::PlaybackController *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(bool dropPartial READ dropPartial WRITE setDropPartial NOTIFY dropPartialChanged)

public:
    struct Links {
        QPointer<engine::Messenger> requests;
        QPointer<plugins::TrayIcon> tray;
        static Links fromEngine();
    };

    explicit RecordingControl(QObject *parent = nullptr);
    RecordingControl(Links links, QObject *parent = nullptr);
    ~RecordingControl() override;

    PlaybackController *playback() const { return m_playback; }
    void setPlayback(PlaybackController *playback);
    bool recording() const { return m_recording; }
    QString folder() const { return m_folder; }
    // An empty folder stands for the default. Kept; a running recording goes on in the new one.
    void setFolder(const QString &folder);
    bool dropPartial() const { return m_dropPartial; }
    void setDropPartial(bool drop);

    Q_INVOKABLE void setRecording(bool on);
    Q_INVOKABLE void toggle() { setRecording(!m_wanted); }

    // The player stopped recording on its own (the engine's recordStopped), with its reason.
    void stoppedByPlayer(const QString &text);

    static QString defaultFolder();

    // Reads the kept settings and puts the toggle into the tray menu. Runs once; QML runs it
    // when the object is complete.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void playbackChanged();
    void recordingChanged();
    void folderChanged();
    void dropPartialChanged();

private:
    void send();
    void setShown(bool recording);
    void fail(const QString &text);
    void updateTrayMenu();

    Links m_links;
    QPointer<PlaybackController> m_playback;
    bool m_started = false;
    bool m_wanted = false;    // what the listener last asked for
    bool m_recording = false; // what the player answered
    quint64 m_serial = 0;     // the latest request; older answers are stale
    QString m_folder;
    bool m_dropPartial = false;
};

} // namespace app
