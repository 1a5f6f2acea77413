#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"

namespace app {

class PlaybackController;

// What plays, in one line ("MP3 · 128 kbit/s · 44.1 kHz · stereo"): the codec, bit rate,
// sample rate and channels the player engine reads from the stream's headers and its decoder.
// Asked for each time the engine reports that a stream plays, cleared when the station
// changes; shown in the player bar's tooltip and, under the song, in the notification-area
// icon's tooltip. Plain text throughout.
//
// Thread rules: UI thread only.
class StreamDetails : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::PlaybackController *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    struct Links {
        QPointer<engine::Messenger> requests;
        static Links fromEngine();
    };

    explicit StreamDetails(QObject *parent = nullptr);
    StreamDetails(Links links, QObject *parent = nullptr);

    PlaybackController *playback() const { return m_playback; }
    void setPlayback(PlaybackController *playback);
    QString text() const { return m_text; }

    // The line for the engine's answer (a map of codec, bitrate, sampleRate, channels); what
    // is unknown or not a number in range is left out, and empty when nothing is known.
    static QString describe(const engine::Value &details);

signals:
    void playbackChanged();
    void textChanged();

private:
    void ask();
    void setText(const QString &text);
    void showInTray();

    Links m_links;
    QPointer<PlaybackController> m_playback;
    QString m_text;
    quint64 m_serial = 0; // the request whose answer counts: a station change drops older ones
};

} // namespace app
