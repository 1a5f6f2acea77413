/*
 * Gives a plug-in its view of the Engine: getters read the engine's current state on each call,
 * while publish and addWindowEventFilter write into lists the engine holds.
 */
#include "plugin_registrar.h"

#include <QQuickItem>

#include "engine.h"

namespace engine {

PluginRegistrar::PluginRegistrar(Engine *engine, QString name)
    : m_engine(engine)
    , m_name(std::move(name))
{
}

Messenger *PluginRegistrar::messenger() const
{
    return m_engine->platformMessenger();
}

QQmlEngine *PluginRegistrar::qmlEngine() const
{
    return m_engine->qmlEngine();
}

QQuickWindow *PluginRegistrar::window() const
{
    return m_engine->view() ? m_engine->view()->window() : nullptr;
}

QString PluginRegistrar::assetDir() const
{
    return m_engine->project().dataDir;
}

void PluginRegistrar::publish(QObject *plugin)
{
    if (!plugin)
        return;
    // One object per registration name: a second publish replaces the entry in place and deletes
    // the old object.
    for (auto &[name, object] : m_engine->m_plugins) {
        if (name == m_name) {
            // Publishing the same object again must not delete it, or the entry would dangle.
            if (object != plugin)
                delete object;
            object = plugin;
            return;
        }
    }
    m_engine->m_plugins.emplace_back(m_name, plugin);
}

void PluginRegistrar::addWindowEventFilter(WindowEventFilter filter)
{
    if (filter)
        m_engine->m_windowEventFilters.push_back(std::move(filter));
}

} // namespace engine
