/*
 * Drives the real window for end-to-end tests: it opens it, finds items by object name, sends
 * mouse clicks and reads state back. Waiting goes through waitFor, which keeps events running on
 * the test's thread while the window loads or shuts down. The application object outlives the
 * windows, so openWindow and stop can be repeated, but startApplication must come first.
 */
#include "window_harness.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "engine/engine.h"
#include "host/entry.h"
#include "test_application.h"

namespace {

// A hidden item hides its children too, so a search for shown items skips the whole branch.
QQuickItem *findItem(QQuickItem *root, const QString &name, bool shownOnly)
{
    if (!root || (shownOnly && !root->isVisible()))
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name, shownOnly))
            return found;
    return nullptr;
}

} // namespace

void WindowHarness::startApplication(const char *name, const std::function<void(int &argc, char **argv)> &prepare)
{
    if (QCoreApplication::instance())
        return;
    if (prepare) {
        int argc = 1;
        QByteArray arg0(name);
        char *argv[] = {arg0.data(), nullptr};
        prepare(argc, argv);
    }
    testApplication<QApplication>(name);
    // Closing one test's window would otherwise ask the shared application to quit while later
    // tests still need it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

::testing::AssertionResult WindowHarness::openWindow(const QString &readyItem)
{
    window = std::make_unique<host::EngineWindow>(host::BuildProject(QStringLiteral(KESTRUNE_DATA_DIR), {}));
    if (!window->Create(QStringLiteral("kestrune"), QPoint(10, 10), QSize(1280, 720)))
        return ::testing::AssertionFailure() << "the window was not created";
    // The base item() also finds hidden items, so here the named item must exist and the window
    // must be visible.
    if (!waitFor([&] { return item(readyItem) != nullptr && window->window()->isVisible(); }, 30000))
        return ::testing::AssertionFailure() << readyItem.toStdString() << " was not shown";
    return ::testing::AssertionSuccess();
}

void WindowHarness::stop()
{
    if (window && window->window())
        window->window()->close();
    // The engine ends while events run, so the window object is kept until engine() is null. With
    // no window the wait ends at once.
    waitFor([&] { return !window || window->engine() == nullptr; });
    window.reset();
}

QQuickItem *WindowHarness::item(const QString &name) const
{
    return window && window->window() ? findItem(window->window()->contentItem(), name, false) : nullptr;
}

QQuickItem *WindowHarness::shownItem(const QString &name) const
{
    return window && window->window() ? findItem(window->window()->contentItem(), name, true) : nullptr;
}

QString WindowHarness::text(const QString &name) const
{
    QQuickItem *found = item(name);
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

void WindowHarness::clickAt(QQuickItem *target, QPointF local)
{
    ASSERT_NE(target, nullptr);
    // Scene coordinates are the window's own, rounded to whole pixels: x = 20.5 in an item at 100
    // clicks at 121.
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, target->mapToScene(local).toPoint());
}

void WindowHarness::click(const QString &name)
{
    QQuickItem *target = item(name);
    ASSERT_NE(target, nullptr) << name.toStdString();
    ASSERT_TRUE(target->isVisible()) << name.toStdString();
    // An 80 by 30 item is clicked at (40, 15).
    clickAt(target, QPointF(target->width() / 2, target->height() / 2));
}

QObject *WindowHarness::objectOfClass(const char *className) const
{
    if (!window || !window->engine() || !window->engine()->rootObject())
        return nullptr;
    // The name must match exactly, namespace included; an object of a derived class does not match
    // its base's name.
    for (QObject *object : window->engine()->rootObject()->findChildren<QObject *>())
        if (qstrcmp(object->metaObject()->className(), className) == 0)
            return object;
    return nullptr;
}

QObject *WindowHarness::drawer() const
{
    return window->engine()->rootObject()->findChild<QObject *>(QStringLiteral("stationDrawer"));
}

bool WindowHarness::drawerOpen() const
{
    // Position runs from 0 (closed) to 1 (open). Midway through a slide, at 0.5, both drawerOpen
    // and drawerClosed are false.
    return drawer() && drawer()->property("position").toDouble() > 0.99;
}

bool WindowHarness::drawerClosed() const
{
    return drawer() && drawer()->property("position").toDouble() < 0.01 && !drawer()->property("visible").toBool();
}

QString WindowHarness::controlBase()
{
    QString base = qEnvironmentVariable("KESTRUNE_SERVICE_CONTROL");
    return base.contains(QLatin1String("://")) ? base : QStringLiteral("http://") + base;
}

WindowHarness::Json WindowHarness::stationDocument()
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(
        QNetworkRequest(QUrl(qEnvironmentVariable("KESTRUNE_PLAYER_HOST") + QStringLiteral("/meta/stations.json"))));
    waitFor([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    delete reply;
    // The final false turns exceptions off, so an unparsable body gives a discarded value, which
    // is_discarded() detects.
    return Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}
