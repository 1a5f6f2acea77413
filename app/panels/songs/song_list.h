#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// A song as a list row shows it.
struct ListedSong {
    QString note;    // the text at the row's end: the chart position, or the time of the play
    QString artist;
    QString title;
    QString picture; // the picture's name below the list's picture folder
};

// The rows of a song list (the chart, the last-played list) for its list view, in the order
// given. Roles: note, artist, title, pictureUrl.
//
// Thread rules: UI thread only.
class SongList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { NoteRole = Qt::UserRole + 1, ArtistRole, TitleRole, PictureUrlRole };

    // pictureBase: the picture folder's address, with its closing slash.
    explicit SongList(QString pictureBase, QObject *parent = nullptr);
    void setSongs(QList<ListedSong> songs);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_pictureBase;
    QList<ListedSong> m_songs;
};

} // namespace app
