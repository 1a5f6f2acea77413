#include "notification_relay.h"

#include <utility>

namespace player {

NotificationRelay::~NotificationRelay()
{
    std::lock_guard guard(m_lock);
    QObject::disconnect(m_contextDestroyed);
}

void NotificationRelay::attach(QObject *context, engine::Messenger *messenger,
                               std::shared_ptr<const engine::MethodChannel> channel)
{
    std::lock_guard guard(m_lock);
    QObject::disconnect(m_contextDestroyed);
    m_context = context;
    m_messenger = messenger;
    m_channel = std::move(channel);
    // destroyed() is emitted by ~QObject before the object's posted events are discarded, and
    // the slot runs right there (direct connection). Taking the lock in it means a post()
    // in flight finishes first, and no later post() can reach the dying object.
    if (context)
        m_contextDestroyed = QObject::connect(context, &QObject::destroyed, [this, context] { forgetContext(context); });
}

void NotificationRelay::forgetContext(QObject *context)
{
    std::lock_guard guard(m_lock);
    if (m_context != context)
        return;
    m_context = nullptr;
    m_channel.reset();
}

void NotificationRelay::post(std::string method, engine::Value argument, std::function<bool()> stillWanted)
{
    std::lock_guard guard(m_lock);
    if (!m_context || !m_channel)
        return;
    // Posting to an object on another thread is thread-safe and does not wait for that thread.
    QMetaObject::invokeMethod(
        m_context,
        [messenger = m_messenger, channel = m_channel, method = std::move(method), argument = std::move(argument),
         stillWanted = std::move(stillWanted)] {
            if (!messenger || messenger->isShutDown())
                return;
            if (stillWanted && !stillWanted())
                return;
            channel->invokeMethod(method, argument);
        },
        Qt::QueuedConnection);
}

} // namespace player
