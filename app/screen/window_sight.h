#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace app {

// Whether anybody can see a window: it is shown, not minimised, and exposed (the window
// system stops exposing a window that is fully covered, where it can tell). Views bind to it
// what steps or loads on its own (the billboard's carousel and fades, the album art), so a
// window nobody looks at decodes and animates nothing, and picks up where it was once seen.
//
// Without a window (an item not yet in a scene) it counts as seen: nothing waits for one.
//
// Thread rules: UI thread only.
class WindowSight : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool seen READ seen NOTIFY seenChanged)

public:
    explicit WindowSight(QObject *parent = nullptr);
    ~WindowSight() override;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    bool seen() const { return m_seen; }

    // The rule itself, for a window as it stands now.
    static bool isSeen(const QWindow *window);

signals:
    void windowChanged();
    void seenChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QWindow> m_window;
    bool m_seen = true;
};

} // namespace app
