#pragma once

// Shared by every fuzz target: runs one input and keeps the time of the slowest.
//
// libFuzzer's own -timeout counts whole seconds, too coarse for a reader that must answer
// in 100 ms. Each target runs its input through timedInput instead:
//   - the slowest input's time is printed at exit ("kestrune-fuzz: slowest input N ms"),
//     which scripts/fuzz reads;
//   - with KESTRUNE_FUZZ_SLOW_MS set, an input slower than that stops the run with a trap,
//     so libFuzzer keeps it as a crash file.
// The time is the process's CPU time (user and system), not the wall clock: on a machine shared
// with other work the wall clock measures the neighbours as much as the reader. An input over
// the limit is run once more and its faster time counts: the first run of an input may pay
// for a cold cache (the zone database, a codec table), which says nothing about the reader.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fuzz {

inline constexpr double kReportSlowMs = 100.0;

struct SlowestInput {
    double ms = 0;
    double limitMs = 0; // 0: no trap

    SlowestInput()
    {
        if (const char *limit = std::getenv("KESTRUNE_FUZZ_SLOW_MS"))
            limitMs = std::atof(limit);
        std::atexit([] { std::fprintf(stderr, "kestrune-fuzz: slowest input %.1f ms\n", instance().ms); });
    }
    static SlowestInput &instance()
    {
        static SlowestInput slowest;
        return slowest;
    }
};

inline double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <typename Run>
double timedRun(Run &run, const std::uint8_t *data, std::size_t size)
{
    const double start = cpuMs();
    run(data, size);
    return cpuMs() - start;
}

template <typename Run>
int timedInput(const std::uint8_t *data, std::size_t size, Run &&run)
{
    SlowestInput &slowest = SlowestInput::instance();
    double ms = timedRun(run, data, size);
    const double threshold = slowest.limitMs > 0 ? slowest.limitMs : kReportSlowMs;
    if (ms > threshold) {
        const double again = timedRun(run, data, size);
        ms = again < ms ? again : ms;
    }
    if (ms > slowest.ms)
        slowest.ms = ms;
    if (slowest.limitMs > 0 && ms > slowest.limitMs) {
        std::fprintf(stderr, "kestrune-fuzz: input of %zu bytes took %.1f ms of CPU (limit %.0f ms)\n", size, ms, slowest.limitMs);
        __builtin_trap();
    }
    return 0;
}

} // namespace fuzz
