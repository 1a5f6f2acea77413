#pragma once

// The main screen against the local radio service and a stand-in for the player engine: the
// fixture the main screen's logic tests share.

#include <memory>

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

#include "engine/player_channel.h"
#include "app/common/json_value.h"
#include "app/common/preference_store.h"
#include "app/screen/main_screen.h"
#include "fake_host.h"
#include "plugins/fake/fake_plugins.h"
#include "service_control.h"

using app::Json;
using app::MainScreen;

inline const QString kStationsPath = QStringLiteral("/meta/stations.json");

// Counts a signal's emissions and keeps the last arguments as text.
struct SignalLog {
    int count = 0;
    QStringList last;
};

template <typename Sender, typename Signal>
std::shared_ptr<SignalLog> watch(Sender *sender, Signal signal)
{
    auto log = std::make_shared<SignalLog>();
    QObject::connect(sender, signal, sender, [log](auto... args) {
        ++log->count;
        log->last = QStringList{QVariant(args).toString()...};
    });
    return log;
}

inline Json stationList()
{
    return Json::parse(R"({
        "b": {"name": "Bravo", "url1": "http://127.0.0.1:9/b", "vip1": "http://127.0.0.1:9/bv", "id": 42,
              "img": "bravo.png", "meta": "/meta/history/bravo.json", "billboard": [], "extra": {"k": 1}},
        "a": {"name": "Alpha", "url1": "http://127.0.0.1:9/a", "vip1": "", "id": 7, "meta": "/meta/history/alpha.json"},
        "c": {"name": "Charlie", "url1": "http://127.0.0.1:9/c", "id": 9, "meta": "/meta/history/charlie.json"}
    })");
}

class MainScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "app_integration_test";
        static char *argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        control.reset();
        auto store = app::openPreferenceStore();
        for (const char *key : {"networkPreference", "user", "pass", "isvip", "viponboot"})
            store->remove(QLatin1String(key));
        store->sync();
        screen = std::make_unique<MainScreen>(links());
    }

    MainScreen::Links links()
    {
        MainScreen::Links l;
        l.requests = &host.requests;
        l.calls = &host.calls;
        l.tray = &tray;
        l.connectivity = &connectivity;
        l.windowManager = &windowManager;
        l.leaveApplication = [this] { ++leaves; };
        return l;
    }

    void serveStations(const Json &document, const char *contentType = "application/json; charset=utf-8")
    {
        control.override({{"path", kStationsPath.toStdString()}, {"status", 200}, {"content_type", contentType},
                          {"body", document.dump()}});
    }

    // Start-up with the given catalogue, until the drawer has been asked to open.
    void startWithStations(const Json &document = stationList())
    {
        serveStations(document);
        auto opened = watch(screen.get(), &MainScreen::drawerOpenRequested);
        screen->startUp();
        ASSERT_TRUE(waitFor([&] { return opened->count == 1; })) << "the catalogue did not arrive";
        waitFor([&] { return screen->playback()->networkPreference().isValid(); });
    }

    // Selects the station of row and waits for its playStart. Without one the test fails, and
    // the map is empty (read its entries with entry()).
    engine::Map select(int row)
    {
        const std::size_t before = host.requestsNamed("playStart").size();
        screen->playback()->stationSelect(row);
        waitFor([&] { return host.requestsNamed("playStart").size() > before; });
        const auto starts = host.requestsNamed("playStart");
        if (starts.size() <= before || !starts.back().argument.isMap()) {
            ADD_FAILURE() << "selecting row " << row << " sent no playStart with a map";
            return engine::Map();
        }
        return starts.back().argument.toMap();
    }

    // The entry key of a playStart map; a missing one fails the test and reads as null.
    static engine::Value entry(const engine::Map &map, const char *key)
    {
        if (const engine::Value *value = map.find(key))
            return *value;
        ADD_FAILURE() << "the playStart map has no " << key;
        return engine::Value();
    }

    ServiceControl control;
    FakeHost host;
    plugins::fake::FakeTrayIcon tray;
    plugins::fake::FakeConnectivity connectivity;
    plugins::fake::FakeWindowManager windowManager;
    int leaves = 0;
    std::unique_ptr<MainScreen> screen; // last: goes first, while the fakes still exist
};
