/*
 * Turns method calls and their answers into bytes and back on top of Messenger. invokeMethod
 * encodes a call and wraps the caller's callback in a decoder; setMethodCallHandler wraps the
 * handler in the reverse step and gives it a Result, which encodes the one answer. Calls are
 * traced as they are sent and answers as they are given through a Result, so both appear on the
 * side that produces them.
 */
#include "method_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace ChannelTrace {

bool enabled()
{
    // Set on the first call and kept for the process's life, so later changes to the environment
    // have no effect. Just the exact text 1 turns tracing on.
    static const bool on = [] {
        const char *v = std::getenv("KESTRUNE_TRACE_CHANNELS");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

void write(const char *direction, const std::string &channel, const std::string &method, const Value &payload)
{
    if (!enabled())
        return;
    // Map keeps insertion order, so a line reads like
    // {"dir":"call","channel":"velmora.radio/player","method":"isPlaying","argument":null}.
    // Newlines inside strings are escaped, which keeps one message on one line.
    Map line{{"dir", direction}, {"channel", channel}, {"method", method}, {"argument", payload}};
    const std::string text = Value(std::move(line)).debugString() + "\n";
    // One write call per line keeps lines from different threads whole.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace ChannelTrace

namespace {

Value traceValueOf(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::Success: return Map{{"success", reply.value}};
    case MethodReply::Kind::Error:
        return Map{{"error", reply.errorCode}, {"message", reply.errorMessage}, {"details", reply.errorDetails}};
    case MethodReply::Kind::NotImplemented: break;
    }
    return Map{{"notImplemented", true}};
}

} // namespace

MethodChannel::Result::Result(Messenger::Reply reply, std::string channel, std::string method)
    : m_reply(std::move(reply))
    , m_channel(std::move(channel))
    , m_method(std::move(method))
{
}

void MethodChannel::Result::success(const Value &value) const
{
    // Checked before tracing, so that a late answer, which the messenger would ignore, leaves no
    // trace line either.
    if (m_reply.answered())
        return;
    ChannelTrace::write("reply", m_channel, m_method, traceValueOf(MethodReply::success(value)));
    m_reply(MethodCodec::encodeSuccess(value));
}

void MethodChannel::Result::error(const std::string &code, const std::string &message, const Value &details) const
{
    if (m_reply.answered())
        return;
    ChannelTrace::write("reply", m_channel, m_method, traceValueOf(MethodReply::error(code, message, details)));
    m_reply(MethodCodec::encodeError(code, message, details));
}

void MethodChannel::Result::notImplemented() const
{
    if (m_reply.answered())
        return;
    ChannelTrace::write("reply", m_channel, m_method, traceValueOf(MethodReply::notImplemented()));
    // Empty bytes are the wire form of "not implemented", the same answer send gives for a channel
    // without a handler.
    m_reply({});
}

MethodChannel::MethodChannel(Messenger *messenger, std::string name, QObject *context)
    : m_messenger(messenger)
    , m_name(std::move(name))
    , m_context(context)
{
}

void MethodChannel::invokeMethod(const std::string &method, const Value &argument, ResultCallback onResult) const
{
    if (!m_messenger)
        return;
    ChannelTrace::write("call", m_name, method, argument);
    Messenger::ReplyCallback replyFn;
    if (onResult) {
        replyFn = [onResult = std::move(onResult)](const Bytes &bytes) {
            auto reply = MethodCodec::decodeReply(bytes);
            onResult(reply ? *reply : MethodReply::error("decode-error", "The reply is not a valid method reply"));
        };
    }
    // The context decides where onResult runs; if it is already destroyed, the call is still sent
    // but its reply is dropped.
    m_messenger->send(m_name, MethodCodec::encodeMethodCall({method, argument}), m_context.data(), std::move(replyFn));
}

void MethodChannel::setMethodCallHandler(CallHandler handler) const
{
    if (!m_messenger)
        return;
    if (!handler) {
        m_messenger->setMessageHandler(m_name, nullptr, {});
        return;
    }
    // The closure owns copies of the name and handler, so it stays valid after this channel object
    // is gone.
    m_messenger->setMessageHandler(
        m_name, m_context.data(),
        [name = m_name, handler = std::move(handler)](const Bytes &message, const Messenger::Reply &reply) {
            auto call = MethodCodec::decodeMethodCall(message);
            if (!call) {
                // Without a decoded call there is no method name to build a Result from, so this
                // answers directly and is not traced.
                reply({});
                return;
            }
            handler(*call, Result(reply, name, call->method));
        });
}

} // namespace engine
