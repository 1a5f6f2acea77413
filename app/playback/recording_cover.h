#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "engine/method_channel.h"
#include "engine/player_channel.h"

namespace app {

class PlaybackController;
class RecordingControl;

// The cover of each recorded song: while recording is on, the picture that now playing finds
// for the song heard now (the song's own on the player host, never the host's default) is
// fetched and handed to the player (recordCover), which puts it into the file of that song.
// So is the song's picture already found when recording starts: the recording's first file
// may be that song's. The player matches the picture to the file by the song's artist and
// title, so one that arrives late lands nowhere rather than on the next song.
//
// The picture is read through the module's HTTP client with bounds of its own: at most
// kMaxBytes (the most the player takes) within kDeadlineMs, since the song's file is open
// only while the song plays. A fetch that fails, and a picture the player refuses, are a log
// line and nothing else: the song is recorded all the same.
//
// Thread rules: UI thread only.
class RecordingCover : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::PlaybackController *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(app::RecordingControl *recording READ recording WRITE setRecording NOTIFY recordingChanged)

public:
    static constexpr qint64 kMaxBytes = player_channel::kMaxCoverBytes;
    static constexpr int kDeadlineMs = 20000;

    struct Links {
        QPointer<engine::Messenger> requests;
        static Links fromEngine();
    };

    explicit RecordingCover(QObject *parent = nullptr);
    RecordingCover(Links links, QObject *parent = nullptr);
    ~RecordingCover() override;

    PlaybackController *playback() const { return m_playback; }
    void setPlayback(PlaybackController *playback);
    RecordingControl *recording() const { return m_recording; }
    void setRecording(RecordingControl *recording);

signals:
    void playbackChanged();
    void recordingChanged();

private:
    bool recordingNow() const;
    void fetch(const QString &artist, const QString &title, const QString &url);
    void send(const QString &artist, const QString &title, const QByteArray &picture);

    Links m_links;
    QPointer<PlaybackController> m_playback;
    QPointer<RecordingControl> m_recording;
    HttpClient m_http;
};

} // namespace app
