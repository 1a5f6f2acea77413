#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QPointer>

#include "codec.h"

namespace engine {

// Named binary message channels between threads of one process.
//
// Each channel has at most one handler, bound to a context QObject; the handler runs on the
// context's thread. A message is delivered through that thread's event loop, never inline, so
// the sender never waits and messages from one sending thread arrive in send order. The reply
// is handed back the same way to the thread of the sender's reply context.
//
// Thread rules: every member function may be called from any thread. After shutdown() no
// message, reply or not-implemented answer is delivered any more; queued ones are dropped.
// A handler's context that is destroyed takes its queued deliveries with it.
class Messenger : public QObject {
    Q_OBJECT
public:
    // Answers one message: the reply bytes, or empty bytes for "not implemented".
    // Copies share one answer; only the first call counts.
    class Reply {
    public:
        Reply() = default;
        void operator()(Bytes reply) const;
        bool answered() const;

    private:
        friend class Messenger;
        struct State;
        std::shared_ptr<State> m_state;
    };

    using Handler = std::function<void(const Bytes &message, const Reply &reply)>;
    using ReplyCallback = std::function<void(const Bytes &reply)>;

    explicit Messenger(QObject *parent = nullptr);
    ~Messenger() override;

    // Installs (or, with an empty handler, removes) the handler of channel.
    void setMessageHandler(const std::string &channel, QObject *context, Handler handler);

    // Sends message on channel. onReply, when given, runs once on replyContext's thread with
    // the reply bytes (empty: no handler, or the handler did not implement it).
    void send(const std::string &channel, Bytes message, QObject *replyContext = nullptr,
              ReplyCallback onReply = {});

    void shutdown();
    bool isShutDown() const { return m_shutDown.load(std::memory_order_acquire); }

private:
    struct Binding {
        QPointer<QObject> context;
        std::shared_ptr<Handler> handler;
    };

    void deliverReply(QObject *replyContext, std::shared_ptr<ReplyCallback> onReply, Bytes reply);

    std::mutex m_lock; // guards m_handlers
    std::map<std::string, Binding> m_handlers;
    std::atomic<bool> m_shutDown{false};
    // Shared with queued deliveries so a delivery outliving the messenger sees "shut down".
    std::shared_ptr<std::atomic<bool>> m_alive;
};

} // namespace engine
