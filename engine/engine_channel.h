#pragma once

#include <string>

#include "engine.h"
#include "method_channel.h"

namespace engine {

// One end of a named method channel between the UI module and the host.
//
// A channel name is used in both directions (the player channel carries requests from the UI
// and notifications from the host), while a Messenger holds one handler per name. So each
// side installs its handler on its own messenger and sends through the other side's:
// invokeMethod reaches the handler installed at the other end, setMethodCallHandler answers
// calls sent from the other end.
//
// Thread rules: as MethodChannel; the context's thread runs handlers and reply callbacks.
class EngineChannel {
public:
    enum class Side { Ui, Platform };

    EngineChannel(Engine *engine, Side side, std::string name, QObject *context)
        : m_outbound(side == Side::Ui ? engine->platformMessenger() : engine->uiMessenger(), name, context)
        , m_inbound(side == Side::Ui ? engine->uiMessenger() : engine->platformMessenger(), name, context)
    {
    }

    // The UI module's end of channel name on the running engine.
    static EngineChannel forUi(std::string name, QObject *context) { return {Engine::instance(), Side::Ui, std::move(name), context}; }

    const std::string &name() const { return m_outbound.name(); }

    void invokeMethod(const std::string &method, const Value &argument, MethodChannel::ResultCallback onResult = {}) const
    {
        m_outbound.invokeMethod(method, argument, std::move(onResult));
    }

    void setMethodCallHandler(MethodChannel::CallHandler handler) const { m_inbound.setMethodCallHandler(std::move(handler)); }

private:
    MethodChannel m_outbound;
    MethodChannel m_inbound;
};

} // namespace engine
