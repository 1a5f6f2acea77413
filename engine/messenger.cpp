/*
 * Carries byte messages between threads by queueing closures on the event loop of the receiving
 * context. send copies the channel's binding under the lock and queues the handler with a Reply;
 * answering that Reply goes through deliverReply, which queues the sender's callback in turn.
 * Handlers and callbacks therefore run with no lock held and may call back into the messenger.
 * Queued closures check the shared m_alive flag when they run, so shutdown also silences what is
 * already waiting.
 */
#include "messenger.h"

#include <QMetaObject>

namespace engine {

struct Messenger::Reply::State {
    std::atomic<bool> answered{false};
    std::function<void(Bytes)> deliver;
};

void Messenger::Reply::operator()(Bytes reply) const
{
    // exchange sets the flag and returns its old value in one step, so of two racing answers just
    // one gets through.
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->deliver)
        m_state->deliver(std::move(reply));
}

bool Messenger::Reply::answered() const
{
    return m_state && m_state->answered.load();
}

Messenger::Messenger(QObject *parent)
    : QObject(parent)
    , m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

Messenger::~Messenger()
{
    shutdown();
}

void Messenger::setMessageHandler(const std::string &channel, QObject *context, Handler handler)
{
    std::lock_guard guard(m_lock);
    if (!handler || !context) {
        m_handlers.erase(channel);
        return;
    }
    m_handlers[channel] = Binding{context, std::make_shared<Handler>(std::move(handler))};
}

void Messenger::send(const std::string &channel, Bytes message, QObject *replyContext, ReplyCallback onReply)
{
    if (isShutDown())
        return;
    // A callback without a context has no thread to run on, so it is dropped and the message goes
    // out expecting no reply.
    auto replyFn = onReply && replyContext ? std::make_shared<ReplyCallback>(std::move(onReply)) : nullptr;
    QPointer<QObject> replyTarget(replyContext);

    Binding binding;
    {
        std::lock_guard guard(m_lock);
        auto it = m_handlers.find(channel);
        if (it != m_handlers.end())
            binding = it->second;
    }

    // Also true once the handler's context is destroyed, as its QPointer is then null.
    if (!binding.context) {
        if (replyFn)
            deliverReply(replyTarget, replyFn, {});
        return;
    }

    Reply reply;
    reply.m_state = std::make_shared<Reply::State>();
    if (replyFn) {
        auto alive = m_alive;
        reply.m_state->deliver = [this, alive, replyTarget, replyFn](Bytes bytes) {
            if (alive->load(std::memory_order_acquire))
                deliverReply(replyTarget, replyFn, std::move(bytes));
        };
    }

    auto alive = m_alive;
    // Shared ownership keeps a queued handler alive after setMessageHandler replaces or removes
    // it.
    auto handler = binding.handler;
    auto payload = std::make_shared<Bytes>(std::move(message));
    QMetaObject::invokeMethod(
        binding.context.data(),
        [alive, handler, payload, reply]() {
            if (!alive->load(std::memory_order_acquire))
                return;
            (*handler)(*payload, reply);
        },
        Qt::QueuedConnection);
}

void Messenger::deliverReply(QObject *replyContext, std::shared_ptr<ReplyCallback> onReply, Bytes reply)
{
    if (!replyContext || !onReply)
        return;
    auto alive = m_alive;
    auto payload = std::make_shared<Bytes>(std::move(reply));
    QMetaObject::invokeMethod(
        replyContext,
        [alive, onReply, payload]() {
            if (alive->load(std::memory_order_acquire))
                (*onReply)(*payload);
        },
        Qt::QueuedConnection);
}

void Messenger::shutdown()
{
    m_shutDown.store(true, std::memory_order_release);
    m_alive->store(false, std::memory_order_release);
    std::lock_guard guard(m_lock);
    m_handlers.clear();
}

} // namespace engine
