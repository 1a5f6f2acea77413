#include "app/playback/now_playing.h"

#include <utility>

#include <QUrl>

#include "plugins/api/tray_icon.h"
#include "app/common/system_tray.h"
#include "app/stations/station_rules.h"

namespace app {

NowPlaying::NowPlaying()
    : m_endpoints(ServiceEndpoints::current())
{
}

void NowPlaying::setSong(const QString &artist, const QString &title)
{
    m_artist = artist;
    m_title = title;
    m_songPictureUrl.clear();
    // The tooltip first: a listener of songChanged may add to it.
    if (plugins::TrayIcon *tray = systemTrayIcon())
        tray->setToolTip(songTooltip(m_artist, m_title));
    emit songChanged();
    updateAlbumImage();
}

void NowPlaying::setDefaultAlbumArt(const QString &url)
{
    m_albumArtUrl = url;
    emit albumArtChanged();
}

void NowPlaying::updateAlbumImage()
{
    const QString candidate = m_endpoints.playerHost + QStringLiteral("/meta/cache/") + songKey(m_artist, m_title) +
                              QStringLiteral(".jpg");
    const QString fallback = m_endpoints.playerHost + QStringLiteral("/meta/cache/default.jpg");
    // Lookups are neither cancelled nor ordered: the one that ends last decides the image.
    // Whose picture it is, though, is told only while that song still plays.
    const QString artist = m_artist;
    const QString title = m_title;
    const auto found = [this, candidate, fallback, artist, title] {
        setAlbumArt(candidate);
        if (candidate != fallback && artist == m_artist && title == m_title) {
            m_songPictureUrl = candidate;
            emit songPictureFound(artist, title, candidate);
        }
    };
    checkImage(candidate, found, [this, fallback] { setAlbumArt(fallback); });
}

void NowPlaying::checkImage(const QString &url, std::function<void()> found, std::function<void()> missing)
{
    m_http.head(QUrl(url), this, [found = std::move(found), missing = std::move(missing)](const HttpResponse &response) {
        if (response.status == 200)
            found();
        else
            missing();
    });
}

void NowPlaying::setAlbumArt(const QString &url)
{
    m_albumArtUrl = url;
    ++m_albumArtKey; // a new identity: the tile loads and fades in again, even for the same address
    emit albumArtChanged();
}

} // namespace app
