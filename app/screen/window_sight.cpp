/*
 * Folds three window conditions into one flag that changes only when their combined answer does.
 * setWindow puts an event filter and signal connections on the window, and they lead to update,
 * which asks isSeen again and emits only on a difference. A destroyed window clears the pointer
 * and takes the same path, so the flag falls back to seen.
 */
#include "app/screen/window_sight.h"

#include <QEvent>

namespace app {

WindowSight::WindowSight(QObject *parent)
    : QObject(parent)
{
}

WindowSight::~WindowSight()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

bool WindowSight::isSeen(const QWindow *window)
{
    return !window
        || (window->isVisible() && window->visibility() != QWindow::Minimized && window->isExposed());
}

void WindowSight::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        // Drops the old window's connections, the destroyed one included: left in place, the end
        // of the old window would clear the pointer to the new one.
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        // Exposure has no signal of its own: it comes as an event, with isExposed() already
        // telling the new state.
        m_window->installEventFilter(this);
        connect(m_window, &QWindow::visibilityChanged, this, &WindowSight::update);
        connect(m_window, &QWindow::visibleChanged, this, &WindowSight::update);
        connect(m_window, &QObject::destroyed, this, [this] {
            m_window = nullptr;
            update();
        });
    }
    emit windowChanged();
    update();
}

bool WindowSight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        update();
    return QObject::eventFilter(watched, event);
}

void WindowSight::update()
{
    const bool seen = isSeen(m_window);
    if (seen == m_seen)
        return;
    m_seen = seen;
    emit seenChanged();
}

} // namespace app
