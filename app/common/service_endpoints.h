#pragma once

#include <QString>

namespace app {

// The four base addresses of the radio service. Each one comes from the environment
// (KESTRUNE_PLAYER_HOST, KESTRUNE_SITE_HOST, KESTRUNE_BILLBOARD_HOST, KESTRUNE_VIP_HOST), else
// from the `service` group of the preference store (playerHost, siteHost, billboardHost,
// vipHost), else the local radio service's default address. A trailing slash is dropped, since
// every request appends a path that starts with one.
struct ServiceEndpoints {
    QString playerHost;
    QString siteHost;
    QString billboardHost;
    QString vipHost;

    static ServiceEndpoints current();
};

// The heading over the blog headlines of the radio panel: the brand of the service's news
// section. KESTRUNE_NEWS_HEADING, else `service/newsHeading` of the preference store, else
// "Orvane News".
QString newsHeadingText();

} // namespace app
