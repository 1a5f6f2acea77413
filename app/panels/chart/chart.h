#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/panels/chart/chart_reader.h"
#include "app/panels/songs/song_panel.h"

namespace app {

// The charts panel's object (`chart`): created with the panel, it fetches the
// charts document once when the panel is complete and keeps the outcome for the panel's
// life. A new panel is a new object and a new fetch; nothing here refreshes by itself.
//
// Thread rules: UI thread only.
class chart : public SongPanel {
    Q_OBJECT
    QML_NAMED_ELEMENT(Chart)

public:
    explicit chart(QObject *parent = nullptr);

    void fetchChartData();

protected:
    void fetch() override { fetchChartData(); }

private:
    void finish(const ChartFetch &outcome);

    QString m_siteHost;
    HttpClient m_http;
};

} // namespace app
