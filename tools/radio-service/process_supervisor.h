#pragma once

// Starts and watches the service's child processes (icecast2 and one ffmpeg per mount).
// Children stay in the service's process group, so one signal to the group, or
// `scripts/radio-service stop`, reaches every one of them even if the service itself died.
// A child that exits while the service runs is started again after a growing pause.
//
// Threads: every method except processes() belongs to the main thread; processes() returns
// a snapshot and may be called from any thread.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace radio {

class ProcessSupervisor {
public:
    struct Spec {
        std::string name;
        std::vector<std::string> argv;
        std::filesystem::path log; // standard output and error, appended
        // Sent to the child when the service dies without stopping it. Leave 0 for programs
        // that change their user (the kernel clears the setting then).
        int parentDeathSignal = 0;
        std::function<void()> onRestart; // after a restart, on the main thread
    };

    ~ProcessSupervisor();

    // Starts a child; false with error when it could not be started.
    bool start(Spec spec, std::string &error);
    bool running(const std::string &name);
    // Reaps children that ended and restarts them when their pause is over.
    void poll();
    // Stops the named child and starts it again once duration has passed (a source that goes
    // away for a while, for tests of listeners that reconnect). Any thread; carried out by
    // the next poll().
    void requestHold(const std::string &name, std::chrono::milliseconds duration);
    // SIGTERM to every child, SIGKILL to those still alive after the grace time; reaps all.
    void stopAll(std::chrono::milliseconds grace);
    nlohmann::ordered_json processes() const;

private:
    struct Child {
        Spec spec;
        pid_t pid = -1;
        int restarts = 0;
        std::chrono::steady_clock::time_point restartAt;
        std::chrono::steady_clock::time_point heldUntil;
    };
    struct Hold {
        std::string name;
        std::chrono::steady_clock::time_point until;
    };
    void applyHolds();

    pid_t spawn(const Spec &spec, std::string &error);
    void publish();

    std::vector<Child> m_children;
    bool m_stopping = false;
    std::mutex m_holdLock; // guards m_holds, the only state shared with other threads' calls
    std::vector<Hold> m_holds;

    mutable std::mutex m_snapshotMutex;
    nlohmann::ordered_json m_snapshot = nlohmann::ordered_json::array();
};

} // namespace radio
