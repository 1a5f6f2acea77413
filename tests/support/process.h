#pragma once

#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace testsupport {

// Spawn attributes that give a child an empty signal mask and the default handlers of SIGINT,
// SIGTERM and SIGPIPE, whatever the parent blocks or ignores: a child that inherited a blocked
// SIGTERM would never end when asked to.
class DefaultSignalsAttr {
public:
    DefaultSignalsAttr();
    ~DefaultSignalsAttr();
    DefaultSignalsAttr(const DefaultSignalsAttr &) = delete;
    DefaultSignalsAttr &operator=(const DefaultSignalsAttr &) = delete;
    const posix_spawnattr_t *get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// Starts argv[0] (searched in PATH) with the given arguments, stdout/stderr to `logFile`
// (or /dev/null). Returns the pid, or -1.
pid_t spawnProcess(const std::vector<std::string> &argv, const std::string &logFile = {});
// Runs to completion; returns the exit status, or -1.
int runProcess(const std::vector<std::string> &argv, const std::string &logFile = {});
// SIGTERM, then SIGKILL after graceMs; reaps it, with its resource use in usage when given.
void stopProcess(pid_t pid, int graceMs = 3000, rusage *usage = nullptr);

// A fresh directory under /tmp, removed with its contents by the destructor.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "kestrune-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bind to port 0, read it, close).
int freeLoopbackPort();

std::string readFile(const std::string &path);

// Number of threads and of open descriptors of this process.
int threadCount();
int openFdCount();

} // namespace testsupport
