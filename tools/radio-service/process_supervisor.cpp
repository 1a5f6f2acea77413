/*
 * Forks and execs child processes, notices when they end and starts them again after a pause. The
 * main thread has to call poll() regularly: it applies the holds queued by other threads, reaps
 * ended children and restarts those whose time has come. A child with a pid above 0 is taken to be
 * running; -1 means it was reaped or could not be started again. publish() copies the state into a
 * snapshot after changes, and that copy is what processes() returns. stopAll() turns restarts off
 * for good before it ends the children.
 */
#include "process_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace radio {

namespace {

constexpr auto kFirstRestartPause = std::chrono::seconds(1);
constexpr auto kLongestRestartPause = std::chrono::seconds(30);

} // namespace

ProcessSupervisor::~ProcessSupervisor()
{
    stopAll(std::chrono::seconds(5));
}

// Returns the child's pid, or -1 with error when a file cannot be opened or fork fails. A program
// that cannot be executed is not reported here: the child exits with status 127, which a later
// poll() sees as a normal end.
pid_t ProcessSupervisor::spawn(const Spec &spec, std::string &error)
{
    // Everything the child needs is prepared before fork: between fork and exec a
    // multi-threaded parent's child may only make async-signal-safe calls.
    std::vector<char *> argv;
    // The pointers borrow the strings in spec, which outlives the exec. spec.argv needs at least
    // the program name, as argv[0] is what gets executed.
    for (const std::string &a : spec.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Appending keeps the output of earlier runs across restarts. Close-on-exec drops these
    // descriptors in the new program, while the copies made by dup2() stay open.
    const int logFd = ::open(spec.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        error = "cannot open " + spec.log.string() + ": " + std::strerror(errno);
        if (logFd >= 0)
            ::close(logFd);
        if (nullFd >= 0)
            ::close(nullFd);
        return -1;
    }
    // Taken before the fork so that the child can tell whether its parent is still there.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Linux sends this signal when the thread that forked ends, so the calling thread must
        // live as long as the service.
        if (spec.parentDeathSignal) {
            ::prctl(PR_SET_PDEATHSIG, spec.parentDeathSignal);
            // If the parent died before prctl() took effect, no signal would ever come; a changed
            // parent pid shows this, and the child gives up.
            if (::getppid() != parent)
                ::_exit(127);
        }
        // The service blocks its stop signals to wait for them; the child must not inherit that.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Saved at once, since the close() calls may overwrite errno.
    const int forkErrno = errno;
    ::close(logFd);
    ::close(nullFd);
    if (pid < 0) {
        error = std::string("fork failed: ") + std::strerror(forkErrno);
        return -1;
    }
    return pid;
}

bool ProcessSupervisor::start(Spec spec, std::string &error)
{
    const pid_t pid = spawn(spec, error);
    if (pid < 0)
        return false;
    // Done after spawn(), which still reads the spec moved from here. onRestart is not called for
    // this first start.
    m_children.push_back(Child {std::move(spec), pid, 0, {}, {}});
    publish();
    return true;
}

// Not a plain query: the poll() may reap or restart children and call onRestart.
bool ProcessSupervisor::running(const std::string &name)
{
    poll();
    for (const Child &c : m_children)
        if (c.spec.name == name)
            return c.pid > 0;
    return false;
}

void ProcessSupervisor::requestHold(const std::string &name, std::chrono::milliseconds duration)
{
    std::lock_guard lock(m_holdLock);
    // The end time is fixed now, so the wait for the next poll() counts as part of the hold.
    m_holds.push_back({name, std::chrono::steady_clock::now() + duration});
}

void ProcessSupervisor::applyHolds()
{
    std::vector<Hold> holds;
    {
        std::lock_guard lock(m_holdLock);
        // Swapping empties the queue and frees the lock before any work is done. Holds that name
        // no child are dropped; of several for one child, the last queued sets the end time.
        holds.swap(m_holds);
    }
    for (const Hold &hold : holds) {
        for (Child &c : m_children) {
            if (c.spec.name != hold.name)
                continue;
            c.heldUntil = hold.until;
            // The test matters: kill() with -1 would signal every process the service may signal.
            if (c.pid > 0) {
                std::fprintf(stderr, "radio-service: holding %s stopped\n", c.spec.name.c_str());
                ::kill(c.pid, SIGTERM);
            }
        }
    }
}

void ProcessSupervisor::poll()
{
    applyHolds();
    bool changed = false;
    const auto now = std::chrono::steady_clock::now();
    for (Child &c : m_children) {
        if (c.pid > 0) {
            int status = 0;
            // With WNOHANG, waitpid() returns 0 while the child still runs. A child reaped here is
            // started again by a later poll(), not in this pass.
            if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
                std::fprintf(stderr, "radio-service: %s (pid %d) ended with %s %d\n", c.spec.name.c_str(), c.pid,
                             WIFSIGNALED(status) ? "signal" : "status",
                             WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
                c.pid = -1;
                // Doubles with each restart: 1, 2, 4, 8, 16 s, then 32 s cut to 30. The count is
                // not reset after a long run, and capping the shift at 5 keeps it from
                // overflowing.
                auto pause = kFirstRestartPause * (1 << std::min(c.restarts, 5));
                c.restartAt = now + std::min<std::chrono::steady_clock::duration>(pause, kLongestRestartPause);
                // A held child comes back when its hold is over, not sooner or later.
                if (c.heldUntil > now)
                    c.restartAt = c.heldUntil;
                changed = true;
            }
        } else if (!m_stopping && now >= c.restartAt) {
            std::string error;
            c.pid = spawn(c.spec, error);
            ++c.restarts;
            if (c.pid < 0) {
                std::fprintf(stderr, "radio-service: cannot restart %s: %s\n", c.spec.name.c_str(), error.c_str());
                c.restartAt = now + kLongestRestartPause;
            } else {
                std::fprintf(stderr, "radio-service: restarted %s (pid %d)\n", c.spec.name.c_str(), c.pid);
                // Runs inside the loop over m_children, so the callback must not call start(),
                // which may move that vector's elements.
                if (c.spec.onRestart)
                    c.spec.onRestart();
            }
            changed = true;
        }
    }
    if (changed)
        publish();
}

void ProcessSupervisor::stopAll(std::chrono::milliseconds grace)
{
    // Never set back, so no later poll() restarts a child.
    m_stopping = true;
    for (const Child &c : m_children)
        if (c.pid > 0)
            ::kill(c.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        bool alive = false;
        for (Child &c : m_children) {
            if (c.pid > 0) {
                int status = 0;
                if (::waitpid(c.pid, &status, WNOHANG) == c.pid)
                    c.pid = -1;
                else
                    alive = true;
            }
        }
        if (!alive)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // SIGKILL cannot be caught or ignored, so the blocking waitpid() is sure to have an
            // end to wait for.
            for (Child &c : m_children) {
                if (c.pid > 0) {
                    std::fprintf(stderr, "radio-service: %s (pid %d) did not stop in time, killing it\n",
                                 c.spec.name.c_str(), c.pid);
                    ::kill(c.pid, SIGKILL);
                    ::waitpid(c.pid, nullptr, 0);
                    c.pid = -1;
                }
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    publish();
}

void ProcessSupervisor::publish()
{
    // Built before the lock is taken, as m_children belongs to the main thread; readers wait only
    // for the move.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Child &c : m_children)
        list.push_back({{"name", c.spec.name}, {"pid", c.pid}, {"restarts", c.restarts}});
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot = std::move(list);
}

nlohmann::ordered_json ProcessSupervisor::processes() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

} // namespace radio
