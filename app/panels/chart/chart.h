#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/panels/chart/chart_reader.h"

namespace app {

// The chart's rows for the list view: one per song, in chart order.
class ChartSongList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { PositionRole = Qt::UserRole + 1, ArtistRole, TitleRole, PictureUrlRole };

    ChartSongList(QString pictureBase, QObject *parent = nullptr);
    void setSongs(QList<ChartSong> songs);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_pictureBase; // site host + "/load/charts/images/"
    QList<ChartSong> m_songs;
};

// The charts panel's object (`chart`): created with the panel, it fetches the
// charts document once when the panel is complete and keeps the outcome for the panel's
// life. A new panel is a new object and a new fetch; nothing here refreshes by itself.
//
// Thread rules: UI thread only.
class chart : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(Chart)

    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // What the panel shows in its centre instead of a list: "Error: ..." or "No data
    // available"; empty while running and when there are songs.
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(app::ChartSongList *songs READ songs CONSTANT)

public:
    enum Status { Running, Failed, Completed };
    Q_ENUM(Status)

    explicit chart(QObject *parent = nullptr);

    // Panel start: one fetch, once. QML calls it when the panel is complete.
    void start();
    void fetchChartData();

    Status status() const { return m_status; }
    QString message() const { return m_message; }
    ChartSongList *songs() { return &m_songs; }

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void statusChanged();

private:
    void finish(const ChartFetch &fetch);

    QString m_siteHost;
    HttpClient m_http;
    bool m_started = false;
    Status m_status = Running;
    QString m_message;
    ChartSongList m_songs;
};

} // namespace app
