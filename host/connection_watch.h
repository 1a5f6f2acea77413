#pragma once

#include <QObject>
#include <QPointer>

#include "plugins/api/connectivity.h"

namespace engine {
class Messenger;
}

namespace host {

// Tells the UI module when the network goes away under a playing stream: when the
// connectivity plug-in reports no connection of any kind and the player engine answers that
// it plays, the host calls `lost` on the receiver channel. Once per loss: the next call can
// only follow a connection that came back.
//
// Thread rules: main thread only; the player's answer arrives there too.
class ConnectionWatch : public QObject {
    Q_OBJECT
public:
    // requests: the end where the player engine's handler is (the platform messenger);
    // uiCalls: the end where the UI module's handlers are (the UI messenger).
    ConnectionWatch(plugins::Connectivity *connectivity, engine::Messenger *requests, engine::Messenger *uiCalls,
                    QObject *parent = nullptr);

private:
    void onConnectivity(plugins::Connectivity::Kind kind);

    QPointer<engine::Messenger> m_requests;
    QPointer<engine::Messenger> m_uiCalls;
    bool m_lost = false;
};

} // namespace host
