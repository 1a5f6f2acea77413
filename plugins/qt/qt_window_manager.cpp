/*
 * Manages one QQuickWindow: operations act on it and return a Status, while its Qt signals and
 * close events become WindowEvent notifications. watch() chooses the window and connects the
 * signals; it runs from the constructor, on windowChanged and from ensureInitialized(). Operations
 * go through usable(), which wants a successful ensureInitialized() and a window that still
 * exists. The queries read m_window directly and so answer before initialisation too. m_states
 * holds the states that changes are compared with, and m_preventClose decides whether a close
 * event goes on.
 */
#include "qt_window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include "engine/plugin_registrar.h"
#include "plugins/api/screen.h"
#include "registration.h"

namespace plugins {

QtWindowManager::QtWindowManager(engine::PluginRegistrar *registrar, QObject *parent)
    : WindowManager(parent)
    , m_registrar(registrar)
{
    if (registrar) {
        connect(registrar, &engine::PluginRegistrar::windowChanged, this, &QtWindowManager::watch);
        // The registrar keeps this filter and may call it after this object is gone; the guard is
        // then null and the event passes through.
        registrar->addWindowEventFilter([guard = QPointer<QtWindowManager>(this)](QEvent *event) {
            return guard && guard->filterWindowEvent(event);
        });
        // The signal only tells of later changes, so a window that exists already is picked up
        // here.
        watch(registrar->window());
    }
}

void QtWindowManager::watch(QQuickWindow *window)
{
    // Without this stop, a repeated call for the same window would connect its signals again and
    // each event would be notified twice.
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (!window)
        return;
    // The starting point for onStatesChanged: a window that is already maximised when picked up
    // gives no Maximize event for that.
    m_states = window->windowStates();
    connect(window, &QWindow::windowStateChanged, this, [this] { onStatesChanged(m_window->windowStates()); });
    connect(window, &QWindow::activeChanged, this, [this] { notify(m_window->isActive() ? WindowEvent::Focus : WindowEvent::Blur); });
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) { notify(visible ? WindowEvent::Show : WindowEvent::Hide); });
    // Width and height have separate signals, so a resize that changes both notifies Resize twice;
    // x and y do the same for Move.
    connect(window, &QWindow::widthChanged, this, [this] { notify(WindowEvent::Resize); });
    connect(window, &QWindow::heightChanged, this, [this] { notify(WindowEvent::Resize); });
    connect(window, &QWindow::xChanged, this, [this] { notify(WindowEvent::Move); });
    connect(window, &QWindow::yChanged, this, [this] { notify(WindowEvent::Move); });
}

void QtWindowManager::onStatesChanged(Qt::WindowStates states)
{
    const Qt::WindowStates before = m_states;
    // Stored before the notifications, so a state change made by a handler is compared with the
    // new states. One change can give several events: from maximised to full screen gives
    // Unmaximize, then EnterFullScreen.
    m_states = states;
    auto entered = [&](Qt::WindowState s) { return (states & s) && !(before & s); };
    auto left = [&](Qt::WindowState s) { return !(states & s) && (before & s); };
    if (entered(Qt::WindowMinimized))
        notify(WindowEvent::Minimize);
    if (left(Qt::WindowMinimized))
        notify(WindowEvent::Restore);
    if (entered(Qt::WindowMaximized))
        notify(WindowEvent::Maximize);
    if (left(Qt::WindowMaximized))
        notify(WindowEvent::Unmaximize);
    if (entered(Qt::WindowFullScreen))
        notify(WindowEvent::EnterFullScreen);
    if (left(Qt::WindowFullScreen))
        notify(WindowEvent::LeaveFullScreen);
}

bool QtWindowManager::filterWindowEvent(QEvent *event)
{
    if (event->type() != QEvent::Close)
        return false;
    notify(WindowEvent::Close);
    // Read after the notification, so a setPreventClose() made while Close is being notified
    // already counts for this close. Returning true keeps the event from going further.
    if (!m_preventClose)
        return false;
    event->ignore();
    return true;
}

// The common precondition of the operations. Writes to status only when it returns null, so
// callers can return their status as it is in either case.
QQuickWindow *QtWindowManager::usable(Status *status) const
{
    if (!m_initialized) {
        *status = Status::failure(QStringLiteral("the window manager is not initialised"));
        return nullptr;
    }
    if (!m_window) {
        *status = Status::failure(QStringLiteral("there is no window"));
        return nullptr;
    }
    return m_window;
}

// Takes the registrar's current window before testing for one. It may be called again after a
// failure, and m_initialized stays set once it has succeeded, even if the window goes away later.
Status QtWindowManager::ensureInitialized()
{
    if (m_registrar)
        watch(m_registrar->window());
    if (!m_window)
        return Status::failure(QStringLiteral("there is no window to manage"));
    m_initialized = true;
    return Status::ok();
}

