#pragma once

// Registration entry points of the desktop-integration plug-ins (media controls, desktop
// notifications, sleep and wake), registered after the six platform plug-ins. Same rules as
// registration.h: a null registrar registers nothing.

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerMediaControlsPlugin(engine::PluginRegistrar *registrar);
void registerDesktopNotificationsPlugin(engine::PluginRegistrar *registrar);
void registerSleepMonitorPlugin(engine::PluginRegistrar *registrar);

} // namespace plugins
