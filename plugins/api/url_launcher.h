#pragma once

#include <QObject>
#include <QUrl>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// Opens links in the user's browser. Only http and https links with a host are opened: any
// other scheme (file, javascript, a custom handler) is refused, with a diagnostic line, so a
// link from a server's document can never start a local program. Main thread only.
class UrlLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "url_launcher";
    static UrlLauncher *get() { return lookup<UrlLauncher>(); }

    enum class Mode { PlatformDefault, ExternalApplication };
    Q_ENUM(Mode)

    using QObject::QObject;

    // Failure when the link is refused or the desktop did not open it.
    virtual Status launchUrl(const QUrl &url, Mode mode = Mode::PlatformDefault) = 0;

    // The rule every implementation applies before opening anything.
    static Status checkAllowed(const QUrl &url)
    {
        if (!url.isValid())
            return Status::failure(QStringLiteral("not a valid link"));
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return Status::failure(QStringLiteral("the scheme \"%1\" is not opened; only http and https links are").arg(scheme));
        if (url.host().isEmpty())
            return Status::failure(QStringLiteral("the link has no host"));
        return Status::ok();
    }
};

} // namespace plugins
