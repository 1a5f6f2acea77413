/*
 * Connectivity reports pass through m_lost, which lets one question per loss go to the player over
 * m_requests. A reply of true sends the call to the UI over m_uiCalls. The start-up query sets the
 * same flag without asking, so a start offline stays silent until a connection has come and gone.
 */
#include "connection_watch.h"

#include <cstdio>

#include "engine/method_channel.h"
#include "engine/player_channel.h"

namespace host {

namespace {


} // namespace

ConnectionWatch::ConnectionWatch(plugins::Connectivity *connectivity, engine::Messenger *requests,
                                 engine::Messenger *uiCalls, QObject *parent)
    : QObject(parent)
    , m_requests(requests)
    , m_uiCalls(uiCalls)
{
    if (!connectivity)
        return;
    connect(connectivity, &plugins::Connectivity::connectivityChanged, this, &ConnectionWatch::onConnectivity);
    // The first query also makes the plug-in start watching; a start without any network is
    // the UI's own dialog, not a loss.
    QPointer<ConnectionWatch> self(this);
    // This callback has no receiver object to end it, so the QPointer tells whether the watch
    // still exists when the answer comes.
    connectivity->checkConnectivity([self](const plugins::Status &status, plugins::Connectivity::Kind kind) {
        if (self && status && kind == plugins::Connectivity::Kind::None)
            self->m_lost = true;
    });
}

void ConnectionWatch::onConnectivity(plugins::Connectivity::Kind kind)
{
    if (kind != plugins::Connectivity::Kind::None) {
        m_lost = false;
        return;
    }
    if (m_lost)
        return;
    // Set before asking, so a second None sends no second question while the first is unanswered.
    m_lost = true;
    engine::MethodChannel(m_requests, player_channel::kPlayer, this)
        .invokeMethod(player_channel::request::kIsPlaying, nullptr, [this](const engine::MethodReply &reply) {
            if (reply.kind != engine::MethodReply::Kind::Success || !reply.value.isBool() || !reply.value.toBool())
                return;
            std::fprintf(stderr, "kestrune: the network went away while playing\n");
            engine::MethodChannel(m_uiCalls, player_channel::kReceiver, this).invokeMethod(player_channel::receiver::kLost, nullptr);
        });
}

} // namespace host
