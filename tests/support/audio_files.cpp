/*
 * Makes test audio with ffmpeg and measures audio read back from a float stereo WAV. encodeTone()
 * returns encoded bytes, readWav() fills a Wav, and the other functions scan its interleaved
 * samples, where frame i has its left sample at index 2i and its right one at 2i + 1. Where a
 * function takes an end frame, it cuts it to wav.frames(), so a caller may pass a larger one.
 * Nothing is kept between calls except the files ffmpeg leaves in the given folder.
 */
#include "audio_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "process.h"

namespace testsupport {

// The file name holds codec, frequency and milliseconds: mp3, 440 Hz and 1.5 s give
// tone-mp3-440-1500.mp3. The bitrate is not part of it, so a call that differs only in bitrate
// overwrites the earlier file (-y).
std::string encodeTone(const std::string &dir, const std::string &codec, int frequency, double seconds, int bitrateKbps)
{
    // libopus does not take 44100 Hz input, so the source is generated at 48000 Hz for it.
    const int rate = codec == "opus" ? 48000 : 44100;
    const std::string source = frequency > 0
        ? "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)
        : "anullsrc=r=" + std::to_string(rate) + ":cl=stereo:d=" + std::to_string(seconds);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2"};
    std::string out = dir + "/tone-" + codec + "-" + std::to_string(frequency) + "-" + std::to_string(int(seconds * 1000));
    const std::string bitrate = std::to_string(bitrateKbps) + "k";
    if (codec == "mp3") {
        out += ".mp3";
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", bitrate, "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"});
    } else if (codec == "aac") {
        out += ".aac";
        args.insert(args.end(), {"-c:a", "aac", "-b:a", bitrate, "-f", "adts"});
    } else if (codec == "vorbis") {
        out += ".ogg";
        args.insert(args.end(), {"-c:a", "libvorbis", "-b:a", bitrate, "-f", "ogg"});
    } else if (codec == "opus") {
        out += ".opus";
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", bitrate, "-f", "ogg"});
    } else {
        return {};
    }
    args.push_back(out);
    if (runProcess(args, dir + "/ffmpeg.log") != 0)
        return {};
    return readFile(out);
}

namespace {

// Each byte goes through uint8_t first, because a signed char of 0x80 or more would otherwise
// spread its sign over the higher bytes. 44 AC 00 00 gives 0xAC44 = 44100.
std::uint32_t le32(const char *p)
{
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 |
           std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}

} // namespace

bool readWav(const std::string &path, Wav &out)
{
    const std::string data = readFile(path);
    if (data.size() < 44 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
        return false;
    out.rate = int(le32(data.data() + 24));
    // The writer fills in the sizes on close; trust the file length over them.
    const std::size_t bytes = (data.size() - 44) / 8 * 8;
    // Only whole 8-byte stereo frames are kept: a 1053-byte file has 1009 bytes after the header,
    // of which 1008 are used, giving 252 floats or 126 frames.
    out.samples.resize(bytes / 4);
    std::memcpy(out.samples.data(), data.data() + 44, bytes);
    return true;
}

double rms(const Wav &wav, std::size_t from, std::size_t to)
{
    to = std::min(to, wav.frames());
    if (from >= to)
        return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(wav.samples[i * 2]) * wav.samples[i * 2];
    return std::sqrt(sum / double(to - from));
}

// Takes the larger magnitude of the two channels, while rms() and toneFrequency() read the left
// one only.
float peak(const Wav &wav, std::size_t from, std::size_t to)
{
    to = std::min(to, wav.frames());
    float p = 0;
    for (std::size_t i = from; i < to; ++i)
        p = std::max(p, std::max(std::fabs(wav.samples[i * 2]), std::fabs(wav.samples[i * 2 + 1])));
    return p;
}

double toneFrequency(const Wav &wav, std::size_t from, std::size_t to)
{
    to = std::min(to, wav.frames());
    double first = -1;
    double last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const float a = wav.samples[(i - 1) * 2];
        const float b = wav.samples[i * 2];
        if (a < 0 && b >= 0) {
            // Places the crossing between the two frames by linear interpolation: a = -0.1 at
            // frame 9 and b = 0.3 at frame 10 give 9.25. The divisor is above zero because a < 0
            // <= b.
            const double t = double(i - 1) + double(-a) / double(b - a);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2 || last <= first)
        return 0;
    // n crossings enclose n - 1 periods: 5 crossings over 400 frames at 44100 Hz give 4 / (400 /
    // 44100) = 441 Hz.
    return double(count - 1) / ((last - first) / wav.rate);
}

std::size_t firstLoudFrame(const Wav &wav, std::size_t from, float threshold)
{
    for (std::size_t i = from; i < wav.frames(); ++i)
        if (std::fabs(wav.samples[i * 2]) > threshold || std::fabs(wav.samples[i * 2 + 1]) > threshold)
            return i;
    return wav.frames();
}

std::vector<std::pair<std::size_t, std::size_t>> silentRuns(const Wav &wav, std::size_t from, std::size_t to,
                                                             float threshold, std::size_t minFrames)
{
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    to = std::min(to, wav.frames());
    std::size_t start = from;
    bool inRun = false;
    // The extra step at i == to counts as not silent without reading a sample, which closes a run
    // that reaches the end of the range.
    for (std::size_t i = from; i <= to; ++i) {
        const bool silent = i < to && std::fabs(wav.samples[i * 2]) <= threshold && std::fabs(wav.samples[i * 2 + 1]) <= threshold;
        if (silent && !inRun) {
            inRun = true;
            start = i;
        } else if (!silent && inRun) {
            inRun = false;
            if (i - start >= minFrames)
                runs.emplace_back(start, i - start);
        }
    }
    return runs;
}

} // namespace testsupport