void QtWindowManager::waitUntilReadyToShow(const WindowOptions &options, std::function<void()> ready)
{
    Status status;
    if (QQuickWindow *w = usable(&status)) {
        if (options.minimumSize)
            w->setMinimumSize(*options.minimumSize);
        if (options.size)
            w->resize(*options.size);
        // After the resize, because center() works from the size the window has by then.
        if (options.center)
            center();
        if (options.backgroundColor)
            setBackgroundColor(*options.backgroundColor);
        if (options.skipTaskbar)
            setSkipTaskbar(*options.skipTaskbar);
        if (options.title)
            w->setTitle(*options.title);
    }
    // Runs from the event loop after this function has returned, also when there was no usable
    // window; it is dropped if this object is destroyed first.
    if (ready)
        QMetaObject::invokeMethod(this, std::move(ready), Qt::QueuedConnection);
}

Status QtWindowManager::setTitle(const QString &title)
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->setTitle(title);
    return status;
}

QString QtWindowManager::title() const
{
    return m_window ? m_window->title() : QString();
}

Status QtWindowManager::setSize(const QSize &size)
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->resize(size);
    return status;
}

// Centres the outer frame in the free area of the display nearest the window's middle. Example: a
// free area of 1920x1040 at (0, 0) and a frame of 800x600 put the frame at (560, 220).
Status QtWindowManager::center()
{
    Status status;
    QQuickWindow *w = usable(&status);
    if (!w)
        return status;
    QRect area;
    const QPoint middle = w->geometry().center();
    if (Screen *screen = Screen::get())
        area = screen->displayNearest(middle).visibleFrame;
    // Used when there is no screen plug-in or it gives an empty area.
    if (area.isEmpty() && w->screen())
        area = w->screen()->availableGeometry();
    if (area.isEmpty())
        return Status::failure(QStringLiteral("there is no display to centre on"));
    const QRect frame = w->frameGeometry();
    const QSize outer = frame.isEmpty() ? w->size() : frame.size();
    w->setFramePosition(QPoint(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2));
    return status;
}

// Includes the window frame, whereas setSize() sets the size inside it, so with decorations the
// two sizes differ.
QRect QtWindowManager::bounds() const
{
    return m_window ? m_window->frameGeometry() : QRect();
}

Status QtWindowManager::setBackgroundColor(const QColor &color)
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->setColor(color);
    return status;
}

Status QtWindowManager::setSkipTaskbar(bool skip)
{
    Status status;
    QQuickWindow *w = usable(&status);
    if (!w)
        return status;
    // Qt has no taskbar flag of its own; a tool window is what desktops leave out of it.
    const Qt::WindowFlags flags = w->flags();
    // The old type bits must go first: Qt::Tool contains the bit of Qt::Window, so adding Window
    // to a tool window would leave it a tool window. Flags outside the type mask are kept.
    const Qt::WindowFlags wanted = skip ? (flags & ~Qt::WindowType_Mask) | Qt::Tool : (flags & ~Qt::WindowType_Mask) | Qt::Window;
    if (wanted != flags)
        w->setFlags(wanted);
    return status;
}

Status QtWindowManager::show()
{
    Status status;
    if (QQuickWindow *w = usable(&status)) {
        if (w->windowStates() & Qt::WindowMinimized)
            w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
        w->show();
    }
    return status;
}

Status QtWindowManager::hide()
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->hide();
    return status;
}

Status QtWindowManager::focus()
{
    Status status;
    if (QQuickWindow *w = usable(&status)) {
        w->raise();
        w->requestActivate();
    }
    return status;
}

Status QtWindowManager::minimize()
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->setWindowStates((w->windowStates() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
    return status;
}

// Leaves the minimised, maximised and full-screen states in one step, so a maximised window also
// returns to its normal size.
Status QtWindowManager::restore()
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->setWindowStates(w->windowStates() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    return status;
}

// Qt sends the window a close event for this, the kind that filterWindowEvent() holds back while
// m_preventClose is set.
Status QtWindowManager::close()
{
    Status status;
    if (QQuickWindow *w = usable(&status))
        w->close();
    return status;
}

Status QtWindowManager::setPreventClose(bool prevent)
{
    Status status;
    if (usable(&status))
        m_preventClose = prevent;
    return status;
}

bool QtWindowManager::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool QtWindowManager::isMinimized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

bool QtWindowManager::isFocused() const
{
    return m_window && m_window->isActive();
}

void registerWindowManagerPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtWindowManager(registrar));
}

} // namespace plugins
