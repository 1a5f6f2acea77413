/*
 * Looks up the service's addresses and the news heading, each in the environment first, then in
 * the preference store, then from a built-in default. An empty value counts as not set, so an
 * empty variable falls through to the next source. Nothing is cached, so a changed setting shows
 * at the next call.
 */
#include "app/common/service_endpoints.h"

#include <QSettings>

#include "app/common/preference_store.h"

namespace app {

namespace {

// The local radio service (tools/radio-service) with its default ports: the player, site,
// billboard and VIP hosts follow the icecast port 18600.
constexpr const char *kLocalPlayerHost = "http://127.0.0.1:18601";
constexpr const char *kLocalSiteHost = "http://127.0.0.1:18602";
constexpr const char *kLocalBillboardHost = "http://127.0.0.1:18603";
constexpr const char *kLocalVipHost = "http://127.0.0.1:18604";

QString endpoint(const char *envName, const QSettings &settings, const char *key, const char *fallback)
{
    QString value = qEnvironmentVariable(envName);
    if (value.isEmpty())
        value = settings.value(QStringLiteral("service/") + QLatin1String(key)).toString();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

} // namespace

ServiceEndpoints ServiceEndpoints::current()
{
    // One store serves all four lookups; the strings are copied out before it closes.
    const auto settings = openPreferenceStore();
    return {endpoint("KESTRUNE_PLAYER_HOST", *settings, "playerHost", kLocalPlayerHost),
            endpoint("KESTRUNE_SITE_HOST", *settings, "siteHost", kLocalSiteHost),
            endpoint("KESTRUNE_BILLBOARD_HOST", *settings, "billboardHost", kLocalBillboardHost),
            endpoint("KESTRUNE_VIP_HOST", *settings, "vipHost", kLocalVipHost)};
}

QString newsHeadingText()
{
    QString text = qEnvironmentVariable("KESTRUNE_NEWS_HEADING");
    if (text.isEmpty())
        text = openPreferenceStore()->value(QStringLiteral("service/newsHeading")).toString();
    return text.isEmpty() ? QStringLiteral("Orvane News") : text;
}

} // namespace app
