/*
 * Exercises method calls between threads: a client channel encodes a call, the messenger carries
 * it to the handler on the server channel's context thread, and the reply comes back on the
 * client's context thread. The fixture supplies one main-thread context and one context living on
 * a worker thread, and both share a single messenger. Replies for the main thread arrive only
 * while its event loop runs, so the tests spin it with waitFor, or hold it still on purpose to
 * keep a message queued. The last two tests shut the messenger down with work pending and expect
 * silence.
 */
#include <atomic>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "test_application.h"
#include "wait_for.h"

using namespace engine;

namespace {

// Members are destroyed in reverse order, so the contexts and the thread go before the messenger.
// TearDown has already stopped the worker by then, which matters because a QThread must not be
// destroyed while it runs.
class ChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testApplication<QCoreApplication>("channel_test");
    }

    void SetUp() override
    {
        worker.start();
        // A context's thread affinity decides where its handlers run, so this move is what puts
        // the server side on the worker. The object must have no parent to be moved.
        workerContext.moveToThread(&worker);
    }

    void TearDown() override
    {
        // Shutdown comes first, so that no call or reply is still delivered while the worker's
        // event loop is being ended.
        messenger.shutdown();
        worker.quit();
        worker.wait();
    }

    Messenger messenger;
    QObject mainContext;
    QThread worker;
    QObject workerContext;
};

} // namespace

TEST_F(ChannelTest, UnknownChannelAndUnknownMethodAnswerNotImplemented)
{
    MethodChannel caller(&messenger, "test/nobody", &mainContext);
    std::vector<MethodReply::Kind> kinds;
    // Nobody sets a handler on this channel name, yet the caller must still get an answer and not
    // wait forever.
    caller.invokeMethod("anything", nullptr, [&](const MethodReply &r) { kinds.push_back(r.kind); });

    MethodChannel server(&messenger, "test/some", &workerContext);
    server.setMethodCallHandler([](const MethodCall &call, const MethodChannel::Result &result) {
        if (call.method == "known")
            result.success("yes");
        else
            result.notImplemented();
    });
    MethodChannel client(&messenger, "test/some", &mainContext);
    // The capital K is deliberate: the handler compares names exactly, so "Known" misses "known"
    // and takes the notImplemented branch.
    client.invokeMethod("Known", nullptr, [&](const MethodReply &r) { kinds.push_back(r.kind); });

    ASSERT_TRUE(waitFor([&] { return kinds.size() == 2; }));
    EXPECT_EQ(kinds[0], MethodReply::Kind::NotImplemented);
    EXPECT_EQ(kinds[1], MethodReply::Kind::NotImplemented);
}

TEST_F(ChannelTest, CallsAndRepliesCrossThreadsInSendOrder)
{
    std::vector<std::int64_t> handled; // written only on the worker thread
    // Atomic because the worker writes it while the main thread may read it, unlike the plain bool
    // for replies, which stays on the main thread.
    std::atomic<bool> handlerOnWorker{true};
    MethodChannel server(&messenger, "test/order", &workerContext);
    server.setMethodCallHandler([&](const MethodCall &call, const MethodChannel::Result &result) {
        if (QThread::currentThread() != &worker)
            handlerOnWorker = false;
        handled.push_back(call.argument.toInt());
        result.success(call.argument);
    });

    MethodChannel client(&messenger, "test/order", &mainContext);
    std::vector<std::int64_t> replies;
    bool replyOnMain = true;
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i) {
        // All 500 calls are sent before the main loop spins again, so the replies pile up and any
        // reordering would show as replies[i] differing from i.
        client.invokeMethod("echo", i, [&](const MethodReply &r) {
            replyOnMain = replyOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            replies.push_back(r.value.toInt());
        });
    }
    ASSERT_TRUE(waitFor([&] { return replies.size() == kCount; }));
    EXPECT_TRUE(handlerOnWorker);
    EXPECT_TRUE(replyOnMain);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(replies[i], i);
    // The vector of handled calls has no lock. Waiting for the thread to finish makes its writes
    // visible here, and TearDown's second quit and wait do no harm.
    worker.quit();
    worker.wait();
    ASSERT_EQ(handled.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(handled[i], i);
}

TEST_F(ChannelTest, ErrorRepliesCarryCodeMessageAndDetails)
{
    MethodChannel server(&messenger, "test/err", &workerContext);
    server.setMethodCallHandler([](const MethodCall &, const MethodChannel::Result &result) {
        result.error("Invalid Arguments", "Expected a map of arguments");
        result.success("ignored: a call is answered once");
    });
    MethodChannel client(&messenger, "test/err", &mainContext);
    std::vector<MethodReply> replies;
    client.invokeMethod("playStart", nullptr, [&](const MethodReply &r) { replies.push_back(r); });
    ASSERT_TRUE(waitFor([&] { return !replies.empty(); }));
    // One more pass over the event loop gives a wrongly sent second reply the chance to arrive
    // before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, MethodReply::Kind::Error);
    EXPECT_EQ(replies[0].errorCode, "Invalid Arguments");
    EXPECT_EQ(replies[0].errorMessage, "Expected a map of arguments");
    EXPECT_TRUE(replies[0].errorDetails.isNull());
}

TEST_F(ChannelTest, UndecodableCallNeverReachesHandler)
{
    std::atomic<int> calls{0};
    MethodChannel server(&messenger, "test/raw", &workerContext);
    server.setMethodCallHandler([&](const MethodCall &, const MethodChannel::Result &r) {
        ++calls;
        r.success();
    });
    bool answered = false;
    // Starts non-empty, so that an empty reply later proves the callback really assigned it.
    Bytes reply{0xaa};
    // Sent below the channel layer: tag 7 announces a string of 200 bytes, but only one follows.
    // The empty reply is the same one that MethodCodec decodes as NotImplemented.
    messenger.send("test/raw", Bytes{7, 200, 'x'}, &mainContext, [&](const Bytes &b) {
        answered = true;
        reply = b;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(ChannelTest, NothingIsDeliveredAfterShutdown)
{
    std::atomic<int> handled{0};
    MethodChannel host(&messenger, "test/late", &mainContext);
    host.setMethodCallHandler([&](const MethodCall &, const MethodChannel::Result &r) {
        ++handled;
        r.success();
    });
    MethodChannel ui(&messenger, "test/late", &mainContext);
    int replies = 0;
    ui.invokeMethod("queued", nullptr, [&](const MethodReply &) { ++replies; });
    messenger.shutdown(); // the call is still queued in the event loop
    ui.invokeMethod("after", nullptr, [&](const MethodReply &) { ++replies; });
    // The condition never holds, so the loop spins for the whole timeout and a late delivery would
    // be counted.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(replies, 0);
}

TEST_F(ChannelTest, ReplyQueuedBeforeShutdownIsDropped)
{
    MethodChannel server(&messenger, "test/reply", &workerContext);
    std::atomic<bool> replied{false};
    server.setMethodCallHandler([&](const MethodCall &, const MethodChannel::Result &r) {
        r.success(true);
        // Set after success() has returned, so once the main thread sees it the reply has already
        // been handed over.
        replied = true;
    });
    MethodChannel client(&messenger, "test/reply", &mainContext);
    int replies = 0;
    client.invokeMethod("x", nullptr, [&](const MethodReply &) { ++replies; });
    // The main thread does not spin, so the reply waits in its queue until after shutdown.
    QElapsedTimer t;
    t.start();
    while (!replied && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(replied);
    messenger.shutdown();
    waitFor([] { return false; }, 100);
    EXPECT_EQ(replies, 0);
}
