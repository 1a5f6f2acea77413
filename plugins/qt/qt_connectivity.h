#pragma once

#include <QNetworkInformation>

#include "plugins/api/connectivity.h"

namespace plugins {

// Connectivity from QNetworkInformation's reachability. The backend is chosen by feature, not
// by name: without NetworkManager the default backend does not load on Linux, while the glib
// one does. Reachability is a hint only; nothing should refuse to play because of it.
class QtConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit QtConnectivity(QObject *parent = nullptr);

    void checkConnectivity(CheckCallback done) override;

    // Unknown reachability is a failed query (std::nullopt), not "no connection".
    static std::optional<Kind> kindOf(QNetworkInformation::Reachability reachability,
                                      QNetworkInformation::TransportMedium medium);

private:
    QNetworkInformation *backend();

    bool m_triedLoading = false;
};

} // namespace plugins
