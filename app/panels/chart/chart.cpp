#include "app/panels/chart/chart.h"

#include <QUrl>

#include "app/common/service_endpoints.h"

namespace app {

ChartSongList::ChartSongList(QString pictureBase, QObject *parent)
    : QAbstractListModel(parent), m_pictureBase(std::move(pictureBase))
{
}

void ChartSongList::setSongs(QList<ChartSong> songs)
{
    beginResetModel();
    m_songs = std::move(songs);
    endResetModel();
}

int ChartSongList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_songs.size());
}

QVariant ChartSongList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChartSong &song = m_songs[index.row()];
    switch (role) {
    case PositionRole:
        return song.position;
    case ArtistRole:
        return song.artist;
    case TitleRole:
        return song.title;
    case PictureUrlRole:
        // The name is joined as it stands, also when empty: the bare folder path is requested
        // and fails like any missing picture. The picture stays on the site host whatever
        // the name holds.
        return QUrl(m_pictureBase + song.pictureName, QUrl::TolerantMode);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChartSongList::roleNames() const
{
    return {{PositionRole, "position"}, {ArtistRole, "artist"}, {TitleRole, "title"}, {PictureUrlRole, "pictureUrl"}};
}

chart::chart(QObject *parent)
    : QObject(parent),
      m_siteHost(ServiceEndpoints::current().siteHost),
      m_songs(m_siteHost + QLatin1String(kChartPicturePath))
{
}

void chart::start()
{
    if (m_started)
        return;
    m_started = true;
    fetchChartData();
}

void chart::fetchChartData()
{
    m_http.get(QUrl(m_siteHost + QLatin1String(kChartPath)), this,
               [this](const HttpResponse &response) { finish(readChartResponse(response)); });
}

void chart::finish(const ChartFetch &fetch)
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
