#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QPointer>

#include "codec.h"
#include "messenger.h"

namespace engine {

// A named channel that speaks the standard method codec over a Messenger.
//
// Thread rules: a channel object belongs to the thread of its context; call it from there.
// Replies to invokeMethod and calls to the handler run on the context's thread.
class MethodChannel {
public:
    // Answers one incoming call exactly once; later answers are ignored. Copies share the answer.
    class Result {
    public:
        explicit Result(Messenger::Reply reply, std::string channel = {}, std::string method = {});
        void success(const Value &value = {}) const;
        void error(const std::string &code, const std::string &message, const Value &details = {}) const;
        void notImplemented() const;
        bool answered() const { return m_reply.answered(); }

    private:
        Messenger::Reply m_reply;
        std::string m_channel;
        std::string m_method;
    };

    using CallHandler = std::function<void(const MethodCall &call, const Result &result)>;
    using ResultCallback = std::function<void(const MethodReply &reply)>;

    MethodChannel(Messenger *messenger, std::string name, QObject *context);

    const std::string &name() const { return m_name; }

    // Sends a call; onResult (optional) gets success, error or not implemented. A reply that
    // cannot be decoded arrives as the error "decode-error".
    void invokeMethod(const std::string &method, const Value &argument, ResultCallback onResult = {}) const;

    // Installs the handler for incoming calls; an empty handler removes it, after which every
    // call is answered "not implemented". Calls whose bytes are not a method call never reach
    // the handler and are answered "not implemented".
    void setMethodCallHandler(CallHandler handler) const;

private:
    QPointer<Messenger> m_messenger;
    std::string m_name;
    QPointer<QObject> m_context;
};

// Writes one JSON line per channel message to standard error when KESTRUNE_TRACE_CHANNELS=1.
// direction is "call" or "reply".
namespace ChannelTrace {
bool enabled();
void write(const char *direction, const std::string &channel, const std::string &method, const Value &payload);
} // namespace ChannelTrace

} // namespace engine
