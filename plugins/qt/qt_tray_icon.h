#pragma once

#include <memory>

#include <QPointer>
#include <QRect>

#include "plugins/api/tray_icon.h"

class QMenu;
class QSystemTrayIcon;
class QWindow;

namespace engine {
class PluginRegistrar;
}

namespace plugins {

// The notification-area icon on QSystemTrayIcon (needs a QApplication). Where the desktop
// has no notification area yet, the icon appears when one does.
class QtTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(engine::PluginRegistrar *registrar, QObject *parent = nullptr);
    ~QtTrayIcon() override;

    Status initAppWindow() override;
    Status create(const QString &title, const QString &iconPath, const QString &toolTip) override;
    // The tooltip is plain text (a song's artist and title, as the station sends them).
    Status setToolTip(const QString &toolTip) override;
    // The plain text last given.
    QString toolTip() const override;
    // What the icon itself holds: the plain text, or where Qt would read that as markup, the
    // same text escaped into markup that shows it as written.
    QString shownToolTip() const;

    // Plain text in the form a QSystemTrayIcon shows literally.
    static QString literalToolTip(const QString &text);
    Status setContextMenu(const QList<MenuItem> &items) override;
    Status popUpContextMenu() override;
    Status showAppWindow() override;
    Status destroy() override;
    bool isAvailable() const override;
    // Where the icon is on the screen; empty while it is not shown in a notification area.
    QRect geometry() const;

    // Where a relative icon path is looked for.
    static QString resolveIconPath(const QString &iconPath, const QString &assetDir);

protected:
    // The wheel over the icon: QSystemTrayIcon has no signal for it, but on an XEmbed
    // notification area Qt hands the icon's wheel events to the QSystemTrayIcon object.
    // (Qt's StatusNotifierItem path drops the desktop's Scroll call, so there is none there.)
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow *window() const;

    QPointer<engine::PluginRegistrar> m_registrar;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QString m_title; // the title given to create(): the icon's own name
    QString m_toolTip; // as given, plain text
    bool m_appWindowReady = false;
};

} // namespace plugins
