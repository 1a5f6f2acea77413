#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "app/common/http_client.h"
#include "app/common/service_endpoints.h"

namespace app {

// What plays now: the song the engine last reported and its album art, looked up on the
// player host by the song's key (the host's default picture when it has none for the song).
// A picture of the song's own is also told (songPictureFound), for those that want the song's
// picture rather than whatever the tile shows.
//
// Thread rules: UI thread only; the lookups' answers arrive on it.
class NowPlaying : public QObject {
    Q_OBJECT

public:
    NowPlaying();

    // A new song from the engine: shown in the tray's tooltip, and its album art looked up.
    void setSong(const QString &artist, const QString &title);
    // The configuration's picture, until the first song brings its own.
    void setDefaultAlbumArt(const QString &url);
    void updateAlbumImage();
    void checkImage(const QString &url, std::function<void()> found, std::function<void()> missing);

    QString artist() const { return m_artist; }
    QString title() const { return m_title; }
    QString albumArtUrl() const { return m_albumArtUrl; }
    int albumArtKey() const { return m_albumArtKey; }
    // The address of the current song's own picture once a lookup found it; empty while none
    // is known (not looked up yet, or the song has none).
    QString songPictureUrl() const { return m_songPictureUrl; }

signals:
    void songChanged();
    void albumArtChanged();
    // A lookup found the song's own picture (never the default one) while the song still
    // plays; every announcement of the song looks it up, and tells it, again.
    void songPictureFound(const QString &artist, const QString &title, const QString &url);

private:
    void setAlbumArt(const QString &url);

    ServiceEndpoints m_endpoints;
    HttpClient m_http;
    QString m_artist;
    QString m_title;
    QString m_albumArtUrl;
    int m_albumArtKey = 0;
    QString m_songPictureUrl;
};

} // namespace app
