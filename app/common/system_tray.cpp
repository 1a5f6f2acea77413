/*
 * Holds the program's tray icon in a guarded pointer, which turns null when the icon is destroyed.
 */
#include "app/common/system_tray.h"

#include <QPointer>

#include "plugins/api/tray_icon.h"

namespace app {

namespace {

QPointer<plugins::TrayIcon> g_trayIcon;

} // namespace

plugins::TrayIcon *systemTrayIcon()
{
    return g_trayIcon;
}

void setSystemTrayIcon(plugins::TrayIcon *tray)
{
    g_trayIcon = tray;
}

} // namespace app
