#pragma once

#include <functional>

#include <QMetaMethod>
#include <QObject>

namespace plugins {

// Receives one signal of an object whose class this library does not link (the web engine's
// view and profile) and hands the signal's raw argument array to a handler: args[1] points at
// the first argument, args[2] at the second, ... The connection is made by index to a method
// this class answers in qt_metacall, as QSignalSpy does; it ends with the receiver.
class MetaSignalReceiver : public QObject {
public:
    using Handler = std::function<void(void **args)>;

    // The sender's first signal called `name`, or an invalid method.
    static QMetaMethod findSignal(const QObject *sender, const char *name)
    {
        const QMetaObject *meta = sender ? sender->metaObject() : nullptr;
        for (int i = 0; meta && i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name)
                return method;
        }
        return {};
    }

    MetaSignalReceiver(QObject *sender, const QMetaMethod &signal, Handler handler, QObject *parent)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
        QMetaObject::connect(sender, signal.methodIndex(), this, QObject::staticMetaObject.methodCount(), Qt::DirectConnection);
    }

    int qt_metacall(QMetaObject::Call call, int id, void **args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0)
            return id;
        if (call == QMetaObject::InvokeMetaMethod) {
            if (id == 0)
                m_handler(args);
            --id;
        }
        return id;
    }

private:
    Handler m_handler;
};

} // namespace plugins
