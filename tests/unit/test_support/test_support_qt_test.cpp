// The Qt test support: waiting runs what the program's event loop would run, deferred
// deletions included, and a capture reads its descriptor's lines without disturbing them.

#include <cstdio>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include "output_capture.h"
#include "test_application.h"
#include "wait_for.h"

namespace {

class TestSupportQtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testApplication<QCoreApplication>("test_support_qt_test"); }
};

// A deleteLater() posted from another thread, as Qt Quick's picture reader does when a window
// closes: processEvents() outside an event loop never runs it, the wait does.
TEST_F(TestSupportQtTest, WaitingRunsDeletionsPostedFromAnotherThread)
{
    QPointer<QObject> doomed = new QObject;
    std::thread([object = doomed.data()] { object->deleteLater(); }).join();
    EXPECT_TRUE(waitFor([&] { return doomed.isNull(); }, 2000));
}

TEST_F(TestSupportQtTest, WaitingEndsWithTheConditionOrTheTime)
{
    int polls = 0;
    EXPECT_TRUE(waitFor([&] { return ++polls >= 3; }, 2000));
    EXPECT_FALSE(waitFor([] { return false; }, 50));
}

// Reading while the capture goes on leaves what comes next in order, buffered lines included.
// Released, the descriptor writes where it wrote before.
TEST_F(TestSupportQtTest, ACaptureReadsWhileItGoesOnAndGivesTheDescriptorBack)
{
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        std::FILE *stream = fd == STDOUT_FILENO ? stdout : stderr;
        OutputCapture outer(fd);
        {
            OutputCapture capture(fd);
            ASSERT_EQ(::write(fd, "first\n", 6), 6);
            EXPECT_EQ(capture.text(), QStringLiteral("first\n"));
            std::fputs("second \u00fc\n", stream); // buffered: the capture flushes it
            EXPECT_EQ(capture.text(), QStringLiteral("first\nsecond \u00fc\n"));
            EXPECT_EQ(capture.release(), "first\nsecond \u00fc\n") << "descriptor " << fd;
            EXPECT_EQ(capture.release(), "");
        }
        std::fputs("after\n", stream);
        EXPECT_EQ(outer.release(), "after\n") << "descriptor " << fd;
    }
}

TEST_F(TestSupportQtTest, ACaptureRunsItsWriterHookBeforeEachRead)
{
    int reads = 0;
    OutputCapture capture(STDOUT_FILENO, [&] {
        ++reads;
        std::printf("queued line %d\n", reads);
    });
    EXPECT_EQ(capture.text(), QStringLiteral("queued line 1\n"));
    EXPECT_EQ(capture.release(), "queued line 1\nqueued line 2\n");
}

} // namespace
