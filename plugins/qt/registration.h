#pragma once

// The registration entry points of the six platform plug-ins, one per plug-in. Each takes
// the registrar the engine hands out under the plug-in's registration name and publishes the
// Qt implementation there; a null registrar (no engine running) registers nothing.

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerConnectivityPlugin(engine::PluginRegistrar *registrar);
void registerScreenPlugin(engine::PluginRegistrar *registrar);
void registerTrayIconPlugin(engine::PluginRegistrar *registrar);
void registerUrlLauncherPlugin(engine::PluginRegistrar *registrar);
void registerWebViewPlugin(engine::PluginRegistrar *registrar);
void registerWindowManagerPlugin(engine::PluginRegistrar *registrar);

} // namespace plugins
