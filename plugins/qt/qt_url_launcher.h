#pragma once

#include <functional>

#include "plugins/api/url_launcher.h"

namespace plugins {

// Opens allowed links with QDesktopServices (the desktop's default browser).
class QtUrlLauncher : public UrlLauncher {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl &url)>;

    // opener stands in for QDesktopServices::openUrl (tests must not start a browser).
    explicit QtUrlLauncher(Opener opener = {}, QObject *parent = nullptr);

    Status launchUrl(const QUrl &url, Mode mode = Mode::PlatformDefault) override;

private:
    Opener m_opener;
};

} // namespace plugins
