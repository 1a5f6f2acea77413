/*
 * Subscribes once, in the constructor, to a system bus signal and turns its flag into aboutToSleep
 * or resumed. If that fails, the object lives on without emitting either, and a log line tells of
 * it.
 */
#include "qt_sleep_monitor.h"

#include <QDBusConnection>
#include <QLoggingCategory>

#include "engine/plugin_registrar.h"
#include "registration_desktop.h"

Q_LOGGING_CATEGORY(lcSleep, "kestrune.sleep")

namespace plugins {

QtSleepMonitor::QtSleepMonitor(QObject *parent)
    : SleepMonitor(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // The slot is matched by its text at run time, so its name and bool parameter must stay in
    // step with the declaration.
    if (!bus.isConnected()
        || !bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                        SLOT(onPrepareForSleep(bool))))
        qCInfo(lcSleep) << "no system bus: waking from sleep is not noticed";
}

void QtSleepMonitor::onPrepareForSleep(bool start)
{
    if (start)
        emit aboutToSleep();
    else
        emit resumed();
}

void registerSleepMonitorPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtSleepMonitor);
}

} // namespace plugins
