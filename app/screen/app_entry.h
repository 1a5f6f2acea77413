#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "plugins/api/window_manager.h"

namespace app {

// `main` of the UI module: prepares the window through the window-management plug-in (900 by
// 700, centred, transparent background, in the taskbar; then titled "Orvane Radio", shown and
// focused once ready) and lets the application object show. When the plug-in is missing or
// cannot be initialised, the application is not shown. UI thread only.
class AppEntry : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)

public:
    static constexpr int kWindowWidth = 900;
    static constexpr int kWindowHeight = 700;

    explicit AppEntry(QObject *parent = nullptr);
    AppEntry(plugins::WindowManager *windowManager, QObject *parent = nullptr);

    // The steps of `main`; runs once.
    void main();
    bool started() const { return m_started; }

    void classBegin() override {}
    void componentComplete() override { main(); }

signals:
    void startedChanged();

private:
    QPointer<plugins::WindowManager> m_windowManager;
    bool m_ran = false;
    bool m_started = false;
};

} // namespace app
