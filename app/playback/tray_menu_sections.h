#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "plugins/api/tray_icon.h"

namespace app {

// The notification-area icon's menu, made of sections that several controls own (recording,
// the sleep timer): each sets its own, and the menu shows them in a fixed order with a
// separator between those that have items.
//
// One per tray icon, a child of it, so it lives and goes with the icon.
//
// Thread rules: UI thread only.
class TrayMenuSections : public QObject {
    Q_OBJECT

public:
    // The order in the menu.
    enum Section { Recording = 0, Sleep = 1 };

    // The sections of tray's menu; nullptr without a tray.
    static TrayMenuSections *of(plugins::TrayIcon *tray);

    void setSection(Section section, const QList<plugins::TrayIcon::MenuItem> &items);

private:
    explicit TrayMenuSections(plugins::TrayIcon *tray);

    QPointer<plugins::TrayIcon> m_tray;
    QMap<int, QList<plugins::TrayIcon::MenuItem>> m_sections;
};

} // namespace app
