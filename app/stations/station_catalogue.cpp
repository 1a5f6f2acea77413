/*
 * Chains the configuration fetch to the station list fetch and remembers the chosen station across
 * reloads. The list and the current station are separate state: a reload replaces the rows but
 * leaves m_current as it was until refreshCurrentStation takes the record again. The id, with -1
 * for none, links the two.
 */
#include "app/stations/station_catalogue.h"

#include "app/common/app_log.h"
#include "app/common/json_value.h"

namespace app {

StationCatalogue::StationCatalogue(QObject *parent)
    : QObject(parent)
    , m_configHolder(ConfigSingleton::instance())
{
}

void StationCatalogue::fetchConfig()
{
    m_configHolder->fetchConfig(this, [this](const QString &error) {
        if (!error.isEmpty()) {
            qCWarning(lcApp) << "fetchConfig:" << error;
            return;
        }
        const auto &config = m_configHolder->config();
        if (!config)
            return;
        // Must come before fetchStations below, which reads its address from m_stationsUrl.
        if (m_stationsUrl != config->stationsPath) {
            m_stationsUrl = config->stationsPath;
            emit stationsUrlChanged();
        }
        emit configLoaded();
        fetchStations(true, [](const QString &error) {
            if (!error.isEmpty())
                qCWarning(lcApp) << "fetchStations:" << error;
        });
    });
}

void StationCatalogue::fetchStations(bool drawer, Done done)
{
    m_http.get(QUrl(m_stationsUrl), this, [this, drawer, done = std::move(done)](const HttpResponse &response) {
        auto report = [&](const QString &error) {
            if (done)
                done(error);
        };
        if (response.status != 200) {
            report(response.status == 0 ? response.error : QStringLiteral("Failed to load stations"));
            return;
        }
        QString text, error;
        Json document;
        if (!decodeBody(response.body, response.contentType, text, &error) || !parseJson(text, document, &error)) {
            report(error);
            return;
        }
        if (!document.is_object()) {
            report(QStringLiteral("The station list is not a JSON object"));
            return;
        }
        // The rows are replaced before the drawer signal and done, so both find the new list. The
        // failures above return early and keep the old rows.
        m_stations.setDocument(document);
        if (drawer)
            emit drawerOpenRequested();
        report({});
    });
}

int StationCatalogue::currentRow() const
{
    // With no current station the search is skipped: a record may itself carry the id -1 and would
    // otherwise be taken for the current one.
    return m_currentStationId == -1 ? -1 : m_stations.rowOf(m_currentStationId);
}

void StationCatalogue::setCurrentStation(const Station &station)
{
    // Stored ahead of the id check, so choosing the same id again still takes the newer record,
    // though no signal follows.
    m_current = station;
    const qint64 id = station.id().value_or(-1);
    if (m_currentStationId == id)
        return;
    m_currentStationId = id;
    emit currentStationIdChanged();
}

void StationCatalogue::setHistoryPath(const QString &path)
{
    if (m_historyPath == path)
        return;
    m_historyPath = path;
    emit historyPathChanged();
}

bool StationCatalogue::refreshCurrentStation()
{
    const Station station = currentInList();
    // Row -1 yields a null station, so a choice never made and a station gone from the list both
    // end here, with m_current kept.
    if (station.isNull())
        return false;
    m_current = station;
    return true;
}

} // namespace app
