/*
 * Joins two signals, a song's picture being found and recording changing state, into one path:
 * download the picture, then pass it to the player with the song's artist and title. Either signal
 * can come first, so each handler looks up the other side's current state before it downloads.
 * Whether recording is on is read from the control each time, never kept here.
 */
#include "app/playback/recording_cover.h"

#include <QUrl>

#include "app/common/app_log.h"
#include "app/playback/now_playing.h"
#include "app/playback/playback_controller.h"
#include "app/playback/recording_control.h"
#include "engine/engine.h"

namespace app {

RecordingCover::Links RecordingCover::Links::fromEngine()
{
    Links links;
    if (auto *engine = engine::Engine::instance())
        links.requests = engine->platformMessenger();
    return links;
}

RecordingCover::RecordingCover(QObject *parent)
    : RecordingCover(Links::fromEngine(), parent)
{
}

RecordingCover::RecordingCover(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
}

RecordingCover::~RecordingCover() = default;

void RecordingCover::setPlayback(PlaybackController *playback)
{
    if (m_playback == playback)
        return;
    // The old now-playing object outlives this switch, so its connection is cut; otherwise its
    // songs would still start downloads.
    if (m_playback)
        disconnect(m_playback->nowPlaying(), nullptr, this, nullptr);
    m_playback = playback;
    if (m_playback) {
        connect(m_playback->nowPlaying(), &NowPlaying::songPictureFound, this,
                [this](const QString &artist, const QString &title, const QString &url) {
                    if (recordingNow())
                        fetch(artist, title, url);
                });
    }
    emit playbackChanged();
}

void RecordingCover::setRecording(RecordingControl *recording)
{
    if (m_recording == recording)
        return;
    if (m_recording)
        disconnect(m_recording, nullptr, this, nullptr);
    m_recording = recording;
    if (m_recording) {
        // The signal fires for both on and off, hence the check. A control that is already
        // recording when it is set here triggers nothing until its next change.
        connect(m_recording, &RecordingControl::recordingChanged, this, [this] {
            if (!recordingNow() || !m_playback)
                return;
            const NowPlaying *now = m_playback->nowPlaying();
            if (!now->songPictureUrl().isEmpty())
                fetch(now->artist(), now->title(), now->songPictureUrl());
        });
    }
    emit recordingChanged();
}

bool RecordingCover::recordingNow() const
{
    return m_recording && m_recording->recording();
}

void RecordingCover::fetch(const QString &artist, const QString &title, const QString &url)
{
    // Artist and title are captured by value, so the picture stays paired with its own song even
    // if another plays by the time it arrives.
    m_http.get(
        QUrl(url), this,
        [this, artist, title, url](const HttpResponse &response) {
            // Status 0 logs the client's error text; a 404, or a 200 with an empty body, logs its
            // number.
            if (response.status != 200 || response.body.isEmpty()) {
                qCInfo(lcApp).noquote() << "recorded song's cover:" << url << "not read:"
                                        << (response.status ? QString::number(response.status) : response.error);
                return;
            }
            // Recording may have stopped while the picture came.
            if (recordingNow())
                send(artist, title, response.body);
        },
        kMaxBytes, kDeadlineMs);
}

void RecordingCover::send(const QString &artist, const QString &title, const QByteArray &picture)
{
    // Base64 turns 3 bytes into 4 characters, so a 300,000-byte picture travels as 400,000;
    // kMaxBytes bounds the bytes before encoding.
    const engine::Map arguments{{player_channel::key::kArtist, artist.toStdString()},
                                {player_channel::key::kTitle, title.toStdString()},
                                {player_channel::key::kPicture, picture.toBase64().toStdString()}};
    engine::MethodChannel(m_links.requests, player_channel::kPlayer, this)
        .invokeMethod(player_channel::request::kRecordCover, engine::Value(arguments), [](const engine::MethodReply &reply) {
            if (reply.kind == engine::MethodReply::Kind::Error)
                qCInfo(lcApp).noquote() << "recorded song's cover refused:" << QString::fromStdString(reply.errorMessage);
        });
}

} // namespace app
