#include "app/panels/last/last.h"

#include <QUrl>

#include "app/common/service_endpoints.h"

namespace app {

last::last(QObject *parent)
    : SongPanel(ServiceEndpoints::current().playerHost + QStringLiteral("/meta/"), parent),
      m_playerHost(ServiceEndpoints::current().playerHost)
{
}

void last::setHistoryPath(const QString &path)
{
    if (started() || path == m_historyPath)
        return;
    m_historyPath = path;
    emit historyPathChanged();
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

void last::finish(const LastFetch &outcome)
{
    QList<ListedSong> rows;
    for (const LastSong &song : outcome.songs)
        rows.append({song.time, song.artist, song.title, song.image});
    SongPanel::finish(outcome.error, std::move(rows));
}

} // namespace app
