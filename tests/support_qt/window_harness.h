#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointF>
#include <QString>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/engine_window.h"
#include "service_control.h"
#include "wait_for.h"

class QQuickItem;

// The program's window with the real UI module from the build's data folder, against the
// local radio service: what the end-to-end suites share. A suite derives its fixture from it,
// starts the application object once in SetUpTestSuite and opens the window in its own
// start(), after whatever it changes first (the service's answers, the environment).
class WindowHarness : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    // The application object (a QApplication: the tray needs widgets), made once per process.
    // prepare runs before it, for what must come first (the web engine, the renderer).
    static void startApplication(const char *name, const std::function<void(int &argc, char **argv)> &prepare);

    // Opens the window and waits until the item readyItem and the window are shown.
    ::testing::AssertionResult openWindow(const QString &readyItem);
    // Closes the window and waits until the engine has shut down.
    void stop();

    // The first item of that object name in the window's scene, depth first.
    virtual QQuickItem *item(const QString &name) const;
    // The same among the items shown.
    QQuickItem *shownItem(const QString &name) const;
    // An item's text, or "<no name>" when there is no such item.
    QString text(const QString &name) const;
    // A left click at a point of target (in its own coordinates).
    void clickAt(QQuickItem *target, QPointF local);
    // A left click at the centre of the shown item of that name.
    void click(const QString &name);

    // The first object of the UI module of that C++ class ("app::MainScreen").
    QObject *objectOfClass(const char *className) const;
    QObject *drawer() const;
    bool drawerOpen() const;
    bool drawerClosed() const;

    // The service's control interface address, with a scheme.
    static QString controlBase();
    // The station list as the player host serves it (null when it cannot be read).
    static Json stationDocument();

    ServiceControl control;
    std::unique_ptr<host::EngineWindow> window;
};
