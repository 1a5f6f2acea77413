/*
 * Fetches the charts document from the site host and passes its songs, or the error text, to the
 * base panel as rows.
 */
#include "app/panels/chart/chart.h"

#include <QUrl>

#include "app/common/service_endpoints.h"

namespace app {

chart::chart(QObject *parent)
    : SongPanel(ServiceEndpoints::current().siteHost + QLatin1String(kChartPicturePath), parent),
      m_siteHost(ServiceEndpoints::current().siteHost)
{
}

void chart::fetchChartData()
{
    // Passing this as context drops an answer that outlives the panel.
    m_http.get(QUrl(m_siteHost + QLatin1String(kChartPath)), this,
               [this](const HttpResponse &response) { finish(readChartResponse(response)); });
}

void chart::finish(const ChartFetch &outcome)
{
    QList<ListedSong> rows;
    for (const ChartSong &song : outcome.songs)
        rows.append({song.position, song.artist, song.title, song.pictureName});
    // Qualified because this class's finish hides the base's; after an error rows is empty.
    SongPanel::finish(outcome.error, std::move(rows));
}

} // namespace app
