/*
 * Finds or creates the section holder of a tray icon and rebuilds the icon's whole menu whenever
 * one section is replaced.
 */
#include "app/playback/tray_menu_sections.h"

namespace app {

TrayMenuSections *TrayMenuSections::of(plugins::TrayIcon *tray)
{
    if (!tray)
        return nullptr;
    if (auto *existing = tray->findChild<TrayMenuSections *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // Parenting to the tray is what lets the next call find this object.
    return new TrayMenuSections(tray);
}

TrayMenuSections::TrayMenuSections(plugins::TrayIcon *tray)
    : QObject(tray)
    , m_tray(tray)
{
}

void TrayMenuSections::setSection(Section section, const QList<plugins::TrayIcon::MenuItem> &items)
{
    m_sections[section] = items;
    if (!m_tray)
        return;
    QList<plugins::TrayIcon::MenuItem> menu;
    // QMap iterates in key order, so Recording precedes Sleep whichever was set first.
    for (const auto &part : std::as_const(m_sections)) {
        if (part.isEmpty())
            continue;
        if (!menu.isEmpty())
            menu.append({QString(), QString(), true}); // a separator
        menu.append(part);
    }
    m_tray->setContextMenu(menu);
}

} // namespace app
