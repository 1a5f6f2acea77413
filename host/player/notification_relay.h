#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

namespace player {

// Carries notifications from the audio library's event thread to the player thread, which
// sends them through the outbound player channel.
//
// The library thread only posts (a queued call to the player context) and returns at once;
// the send happens on the player thread, in the order of posting. A notification is dropped
// when no player context is attached (none yet, or it was destroyed) and, on the player
// thread, when the messenger has been shut down.
//
// Thread rules: attach() on the thread that sets the player up (the host's main thread);
// post() from any thread, including sync callbacks. The messenger must stay alive while the
// player thread can still run posted notifications, i.e. until that thread has finished.
class NotificationRelay {
public:
    NotificationRelay() = default;
    ~NotificationRelay();
    NotificationRelay(const NotificationRelay &) = delete;
    NotificationRelay &operator=(const NotificationRelay &) = delete;

    // From now on notifications go to context's thread and out through channel on messenger;
    // replaces any earlier attachment.
    void attach(QObject *context, engine::Messenger *messenger, std::shared_ptr<const engine::MethodChannel> channel);

    // Queues the notification method(argument) for the player thread. Never waits for it.
    // With stillWanted, the player thread sends it only when stillWanted() is true there, so a
    // notification can be checked against state that only the player thread may read.
    void post(std::string method, engine::Value argument, std::function<bool()> stillWanted = {});

private:
    void forgetContext(QObject *context);

    std::mutex m_lock; // guards every member below; held only for the post itself
    QObject *m_context = nullptr;
    QPointer<engine::Messenger> m_messenger;
    std::shared_ptr<const engine::MethodChannel> m_channel;
    QMetaObject::Connection m_contextDestroyed;
};

} // namespace player
