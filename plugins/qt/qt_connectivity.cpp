/*
 * Turns Qt's reachability and transport medium into one connectivity kind, for queries and for
 * change signals alike. The backend is loaded by the first query that has a callback, and the
 * change signal is connected in the same step, so no change is reported before that query. Both
 * paths go through kindOf, and an unknown reachability gives a failed status in one and no signal
 * in the other.
 */
#include "qt_connectivity.h"

#include "engine/plugin_registrar.h"
#include "registration.h"

namespace plugins {

QtConnectivity::QtConnectivity(QObject *parent)
    : Connectivity(parent)
{
}

void QtConnectivity::prepareEnvironment()
{
    // With NetworkManager reachable Qt picks its own networkmanager backend, and GLib's
    // choice does not matter.
    if (qEnvironmentVariableIsEmpty("GIO_USE_NETWORK_MONITOR"))
        qputenv("GIO_USE_NETWORK_MONITOR", "netlink");
}

std::optional<Connectivity::Kind> QtConnectivity::kindOf(QNetworkInformation::Reachability reachability,
                                                         QNetworkInformation::TransportMedium medium)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    // Reachability is judged before the medium: Disconnected over Ethernet gives None, Online over
    // Ethernet gives Ethernet, and Online over an unknown medium gives Other.
    switch (reachability) {
    case R::Unknown: return std::nullopt;
    case R::Disconnected: return Kind::None;
    case R::Local:
    case R::Site:
    case R::Online: break;
    }
    switch (medium) {
    case M::Ethernet: return Kind::Ethernet;
    case M::WiFi: return Kind::Wifi;
    case M::Cellular: return Kind::Mobile;
    case M::Bluetooth: return Kind::Bluetooth;
    case M::Unknown: break;
    }
    return Kind::Other;
}

QNetworkInformation *QtConnectivity::backend()
{
    if (!m_triedLoading) {
        // Set before the attempt, so a failed load is not repeated on later queries and the signal
        // is connected at most once.
        m_triedLoading = true;
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            auto *info = QNetworkInformation::instance();
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this, info] {
                if (auto kind = kindOf(info->reachability(), info->transportMedium()))
                    emit connectivityChanged(*kind);
            });
        }
    }
    return QNetworkInformation::instance();
}

void QtConnectivity::checkConnectivity(CheckCallback done)
{
    if (!done)
        return;
    Status status;
    Kind kind = Kind::Other;
    if (auto *info = backend()) {
        if (auto k = kindOf(info->reachability(), info->transportMedium()))
            kind = *k;
        else
            status = Status::failure(QStringLiteral("the connectivity is not known yet (backend %1)").arg(info->backendName()));
    } else {
        status = Status::failure(QStringLiteral("no network information backend is available"));
    }
    // Queued, so the callback runs from the event loop after this method has returned, on failure
    // too. With this object as context, the call is dropped if the object is destroyed first.
    QMetaObject::invokeMethod(this, [done = std::move(done), status, kind] { done(status, kind); }, Qt::QueuedConnection);
}

void registerConnectivityPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtConnectivity);
}

} // namespace plugins
