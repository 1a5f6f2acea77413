#pragma once

#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSize>
#include <QString>

class QEvent;
class QQuickItem;

namespace host {

// The host's top-level window: created hidden at a position and size in logical pixels (Qt
// scales them for the display), keeps one content item (the engine's view) at the size of
// its content area and focused, and turns closing into the end of the event loop when asked.
// It knows nothing of the engine; EngineWindow fills in the hooks.
//
// Every event of the native window passes through HandleMessage, so a subclass sees it first.
// A close that is accepted destroys the native window; the destruction (OnDestroy, quit) runs
// on the next event-loop turn, never inside the event, because the close may have been asked
// for from code that the destruction deletes (a QML handler).
//
// Thread rules: main thread only.
class TopLevelWindow {
public:
    TopLevelWindow();
    virtual ~TopLevelWindow();

    TopLevelWindow(const TopLevelWindow &) = delete;
    TopLevelWindow &operator=(const TopLevelWindow &) = delete;

    // Destroys any window this object still has, then creates a new one, hidden, and runs
    // OnCreate. True when both succeeded.
    bool Create(const QString &title, const QPoint &origin, const QSize &size);
    // Shows the window in its normal state; true when it was visible before.
    bool Show();
    // Runs OnDestroy, then destroys the native window if there still is one.
    void Destroy();
    void SetContentItem(QQuickItem *content);
    // The content area, in logical pixels, with its origin at (0, 0).
    QRect ClientArea() const;
    void SetQuitWhenClosed(bool quitWhenClosed) { m_quitWhenClosed = quitWhenClosed; }

    QQuickWindow *window() const;

protected:
    // Returns whether the event was handled; the base class lets Qt process it, then keeps
    // the content item in shape and handles the window's destruction.
    virtual bool HandleMessage(QEvent *event);
    virtual bool OnCreate() { return true; }
    virtual void OnDestroy() {}

private:
    class NativeWindow;
    friend class NativeWindow;

    void onNativeWindowDestroyed();

    bool m_quitWhenClosed = false;
    QPointer<NativeWindow> m_window;
    QPointer<QQuickItem> m_content;
};

} // namespace host
