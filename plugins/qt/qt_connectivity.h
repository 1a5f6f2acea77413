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

    // Where NetworkManager does not answer, Qt's glib backend is the one that loads, and GLib
    // would first try NetworkManager's D-Bus interface itself, in vain, leaving a worker
    // thread ("gmain") behind for the life of the process; it then answers from the kernel's
    // routing table (netlink) anyway. This points GLib at that monitor at once, unless the
    // environment already names one. It sets an environment variable: call it before any
    // thread starts (the host does, before the application object).
    static void prepareEnvironment();

    // Unknown reachability is a failed query (std::nullopt), not "no connection".
    static std::optional<Kind> kindOf(QNetworkInformation::Reachability reachability,
                                      QNetworkInformation::TransportMedium medium);

private:
    QNetworkInformation *backend();

    bool m_triedLoading = false;
};

} // namespace plugins
