#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// Options applied by WindowManager::waitUntilReadyToShow, each only when set.
struct WindowOptions {
    std::optional<QSize> size;        // logical pixels, the content area
    std::optional<QSize> minimumSize;
    bool center = false;              // centred on the display the window is on
    std::optional<QColor> backgroundColor;
    std::optional<bool> skipTaskbar;  // false: shown in the taskbar
    std::optional<QString> title;
};

class WindowManager;

enum class WindowEvent {
    Focus, Blur, Minimize, Restore, Maximize, Unmaximize, EnterFullScreen, LeaveFullScreen,
    Resize, Move, Show, Hide, Close
};

// Receives the window's events; add it with WindowManager::addListener.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowEvent(WindowEvent event) = 0;
};

// The application window: size, place, title, visibility, focus, closing, and its events.
// Main thread only. Every operation except ensureInitialized fails until that has succeeded.
class WindowManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "window_manager";
    static WindowManager *get() { return lookup<WindowManager>(); }

    using QObject::QObject;
    ~WindowManager() override = default;

    virtual Status ensureInitialized() = 0;
    // Applies options, then runs ready later on the main thread once the window can be shown.
    virtual void waitUntilReadyToShow(const WindowOptions &options, std::function<void()> ready) = 0;

    virtual Status setTitle(const QString &title) = 0;
    virtual QString title() const = 0;
    virtual Status setSize(const QSize &size) = 0;
    virtual Status center() = 0;
    // The outer rectangle, frame included, in logical pixels.
    virtual QRect bounds() const = 0;
    virtual Status setBackgroundColor(const QColor &color) = 0;
    virtual Status setSkipTaskbar(bool skip) = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status focus() = 0;
    virtual Status minimize() = 0;
    virtual Status restore() = 0;
    // Asks the window to close, as its close button does; the host then ends the program
    // unless preventClose is set, in which case only the Close event is reported.
    virtual Status close() = 0;
    virtual Status setPreventClose(bool prevent) = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFocused() const = 0;

    // Listeners are not owned; remove one before it is destroyed.
    void addListener(WindowListener *listener);
    void removeListener(WindowListener *listener);

signals:
    void windowEvent(int event); // a WindowEvent, as int for queued connections and QML

protected:
    // Tells listeners and the signal, in that order. A listener may remove itself.
    void notify(WindowEvent event);

private:
    std::vector<WindowListener *> m_listeners;
};

const char *windowEventName(WindowEvent event);

} // namespace plugins
