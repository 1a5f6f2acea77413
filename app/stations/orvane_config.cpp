/*
 * Fetches the configuration over HTTP, checks it as a whole and publishes it through one shared
 * object. fetchConfig takes the answer through status, decoding, parsing and fromJson in turn, and
 * a failing step reports and returns before m_config is touched. The accessors therefore give the
 * last accepted configuration, or empty strings before the first one.
 */
#include "app/stations/orvane_config.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

#include "app/common/json_value.h"
#include "app/common/service_endpoints.h"

namespace app {

std::optional<OrvaneConfig> OrvaneConfig::fromJson(const Json &object, QString *error)
{
    if (!object.is_object()) {
        if (error)
            *error = QStringLiteral("The configuration is not a JSON object");
        return std::nullopt;
    }
    static const char *const keys[] = {"accent_color",  "accent_text_color", "default_billboard",
                                       "default_album", "blog_feed_path",    "stations_path"};
    QString values[std::size(keys)];
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const auto it = object.find(keys[i]);
        if (it == object.end() || !it->is_string()) {
            if (error)
                *error = QStringLiteral("The configuration key %1 is missing or not a string").arg(keys[i]);
            return std::nullopt;
        }
        values[i] = QString::fromStdString(it->get_ref<const std::string &>());
    }
    // The indexes follow the order of keys: 2 (default_billboard) and 4 (blog_feed_path) were
    // checked above but are not copied. A change in that order must be matched here.
    OrvaneConfig config;
    config.accentColor = values[0];
    config.accentTextColor = values[1];
    config.defaultAlbum = values[3];
    config.stationsPath = values[5];
    return config;
}

ConfigSingleton *ConfigSingleton::instance()
{
    // The lambda runs on the first call only, so the application object must exist by then for the
    // holder to get its parent.
    static ConfigSingleton *holder = [] {
        auto *created = new ConfigSingleton;
        // Freed with the application object; the holder must not outlive the event loop's thread.
        if (auto *application = QCoreApplication::instance())
            created->setParent(application);
        return created;
    }();
    return holder;
}

ConfigSingleton *ConfigSingleton::create(QQmlEngine *, QJSEngine *)
{
    auto *holder = instance();
    // The QML engine takes ownership of what a singleton factory returns unless told otherwise,
    // and would delete the object while C++ code still holds the same pointer.
    QJSEngine::setObjectOwnership(holder, QJSEngine::CppOwnership);
    return holder;
}

void ConfigSingleton::fetchConfig(QObject *context, Done done)
{
    const QUrl url(ServiceEndpoints::current().playerHost + QStringLiteral("/orvane.json"));
    // Guarded apart from the request, which is made in the holder's own name: if the context dies
    // first, the answer still updates the shared configuration and only done is skipped.
    QPointer<QObject> caller(context);
    m_http.get(url, this, [this, caller, done = std::move(done)](const HttpResponse &response) {
        auto report = [&](const QString &error) {
            if (caller && done)
                done(error);
        };
        if (response.status != 200) {
            report(response.status == 0 ? response.error : QStringLiteral("Failed to load config"));
            return;
        }
        QString text, error;
        Json document;
        if (!decodeBody(response.body, response.contentType, text, &error) || !parseJson(text, document, &error)) {
            report(error);
            return;
        }
        auto parsed = OrvaneConfig::fromJson(document, &error);
        if (!parsed) {
            report(error);
            return;
        }
        // Stored and announced before done runs, so done already reads the new values.
        m_config = std::move(parsed);
        emit configChanged();
        report({});
    }, HttpClient::kMaxSmallAnswerBytes);
}

} // namespace app
