#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// The icon in the notification area, its tooltip and its pop-up menu.
//
// Icon events are named as the app reacts to them: "click", "right-click", "double-click",
// "middle-click". The mouse wheel over the icon comes as wheel(), with Qt's angle delta
// (eighths of a degree, 120 a notch, positive away from the listener). Main thread only.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "tray";
    static TrayIcon *get() { return lookup<TrayIcon>(); }

    struct MenuItem {
        QString key;   // reported by menuItemTriggered
        QString label; // empty label: a separator
        bool enabled = true;
    };

    using QObject::QObject;

    // Prepares showAppWindow(): the window it brings back is the one the engine's view is in.
    virtual Status initAppWindow() = 0;
    // Shows the icon. iconPath: an absolute file, a resource (":/…" or "qrc:/…"), or a path
    // relative to the data folder beside the executable. A second call replaces the first.
    // toolTip: plain text, shown as written (never read as markup); empty shows the title.
    virtual Status create(const QString &title, const QString &iconPath, const QString &toolTip) = 0;
    virtual Status setToolTip(const QString &toolTip) = 0;
    virtual QString toolTip() const = 0;
    virtual Status setContextMenu(const QList<MenuItem> &items) = 0;
    // Pops the menu up at the pointer. A menu without entries shows nothing.
    virtual Status popUpContextMenu() = 0;
    // Shows, raises and activates the application window (also from minimised or hidden).
    virtual Status showAppWindow() = 0;
    virtual Status destroy() = 0;
    // Whether the desktop has a notification area right now.
    virtual bool isAvailable() const = 0;

signals:
    void iconEvent(const QString &eventName);
    void menuItemTriggered(const QString &key);
    void wheel(int angleDelta);
};

} // namespace plugins
