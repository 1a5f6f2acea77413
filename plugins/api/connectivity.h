#pragma once

#include <functional>

#include <QObject>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// Network connectivity: the kind of connection the computer has, if any.
//
// Only None means "no connection of any kind"; every other kind may still be a network
// without internet access. Main thread only.
class Connectivity : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "connectivity";
    static Connectivity *get() { return lookup<Connectivity>(); }

    enum class Kind { None, Wifi, Ethernet, Mobile, Bluetooth, Other };
    Q_ENUM(Kind)

    // Gets status and, when it is ok, the kind of connection. Always called later on the
    // main thread, never from inside checkConnectivity.
    using CheckCallback = std::function<void(const Status &status, Kind kind)>;

    using QObject::QObject;

    virtual void checkConnectivity(CheckCallback done) = 0;

signals:
    void connectivityChanged(plugins::Connectivity::Kind kind);
};

} // namespace plugins
