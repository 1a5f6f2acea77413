#include "top_level_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QSurfaceFormat>

namespace host {

class TopLevelWindow::NativeWindow : public QQuickWindow {
public:
    explicit NativeWindow(TopLevelWindow *owner)
        : m_owner(owner)
    {
    }

    void release() { m_owner = nullptr; }
    bool processByQt(QEvent *event) { return QQuickWindow::event(event); }

protected:
    bool event(QEvent *event) override { return m_owner ? m_owner->HandleMessage(event) : QQuickWindow::event(event); }

private:
    TopLevelWindow *m_owner;
};

TopLevelWindow::TopLevelWindow() = default;

TopLevelWindow::~TopLevelWindow()
{
    // Only the native window is left to go here; a derived class releases its own state in
    // its destructor, since OnDestroy no longer reaches it at this point.
    if (m_window) {
        m_window->release();
        delete m_window.data();
    }
}

bool TopLevelWindow::Create(const QString &title, const QPoint &origin, const QSize &size)
{
    Destroy();
    m_window = new NativeWindow(this);
    // With an alpha channel from the start: the UI may ask for a see-through background later,
    // and a native window cannot change its visual once created (on X11 a surface with alpha
    // on a window without it shows nothing but black).
    QSurfaceFormat format = m_window->requestedFormat();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setTitle(title);
    m_window->resize(size);
    m_window->setFramePosition(origin);
    m_window->create();
    if (!m_window->handle())
        return false;
    return OnCreate();
}

bool TopLevelWindow::Show()
{
    if (!m_window)
        return false;
    const bool wasVisible = m_window->isVisible();
    m_window->showNormal();
    return wasVisible;
}

void TopLevelWindow::Destroy()
{
    OnDestroy();
    if (m_window) {
        NativeWindow *w = m_window;
        m_window = nullptr;
        w->release();
        w->hide();
        w->deleteLater();
    }
}

void TopLevelWindow::SetContentItem(QQuickItem *content)
{
    m_content = content;
    if (!m_window || !content)
        return;
    content->setParentItem(m_window->contentItem());
    content->setPosition(QPointF(0, 0));
    content->setSize(ClientArea().size());
    content->forceActiveFocus();
}

QQuickWindow *TopLevelWindow::window() const
{
    return m_window.data();
}

QRect TopLevelWindow::ClientArea() const
{
    return m_window ? QRect(QPoint(0, 0), m_window->size()) : QRect();
}

bool TopLevelWindow::HandleMessage(QEvent *event)
{
    NativeWindow *w = m_window;
    const QEvent::Type type = event->type();
    const bool handled = w->processByQt(event);
    switch (type) {
    case QEvent::Resize:
        if (m_content)
            m_content->setSize(ClientArea().size());
        break;
    case QEvent::FocusIn:
        // The keys go back to the content only when no item holds them: an open dialog lives
        // in the window's overlay, outside the content, and keeps them.
        if (m_content && !m_content->hasActiveFocus()) {
            QQuickItem *focused = w->activeFocusItem();
            if (!focused || focused == w->contentItem())
                m_content->forceActiveFocus();
        }
        break;
    case QEvent::Close:
        if (event->isAccepted())
            QMetaObject::invokeMethod(w, [this, guard = QPointer<NativeWindow>(w)] {
                if (guard && guard == m_window)
                    onNativeWindowDestroyed();
            }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return handled;
}

void TopLevelWindow::onNativeWindowDestroyed()
{
    Destroy();
    if (m_quitWhenClosed)
        QCoreApplication::exit(0);
}

} // namespace host
