#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QEvent;
class QQmlEngine;
class QQuickWindow;

namespace engine {

class Engine;
class Messenger;

// What a platform plug-in gets from the engine when the host registers it: the window the
// view lives in, the engine's messenger and QML engine, the asset folder, a place to publish
// the plug-in object that app code looks up by registration name, and a hook that sees every
// event of the top-level window before the host does.
//
// Thread rules: main thread only. A registrar lives as long as its engine.
class PluginRegistrar : public QObject {
    Q_OBJECT
public:
    // Returns true when the event is consumed: neither later filters nor the host see it.
    using WindowEventFilter = std::function<bool(QEvent *event)>;

    PluginRegistrar(Engine *engine, QString name);

    const QString &name() const { return m_name; }
    Engine *engine() const { return m_engine; }
    // The host end's messenger: a plug-in that speaks over a channel installs its handler here.
    Messenger *messenger() const;
    QQmlEngine *qmlEngine() const;
    // The top-level window that shows the engine's view; null until the view is placed.
    QQuickWindow *window() const;
    // The data folder of the project; relative asset paths are resolved against it.
    QString assetDir() const;

    // Makes plugin the object that Engine::plugin(name()) hands out. The engine takes
    // ownership and deletes it when it shuts down, after the UI module's objects are gone.
    void publish(QObject *plugin);

    void addWindowEventFilter(WindowEventFilter filter);

signals:
    // The view was placed into a window (or taken out of one: null).
    void windowChanged(QQuickWindow *window);

private:
    Engine *m_engine;
    QString m_name;
};

} // namespace engine
