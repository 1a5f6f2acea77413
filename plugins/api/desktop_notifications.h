#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// Desktop notifications (org.freedesktop.Notifications on Linux). The plug-in shows one
// notification at a time: each new one replaces the one it showed before. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "notifications";
    static DesktopNotifications *get() { return lookup<DesktopNotifications>(); }

    using QObject::QObject;

    // Shows summary and body (plain text) with an optional picture. Returns at once; a
    // failure of the desktop's service is written to the diagnostic output by the plug-in.
    virtual Status show(const QString &summary, const QString &body, const QImage &picture) = 0;
};

} // namespace plugins
