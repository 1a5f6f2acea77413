#include "startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace host {

namespace {

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The process's start on the boot-time clock, from /proc/self/stat (field 22, clock ticks
// since boot), expressed as an offset from the monotonic clock. -1 when unreadable.
long long processStartMonotonicNs()
{
    FILE *file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1;
    char buffer[1024];
    const size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = '\0';
    // The command name (field 2) may hold spaces and parentheses; the fields after it start
    // after the last ')'.
    const char *rest = std::strrchr(buffer, ')');
    if (!rest)
        return -1;
    unsigned long long startTicks = 0;
    // Fields 3 to 21 are skipped; field 22 is starttime.
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &startTicks) != 1)
        return -1;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec boot {};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const long long bootNs = static_cast<long long>(boot.tv_sec) * 1000000000LL + boot.tv_nsec;
    const long long startBootNs = static_cast<long long>(startTicks) * (1000000000LL / ticksPerSecond);
    return monotonicNs() - (bootNs - startBootNs);
}

} // namespace

bool StartupTrace::enabled()
{
    static const bool on = [] {
        const char *value = std::getenv("KESTRUNE_STARTUP_TRACE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

void StartupTrace::mark(const char *phase)
{
    if (!enabled())
        return;
    static const long long start = processStartMonotonicNs();
    const long long now = monotonicNs();
    std::fprintf(stderr, "kestrune: start-up: %s +%.1f ms (monotonic %lld)\n", phase, start < 0 ? -1.0 : (now - start) / 1e6, now);
}

} // namespace host
