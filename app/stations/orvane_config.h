#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/common/json_fwd.h"

class QQmlEngine;
class QJSEngine;

namespace app {

// The parsed configuration document (/orvane.json on the player host).
class OrvaneConfig {
public:
    // Reads accent_color, accent_text_color, default_billboard, default_album, blog_feed_path
    // and stations_path, in this order; every one must be a string, or the whole document is
    // rejected (error says which key), even the two whose values are not used.
    static std::optional<OrvaneConfig> fromJson(const Json &object, QString *error = nullptr);

    QString accentColor;
    QString accentTextColor;
    QString defaultAlbum;
    QString stationsPath;
};

// The one holder of the configuration, shared by the main screen and the radio panel.
// Lives on the UI thread; created at first use and kept until the application object goes.
class ConfigSingleton : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ loaded NOTIFY configChanged)
    Q_PROPERTY(QString accentColor READ accentColor NOTIFY configChanged)
    Q_PROPERTY(QString accentTextColor READ accentTextColor NOTIFY configChanged)
    Q_PROPERTY(QString defaultAlbum READ defaultAlbum NOTIFY configChanged)
    Q_PROPERTY(QString stationsPath READ stationsPath NOTIFY configChanged)

public:
    // Empty error: success.
    using Done = std::function<void(const QString &error)>;

    static ConfigSingleton *instance();
    static ConfigSingleton *create(QQmlEngine *, QJSEngine *);

    // Null until the first successful fetch; never reset to null afterwards.
    const std::optional<OrvaneConfig> &config() const { return m_config; }

    // GETs the player host's /orvane.json anew on every call. Only a 200 answer whose body is
    // a JSON object accepted by OrvaneConfig::fromJson replaces config; any failure keeps the
    // previous one and reports "Failed to load config" (non-200) or the underlying error.
    // done runs on the UI thread unless context is gone by then.
    void fetchConfig(QObject *context, Done done);

    bool loaded() const { return m_config.has_value(); }
    QString accentColor() const { return m_config ? m_config->accentColor : QString(); }
    QString accentTextColor() const { return m_config ? m_config->accentTextColor : QString(); }
    QString defaultAlbum() const { return m_config ? m_config->defaultAlbum : QString(); }
    QString stationsPath() const { return m_config ? m_config->stationsPath : QString(); }

signals:
    void configChanged();

private:
    ConfigSingleton() = default;

    HttpClient m_http;
    std::optional<OrvaneConfig> m_config;
};

} // namespace app
