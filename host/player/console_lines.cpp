#include "host/player/console_lines.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "audio/common/thread_name.h"

namespace player {

namespace {

// How long the writer thread waits for another line before it ends. Lines come a few a
// minute at most (a title per song), so a thread kept for them would wait for nothing.
constexpr std::chrono::seconds kIdleEnd{2};

class ConsoleWriter {
public:
    void queue(Console console, std::string line)
    {
        {
            std::lock_guard guard(m_lock);
            if (!m_lines.empty() && m_queuedBytes + line.size() > kMaxQueuedConsoleBytes) {
                ++m_dropped;
                ++m_queuedSerial; // dropped counts as done for flushConsole
                m_done.notify_all();
                return;
            }
            m_queuedBytes += line.size();
            m_lines.push_back({console, std::move(line)});
            ++m_queuedSerial;
            if (!m_running) {
                try {
                    std::thread([this] { run(); }).detach();
                    m_running = true;
                } catch (const std::system_error &) {
                    // No thread to be had now: the line waits for the next one queued.
                }
            }
        }
        m_wake.notify_one();
    }

    bool flush(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        const std::uint64_t target = m_queuedSerial;
        return m_done.wait_for(lock, timeout, [&] { return m_writtenSerial >= target; });
    }

private:
    struct Line {
        Console console;
        std::string text;
    };

    static void writeAll(Console console, const std::string &text)
    {
        const int fd = console == Console::Output ? STDOUT_FILENO : STDERR_FILENO;
        const char *p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // closed or broken: the line is lost, as it would be anyway
            p += n;
            left -= std::size_t(n);
        }
    }

    void run()
    {
        audio::setThreadName("console-lines");
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_wake.wait_for(lock, kIdleEnd, [this] { return !m_lines.empty(); })) {
                m_running = false; // the next line queued starts another
                return;
            }
            Line line = std::move(m_lines.front());
            m_lines.pop_front();
            const std::uint64_t dropped = std::exchange(m_dropped, 0);
            lock.unlock();
            if (dropped > 0)
                writeAll(Console::Error, "kestrune: " + std::to_string(dropped) +
                                             " console lines dropped while the output was not read\n");
            writeAll(line.console, line.text);
            lock.lock();
            m_queuedBytes -= line.text.size();
            ++m_writtenSerial;
            // Dropped lines were counted as queued; they are done once everything before
            // them is.
            if (m_lines.empty())
                m_writtenSerial = m_queuedSerial;
            m_done.notify_all();
        }
    }

    std::mutex m_lock; // guards everything below
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Line> m_lines;
    bool m_running = false; // a writer thread runs (and takes the lines queued)
    std::size_t m_queuedBytes = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_queuedSerial = 0;  // lines queued or dropped so far
    std::uint64_t m_writtenSerial = 0; // of those, the ones written or given up
};

ConsoleWriter &writer()
{
    // Never destroyed: the thread may still be blocked in a write at exit.
    static auto *instance = new ConsoleWriter;
    return *instance;
}

} // namespace

void writeConsoleLine(Console console, std::string line)
{
    writer().queue(console, std::move(line));
}

bool flushConsole(std::chrono::milliseconds timeout)
{
    return writer().flush(timeout);
}

} // namespace player
