#pragma once

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/panels/songs/song_list.h"

namespace app {

// What the objects of the song-list panels (`chart`, `last`) share: created with the panel,
// each fetches its document once when the panel is complete and keeps the outcome for the
// panel's life, as a status, the text the panel shows in its centre and the rows.
//
// Thread rules: UI thread only.
class SongPanel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // What the panel shows in its centre instead of a list: "Error: ..." or "No data
    // available"; empty while running and when there are songs.
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(app::SongList *songs READ songs CONSTANT)

public:
    enum Status { Running, Failed, Completed };
    Q_ENUM(Status)

    // Panel start: one fetch, once. QML calls it when the panel is complete.
    void start();

    Status status() const { return m_status; }
    QString message() const { return m_message; }
    SongList *songs() { return &m_songs; }

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void statusChanged();

protected:
    // pictureBase: the address of the folder the rows' pictures are named in.
    SongPanel(QString pictureBase, QObject *parent);

    bool started() const { return m_started; }
    // The panel's one fetch; it ends in finish().
    virtual void fetch() = 0;
    // The fetch's outcome: the text of its error (without "Error: "), else the rows.
    void finish(const QString &error, QList<ListedSong> rows);

private:
    bool m_started = false;
    Status m_status = Running;
    QString m_message;
    SongList m_songs;
};

} // namespace app
