#pragma once

#include <cstdint>
#include <ctime>

namespace audio {

// CLOCK_MONOTONIC in nanoseconds. A vDSO call: safe in the real-time callback (no lock, no
// allocation, no system call on Linux).
inline std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace audio
