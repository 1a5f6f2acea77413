#pragma once

// The songs the local service's titled streams play (the chained Ogg mounts, the HLS station
// with ID3 titles), each its own tone, and where a tone gives way to the next in a recording.

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "audio_files.h"

namespace songtones {

// The songs of the service's chained mounts and their tones.
inline const std::map<std::string, int> kToneOfTitle = {
    {"StreamTitle='Vellamo Quartet - Low Tide';", 440},
    {"StreamTitle='Irsa Moll - Kettle Song';", 550},
    {"StreamTitle='Kaja & Ove - Nordlys \xC3\xA5pent';", 660},
    {"StreamTitle='Vellamo Quartet - High Tide';", 770},
};

// The first frame from which the tone is nearer `to` than `from` for good, searched within
// [begin, end) in windows of 20 ms. Quiet windows (an encoder's padding where one song's
// encoding ends and the next one's begins) count for neither.
inline std::size_t toneChange(const testsupport::Wav &wav, std::size_t begin, std::size_t end, int from, int to)
{
    constexpr std::size_t window = 882, step = 110;
    std::size_t change = end;
    for (std::size_t at = begin; at + window <= end; at += step) {
        if (testsupport::rms(wav, at, at + window) < 0.03)
            continue;
        const double f = testsupport::toneFrequency(wav, at, at + window);
        const bool isNew = std::abs(f - to) < std::abs(f - from);
        if (!isNew)
            change = end;
        else if (change == end)
            change = at + window / 2;
    }
    return change;
}

} // namespace songtones
