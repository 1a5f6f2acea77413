/*
 * Opens links through a replaceable opener function, QDesktopServices::openUrl by default, once
 * checkAllowed has accepted them, and reports the outcome as a Status.
 */
#include "qt_url_launcher.h"

#include <cstdio>

#include <QDesktopServices>

#include "engine/plugin_registrar.h"
#include "registration.h"

namespace plugins {

QtUrlLauncher::QtUrlLauncher(Opener opener, QObject *parent)
    : UrlLauncher(parent)
    , m_opener(opener ? std::move(opener) : Opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
{
}

// The mode is ignored: an allowed link goes to the same opener whatever it says. The check comes
// first, so a refused link never reaches m_opener.
Status QtUrlLauncher::launchUrl(const QUrl &url, Mode)
{
    // Fully encoded, so a link cannot put control characters into the diagnostic output.
    const QString shown = QString::fromUtf8(url.toEncoded());
    if (Status allowed = checkAllowed(url); !allowed) {
        std::fprintf(stderr, "url launcher: refused to open %s: %s\n", qPrintable(shown), qPrintable(allowed.error()));
        return allowed;
    }
    if (!m_opener(url))
        return Status::failure(QStringLiteral("the desktop did not open %1").arg(shown));
    return Status::ok();
}

void registerUrlLauncherPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtUrlLauncher);
}

} // namespace plugins
