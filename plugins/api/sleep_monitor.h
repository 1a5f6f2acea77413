#pragma once

#include <QObject>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// Tells when the machine goes to sleep and when it wakes again (logind's PrepareForSleep on
// Linux). Without the system's service the signals never come. Main thread only.
class SleepMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "sleep_monitor";
    static SleepMonitor *get() { return lookup<SleepMonitor>(); }

    using QObject::QObject;

signals:
    void aboutToSleep();
    void resumed();
};

} // namespace plugins
