/*
 * Puts the application's icon in the notification area through QSystemTrayIcon and turns clicks,
 * wheel turns and menu choices into the TrayIcon signals. create() must succeed before
 * setToolTip() or popUpContextMenu() can, and initAppWindow() before showAppWindow();
 * setContextMenu() may come before or after create(). The menu is never handed to the
 * QSystemTrayIcon, so it appears only when popUpContextMenu() is called, typically in answer to an
 * iconEvent. The window is fetched from the registrar at each use rather than kept.
 */
#include "qt_tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QWheelEvent>

#include "engine/plugin_registrar.h"
#include "registration.h"

namespace plugins {

QtTrayIcon::QtTrayIcon(engine::PluginRegistrar *registrar, QObject *parent)
    : TrayIcon(parent)
    , m_registrar(registrar)
{
}

// Defined here, where QMenu and QSystemTrayIcon are complete types: the header only
// forward-declares them, and unique_ptr needs the full type to delete them.
QtTrayIcon::~QtTrayIcon() = default;

QWindow *QtTrayIcon::window() const
{
    return m_registrar ? m_registrar->window() : nullptr;
}

QString QtTrayIcon::resolveIconPath(const QString &iconPath, const QString &assetDir)
{
    // Dropping three characters turns "qrc:/img/a.png" into ":/img/a.png", the form that QFileInfo
    // and QIcon can open.
    if (iconPath.startsWith(QLatin1String("qrc:/")))
        return iconPath.mid(3);
    if (iconPath.startsWith(QLatin1String(":/")) || QDir::isAbsolutePath(iconPath))
        return iconPath;
    return QDir(assetDir).filePath(iconPath);
}

Status QtTrayIcon::initAppWindow()
{
    if (!window())
        return Status::failure(QStringLiteral("there is no application window to show"));
    m_appWindowReady = true;
    return Status::ok();
}

Status QtTrayIcon::create(const QString &title, const QString &iconPath, const QString &toolTip)
{
    // Every check comes before any member changes, so a failed call leaves an earlier icon, title
    // and tooltip as they were.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return Status::failure(QStringLiteral("the notification-area icon needs a QApplication"));
    const QString path = resolveIconPath(iconPath, m_registrar ? m_registrar->assetDir() : QString());
    if (!QFileInfo::exists(path))
        return Status::failure(QStringLiteral("the icon file %1 does not exist").arg(path));
    QIcon icon(path);
    // An icon may list no sizes and still be drawable, so it is refused only if rendering it at 32
    // pixels gives nothing either.
    if (icon.availableSizes().isEmpty() && icon.pixmap(32).isNull())
        return Status::failure(QStringLiteral("the icon file %1 could not be read").arg(path));

    // Replacing the old icon deletes it along with its connection and event filter, so both are
    // set up again below.
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    // The title stays with the icon: it names the icon where the desktop shows no tooltip and
    // heads its menu. The application's display name is not the plug-in's to change (on X11
    // it goes into every window title).
    m_title = title;
    m_toolTip = toolTip.isEmpty() ? m_title : toolTip;
    m_icon->setToolTip(literalToolTip(m_toolTip));
    // A menu set before create() got the title of that time; this brings it up to date.
    if (m_menu)
        m_menu->setTitle(m_title);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger: emit iconEvent(QStringLiteral("click")); break;
        case QSystemTrayIcon::Context: emit iconEvent(QStringLiteral("right-click")); break;
        case QSystemTrayIcon::DoubleClick: emit iconEvent(QStringLiteral("double-click")); break;
        case QSystemTrayIcon::MiddleClick: emit iconEvent(QStringLiteral("middle-click")); break;
        case QSystemTrayIcon::Unknown: break;
        }
    });
    m_icon->installEventFilter(this);
    m_icon->show();
    return Status::ok();
}

bool QtTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    // One notch up gives 120. A purely horizontal turn has y = 0: it is consumed but not reported.
    if (watched == m_icon.get() && event->type() == QEvent::Wheel) {
        const int angleDelta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (angleDelta != 0)
            emit wheel(angleDelta);
        event->accept();
        return true;
    }
    return TrayIcon::eventFilter(watched, event);
}

Status QtTrayIcon::setToolTip(const QString &toolTip)
{
    if (!m_icon)
        return Status::failure(QStringLiteral("the notification-area icon has not been created"));
    // Unlike in create(), an empty text stays empty and is not replaced by the title.
    m_toolTip = toolTip;
    m_icon->setToolTip(literalToolTip(toolTip));
    return Status::ok();
}

QString QtTrayIcon::toolTip() const
{
    return m_icon ? m_toolTip : QString();
}

QString QtTrayIcon::shownToolTip() const
{
    return m_icon ? m_icon->toolTip() : QString();
}

QString QtTrayIcon::literalToolTip(const QString &text)
{
    // The tooltip is drawn as rich text whenever its start looks like markup: a title such as
    // "<img src=http://…>" would be fetched from that host and "<b>" drawn bold. Such a text
    // goes in escaped, inside markup of its own; every other text goes in as it is.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

Status QtTrayIcon::setContextMenu(const QList<MenuItem> &items)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return Status::failure(QStringLiteral("the icon's menu needs a QApplication"));
    // The new menu replaces the old one whole, and its entries and their connections go with it.
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(m_title);
    for (const MenuItem &item : items) {
        if (item.label.isEmpty()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label);
        action->setEnabled(item.enabled);
        // The key is captured by value because item refers to the caller's list, which may be gone
        // when the entry is chosen.
        connect(action, &QAction::triggered, this, [this, key = item.key] { emit menuItemTriggered(key); });
    }
    return Status::ok();
}

Status QtTrayIcon::popUpContextMenu()
{
    if (!m_icon)
        return Status::failure(QStringLiteral("the notification-area icon has not been created"));
    // An empty menu would pop up as a bare frame; with no entries there is nothing to show.
    if (!m_menu || m_menu->actions().isEmpty())
        return Status::ok();
    m_menu->popup(QCursor::pos());
    return Status::ok();
}

Status QtTrayIcon::showAppWindow()
{
    QWindow *w = window();
    if (!w || !m_appWindowReady)
        return Status::failure(QStringLiteral("the application window was not prepared (initAppWindow)"));
    // Clears just the minimised bit, so a window that is both maximised and minimised comes back
    // maximised.
    if (w->windowStates() & Qt::WindowMinimized)
        w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->requestActivate();
    return Status::ok();
}

Status QtTrayIcon::destroy()
{
    // Succeeds even when nothing was created. The title and the initAppWindow() state survive, but
    // the menu must be set again after the next create().
    m_menu.reset();
    m_icon.reset();
    return Status::ok();
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect QtTrayIcon::geometry() const
{
    return m_icon ? m_icon->geometry() : QRect();
}

void registerTrayIconPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtTrayIcon(registrar));
}

} // namespace plugins
