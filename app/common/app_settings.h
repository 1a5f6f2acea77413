#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

// The listener's switches of the Settings dialog, kept in the preference store under
// `reconnect` and `songNotifications`; both are off until the listener turns them on. Every
// instance reads the store anew, so the dialog and the code that acts on a switch agree
// without being wired together. UI thread only.
class AppSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reconnect READ reconnect WRITE setReconnect NOTIFY reconnectChanged)
    Q_PROPERTY(bool songNotifications READ songNotifications WRITE setSongNotifications NOTIFY songNotificationsChanged)

public:
    using QObject::QObject;

    // Try again with growing pauses when a playing stream ends because the server or the
    // network went away, and after the machine wakes from sleep.
    static bool reconnectEnabled();
    // A desktop notification with each new song while the window is hidden or not focused.
    static bool songNotificationsEnabled();

    bool reconnect() const { return reconnectEnabled(); }
    void setReconnect(bool on);
    bool songNotifications() const { return songNotificationsEnabled(); }
    void setSongNotifications(bool on);

signals:
    void reconnectChanged();
    void songNotificationsChanged();
};

} // namespace app
