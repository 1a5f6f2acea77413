#include "app/panels/last/last.h"

#include <QUrl>

#include "app/common/service_endpoints.h"

namespace app {

LastSongList::LastSongList(QString pictureBase, QObject *parent)
    : QAbstractListModel(parent), m_pictureBase(std::move(pictureBase))
{
}

void LastSongList::setSongs(QList<LastSong> songs)
{
    beginResetModel();
    m_songs = std::move(songs);
    endResetModel();
}

int LastSongList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_songs.size());
}

QVariant LastSongList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LastSong &song = m_songs[index.row()];
    switch (role) {
    case TimeRole:
        return song.time;
    case ArtistRole:
        return song.artist;
    case TitleRole:
        return song.title;
    case PictureUrlRole:
        // Joined as it stands; the picture stays on the player host whatever the path holds.
        return QUrl(m_pictureBase + song.image, QUrl::TolerantMode);
    default:
        return {};
    }
}

QHash<int, QByteArray> LastSongList::roleNames() const
{
    return {{TimeRole, "time"}, {ArtistRole, "artist"}, {TitleRole, "title"}, {PictureUrlRole, "pictureUrl"}};
}

last::last(QObject *parent)
    : QObject(parent),
      m_playerHost(ServiceEndpoints::current().playerHost),
      m_songs(m_playerHost + QStringLiteral("/meta/"))
{
}

void last::setHistoryPath(const QString &path)
{
    if (m_started || path == m_historyPath)
        return;
    m_historyPath = path;
    emit historyPathChanged();
}

void last::start()
{
    if (m_started)
        return;
    m_started = true;
    fetchLastPlayedData(m_historyPath);
}

void last::fetchLastPlayedData(const QString &path)
{
    // The path follows the host directly, with no separator of its own. A path that does not
    // begin with a slash would run into the host's own part of the address ("@other.host/...",
    // ":9/..."), so it is refused rather than sent somewhere else.
    if (!path.startsWith(QLatin1Char('/'))) {
        QMetaObject::invokeMethod(this, [this, path] {
            finish({{}, QStringLiteral("The history path does not begin with \"/\": %1").arg(path)});
        }, Qt::QueuedConnection);
        return;
    }
    m_http.get(QUrl(m_playerHost + path), this,
               [this](const HttpResponse &response) { finish(readHistoryResponse(response)); });
}

void last::finish(const LastFetch &fetch)
{
    if (!fetch.error.isEmpty()) {
        m_status = Failed;
        m_message = QStringLiteral("Error: ") + fetch.error;
    } else {
        m_songs.setSongs(fetch.songs);
        m_status = Completed;
        m_message = fetch.songs.isEmpty() ? QStringLiteral("No data available") : QString();
    }
    emit statusChanged();
}

} // namespace app
