// The player's console lines at exit: the ones still queued are written, and a standard output
// that nobody reads does not hold up the exit. Each case runs console_exit_child, a process
// that queues lines and ends as kestrune does.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

extern char **environ;

namespace {

struct Child {
    pid_t pid = -1;
    int output = -1; // read end of the child's standard output
};

// pipeBytes: the capacity of the child's standard output, 0 for the system's default.
Child startChild(int count, int length, int pipeBytes = 0)
{
    Child child;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return child;
    if (pipeBytes > 0)
        ::fcntl(fds[1], F_SETPIPE_SZ, pipeBytes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string countText = std::to_string(count), lengthText = std::to_string(length);
    char *argv[] = {const_cast<char *>(KESTRUNE_CONSOLE_EXIT_CHILD), countText.data(), lengthText.data(), nullptr};
    testsupport::DefaultSignalsAttr attr;
    if (posix_spawn(&child.pid, KESTRUNE_CONSOLE_EXIT_CHILD, &actions, attr.get(), argv, environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    child.output = fds[0];
    return child;
}

// The child's exit status, or nullopt when it has not ended within timeout (it is killed then).
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConsoleAtExit, LinesQueuedJustBeforeShutDownAreWritten)
{
    // A terminal takes a line at a time: a small pipe read as it fills keeps the writer
    // waiting for the reader many times over, as a console does, so the lines are still queued
    // when the child reaches its shut-down.
    constexpr int kLines = 800;
    const Child child = startChild(kLines, 60, 4096);
    ASSERT_GT(child.pid, 0);
    std::string written;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.output, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0);
        written.append(buffer, std::size_t(n));
    }
    ::close(child.output);
    EXPECT_EQ(waitForExit(child.pid, std::chrono::seconds(30)), 0);

    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        std::string line = "Metadata: line " + std::to_string(i) + " ";
        line.resize(60, 'x');
        expected += line + "\n";
    }
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the output ends with: " << written.substr(written.size() > 200 ? written.size() - 200 : 0);
}

TEST(ConsoleAtExit, AnOutputNobodyReadsDoesNotHoldUpTheExit)
{
    // More than the pipe and the queue hold together: the writer blocks for good.
    const Child child = startChild(400, 1000);
    ASSERT_GT(child.pid, 0);
    // Generous: the wait is bounded at a fraction of a second; a writer that held the exit up
    // would keep the child alive until it is killed.
    EXPECT_EQ(waitForExit(child.pid, std::chrono::seconds(10)), 0) << "the child did not end on its own";
    ::close(child.output);
}

} // namespace
