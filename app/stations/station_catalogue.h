#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/stations/orvane_config.h"
#include "app/stations/station.h"
#include "app/stations/station_list_model.h"

namespace app {

// The station catalogue: the configuration, the station list it names, and the current
// station with its song-history path. Every lookup of a station by row or by id runs through
// here. The drawer lists `stations`; the radio panel shows the current station and follows
// currentStationShown; the last-played panel reads historyPath.
//
// Thread rules: UI thread only.
class StationCatalogue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The station catalogue belongs to MainScreen")

    Q_PROPERTY(app::StationListModel *stations READ stations CONSTANT)
    Q_PROPERTY(app::ConfigSingleton *configHolder READ configHolder CONSTANT)
    Q_PROPERTY(QString stationsUrl READ stationsUrl NOTIFY stationsUrlChanged)
    Q_PROPERTY(qint64 currentStationId READ currentStationId NOTIFY currentStationIdChanged)
    Q_PROPERTY(QString historyPath READ historyPath NOTIFY historyPathChanged)

public:
    explicit StationCatalogue(QObject *parent = nullptr);

    using Done = std::function<void(const QString &error)>; // empty error: success
    // Loads the configuration, then (configLoaded between) the station list it names, which
    // opens the drawer.
    void fetchConfig();
    // Loads the station list anew; drawer asks the view to open the drawer once it is in.
    void fetchStations(bool drawer = true, Done done = {});

    StationListModel *stations() { return &m_stations; }
    const StationListModel *stations() const { return &m_stations; }
    ConfigSingleton *configHolder() const { return m_configHolder; }
    QString stationsUrl() const { return m_stationsUrl; }

    // The station of row; none outside the rows.
    Station station(int row) const { return m_stations.station(row); }
    // The row of the current station in today's list; -1 when it has none.
    int currentRow() const;
    // The current station as today's list has it; none when there is no current station or
    // the list no longer holds it.
    Station currentInList() const { return m_stations.station(currentRow()); }
    // The station chosen last, as it was when chosen; none before the first choice.
    Station currentStation() const { return m_current; }
    qint64 currentStationId() const { return m_currentStationId; }
    QString historyPath() const { return m_historyPath; }
    // A station was chosen: it becomes current (its id must be valid).
    void setCurrentStation(const Station &station);
    void setHistoryPath(const QString &path);
    // Takes the current station from today's list again (after the list was loaded anew);
    // false when the list no longer holds it.
    bool refreshCurrentStation();
    // Hands the current station to whoever shows it (the radio panel), through
    // currentStationShown: after a selection, and after the list was loaded again.
    void showCurrentStation() { emit currentStationShown(); }

signals:
    void stationsUrlChanged();
    void currentStationIdChanged();
    void historyPathChanged();
    // The configuration was read; its values are in configHolder.
    void configLoaded();
    void drawerOpenRequested();
    // The current station is to be shown afresh (also when it is the same station again).
    void currentStationShown();

private:
    HttpClient m_http;
    StationListModel m_stations;
    QPointer<ConfigSingleton> m_configHolder;
    QString m_stationsUrl;
    Station m_current;
    qint64 m_currentStationId = -1;
    QString m_historyPath = QStringLiteral("/meta/history/zuravevidez/zuravevidez.json");
};

} // namespace app
