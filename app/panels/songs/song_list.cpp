#include "app/panels/songs/song_list.h"

#include <QUrl>

namespace app {

SongList::SongList(QString pictureBase, QObject *parent)
    : QAbstractListModel(parent), m_pictureBase(std::move(pictureBase))
{
}

void SongList::setSongs(QList<ListedSong> songs)
{
    beginResetModel();
    m_songs = std::move(songs);
    endResetModel();
}

int SongList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_songs.size());
}

QVariant SongList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ListedSong &song = m_songs[index.row()];
    switch (role) {
    case NoteRole:
        return song.note;
    case ArtistRole:
        return song.artist;
    case TitleRole:
        return song.title;
    case PictureUrlRole:
        // The name is joined as it stands, also when empty: the bare folder is requested and
        // fails like any missing picture. The picture stays on the folder's host whatever the
        // name holds.
        return QUrl(m_pictureBase + song.picture, QUrl::TolerantMode);
    default:
        return {};
    }
}

QHash<int, QByteArray> SongList::roleNames() const
{
    return {{NoteRole, "note"}, {ArtistRole, "artist"}, {TitleRole, "title"}, {PictureUrlRole, "pictureUrl"}};
}

} // namespace app
