/*
 * Declares a window manager whose operations report a Status and whose queries return plain
 * values. It follows the registrar's window as that changes, and turns the window's signals and
 * close events into notifications. Operations need ensureInitialized() to have succeeded first;
 * the queries do not.
 */
#pragma once

#include <QPointer>

#include "plugins/api/window_manager.h"

class QQuickWindow;

namespace engine {
class PluginRegistrar;
}

namespace plugins {

// The window manager on the QQuickWindow that shows the engine's view. Centring asks the
// screen plug-in for the display's free area, so it lands where panels leave room.
class QtWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(engine::PluginRegistrar *registrar, QObject *parent = nullptr);

    Status ensureInitialized() override;
    void waitUntilReadyToShow(const WindowOptions &options, std::function<void()> ready) override;
    Status setTitle(const QString &title) override;
    QString title() const override;
    Status setSize(const QSize &size) override;
    Status center() override;
    QRect bounds() const override;
    Status setBackgroundColor(const QColor &color) override;
    Status setSkipTaskbar(bool skip) override;
    Status show() override;
    Status hide() override;
    Status focus() override;
    Status minimize() override;
    Status restore() override;
    Status close() override;
    Status setPreventClose(bool prevent) override;
    bool isVisible() const override;
    bool isMinimized() const override;
    bool isFocused() const override;

private:
    // Null when not initialised or without a window, with the reason in status.
    QQuickWindow *usable(Status *status) const;
    void watch(QQuickWindow *window);
    void onStatesChanged(Qt::WindowStates states);
    // True stops the event; only a close event can be stopped.
    bool filterWindowEvent(class QEvent *event);

    QPointer<engine::PluginRegistrar> m_registrar;
    // Not owned; becomes null by itself when the window is destroyed.
    QPointer<QQuickWindow> m_window;
    bool m_initialized = false;
    bool m_preventClose = false;
    // The states last seen, from which onStatesChanged() tells what was entered or left.
    Qt::WindowStates m_states = Qt::WindowNoState;
};

} // namespace plugins
