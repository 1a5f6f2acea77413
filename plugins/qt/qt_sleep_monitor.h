#pragma once

#include "plugins/api/sleep_monitor.h"

namespace plugins {

// logind's PrepareForSleep on the system bus: true before the machine sleeps, false once it
// has woken. Without a system bus or logind nothing is reported.
class QtSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    explicit QtSleepMonitor(QObject *parent = nullptr);

private slots:
    void onPrepareForSleep(bool start);
};

} // namespace plugins
