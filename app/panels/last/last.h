#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/panels/last/last_reader.h"

namespace app {

// The last-played rows for the list view: one per kept play, the newest first.
class LastSongList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { TimeRole = Qt::UserRole + 1, ArtistRole, TitleRole, PictureUrlRole };

    LastSongList(QString pictureBase, QObject *parent = nullptr);
    void setSongs(QList<LastSong> songs);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_pictureBase; // player host + "/meta/"
    QList<LastSong> m_songs;
};

// The last-played panel's object (`last`): created with the panel and handed the
// history path of the current station, it fetches that history once when the panel is
// complete and keeps the outcome for the panel's life. Selecting another station meanwhile
// changes nothing here; the next panel fetches the new station's history.
//
// Thread rules: UI thread only.
class last : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(Last)

    // Read once, when the panel starts; later writes are ignored.
    Q_PROPERTY(QString historyPath READ historyPath WRITE setHistoryPath NOTIFY historyPathChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // What the panel shows in its centre instead of a list: "Error: ..." or "No data
    // available"; empty while running and when there are songs.
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(app::LastSongList *songs READ songs CONSTANT)

public:
    enum Status { Running, Failed, Completed };
    Q_ENUM(Status)

    explicit last(QObject *parent = nullptr);

    QString historyPath() const { return m_historyPath; }
    void setHistoryPath(const QString &path);

    // Panel start: one fetch of historyPath, once. QML calls it when the panel is complete.
    void start();
    void fetchLastPlayedData(const QString &path);

    Status status() const { return m_status; }
    QString message() const { return m_message; }
    LastSongList *songs() { return &m_songs; }

    // The marks of loadedImages: list positions whose picture has once reported no load in
    // progress. They belong to positions, not songs, and live as long as this object. Setting
    // one changes nothing on screen by itself: a row reads its mark when it is built.
    Q_INVOKABLE bool isImageLoaded(int position) const { return m_loadedImages.value(position, false); }
    Q_INVOKABLE void markImageLoaded(int position) { m_loadedImages.insert(position, true); }

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void historyPathChanged();
    void statusChanged();

private:
    void finish(const LastFetch &fetch);

    QString m_playerHost;
    HttpClient m_http;
    QString m_historyPath;
    bool m_started = false;
    Status m_status = Running;
    QString m_message;
    LastSongList m_songs;
    QHash<int, bool> m_loadedImages;
};

} // namespace app
