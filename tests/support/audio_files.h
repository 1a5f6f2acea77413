#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Encodes `seconds` of a sine tone (or silence when frequency is 0) with the ffmpeg CLI.
// codec: "mp3" (raw MPEG audio, no ID3 or Xing frame), "aac" (ADTS), "vorbis" or "opus" (Ogg).
// Returns the file's bytes, empty on failure.
std::string encodeTone(const std::string &dir, const std::string &codec, int frequency, double seconds,
                       int bitrateKbps = 128);

// A WAV file of 32-bit float stereo as the library's wav output writes it.
struct Wav {
    int rate = 0;
    std::vector<float> samples; // interleaved stereo
    std::size_t frames() const { return samples.size() / 2; }
};
bool readWav(const std::string &path, Wav &out);

// Analysis of the left channel over frames [from, to).
double rms(const Wav &wav, std::size_t from, std::size_t to);
float peak(const Wav &wav, std::size_t from, std::size_t to);
// The tone's frequency from its rising zero crossings (interpolated); 0 when there is none.
double toneFrequency(const Wav &wav, std::size_t from, std::size_t to);
// The first frame at or after `from` whose magnitude exceeds threshold; frames() if none.
std::size_t firstLoudFrame(const Wav &wav, std::size_t from, float threshold);
// Runs of silence (all |x| <= threshold) at least minFrames long: {start, length} pairs.
std::vector<std::pair<std::size_t, std::size_t>> silentRuns(const Wav &wav, std::size_t from, std::size_t to,
                                                             float threshold, std::size_t minFrames);

} // namespace testsupport
