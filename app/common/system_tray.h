#pragma once

namespace plugins {
class TrayIcon;
} // namespace plugins

namespace app {

// The notification-area icon created at start-up, through which the tooltip is set; null
// before it exists or when no tray plug-in is registered. UI thread only.
plugins::TrayIcon *systemTrayIcon();
// Start-up names the icon once the window is joined to it.
void setSystemTrayIcon(plugins::TrayIcon *tray);

} // namespace app
