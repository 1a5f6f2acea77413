// The host's watch for a lost network: `lost` reaches the UI once per loss, and only while
// the player engine says it plays.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "host/connection_watch.h"
#include "plugins/fake/fake_plugins.h"

namespace {

using Kind = plugins::Connectivity::Kind;

// One row of the table: the network at the start, what the engine answers to isPlaying, the
// reports in order, and how many `lost` calls the UI should get.
struct LossCase {
    const char *name;
    Kind atStart;
    bool playing;
    std::vector<Kind> changes;
    int lostCalls;
};

class ConnectionWatchTest : public ::testing::TestWithParam<LossCase> {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps referring to argc and argv after its constructor returns, so they
        // have to be static.
        static int argc = 1;
        static char arg0[] = "desktop_integration_test";
        static char *argv[] = {arg0, nullptr};
        // Qt allows one application object per process, and another suite may have made it
        // already.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // Every queued delivery on this thread, including those queued while delivering.
    static void settle()
    {
        // A delivery may post another one, such as the isPlaying answer that leads to `lost`, so
        // several passes are made.
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_P(ConnectionWatchTest, LostReachesTheUiOncePerLossWhilePlaying)
{
    const LossCase &c = GetParam();
    QObject context;
    engine::Messenger requests, uiCalls;
    int isPlayingAsked = 0, lost = 0;
    engine::MethodChannel(&requests, "velmora.radio/player", &context)
        .setMethodCallHandler([&](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            // Nothing but isPlaying may be asked of the player engine.
            ASSERT_EQ(call.method, "isPlaying");
            ++isPlayingAsked;
            result.success(c.playing);
        });
    engine::MethodChannel(&uiCalls, "velmora.radio/receiver", &context)
        .setMethodCallHandler([&](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            if (call.method == "lost")
                ++lost;
            result.success();
        });

    plugins::fake::FakeConnectivity connectivity;
    // Set before the watch exists, since its first query has to see this starting kind.
    connectivity.kind = c.atStart;
    // Declared last, so it is destroyed before the objects it points to.
    host::ConnectionWatch watch(&connectivity, &requests, &uiCalls);
    settle(); // the first query's answer
    for (Kind kind : c.changes) {
        emit connectivity.connectivityChanged(kind);
        // Settling after each report lets its question and answer finish before the next change
        // arrives.
        settle();
    }
    EXPECT_EQ(lost, c.lostCalls);
    // At most one question per report; repeated reports and changes of kind may need none.
    EXPECT_LE(isPlayingAsked, int(c.changes.size()));
}

// LostFoundLost goes Ethernet, None, Wifi, None: two steps into None, so two calls.
// StartedWithoutNetwork goes None to None, which is no step and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Losses, ConnectionWatchTest,
    ::testing::Values(LossCase{"OneLoss", Kind::Wifi, true, {Kind::None}, 1},
                      LossCase{"RepeatedReportsOfOneLoss", Kind::Wifi, true, {Kind::None, Kind::None, Kind::None}, 1},
                      LossCase{"LostFoundLost", Kind::Ethernet, true, {Kind::None, Kind::Wifi, Kind::None}, 2},
                      LossCase{"ChangeOfKindIsNoLoss", Kind::Ethernet, true, {Kind::Wifi, Kind::Other}, 0},
                      LossCase{"NotPlaying", Kind::Wifi, false, {Kind::None}, 0},
                      LossCase{"StartedWithoutNetwork", Kind::None, true, {Kind::None}, 0},
                      LossCase{"StartedWithoutNetworkThenFoundThenLost", Kind::None, true, {Kind::Wifi, Kind::None}, 1}),
    [](const ::testing::TestParamInfo<LossCase> &info) { return std::string(info.param.name); });

} // namespace
