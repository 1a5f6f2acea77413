#include "titled_hls.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <utility>
#include <fstream>
#include <vector>

#include "chained_source.h"

namespace radio {

namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void putSyncsafe(std::string &out, std::size_t n)
{
    out += char((n >> 21) & 0x7f);
    out += char((n >> 14) & 0x7f);
    out += char((n >> 7) & 0x7f);
    out += char(n & 0x7f);
}

// An ID3v2.4 tag with the song's TPE1 and TIT2 in UTF-8.
std::string id3Tag(const std::string &artist, const std::string &title)
{
    std::string frames;
    for (const auto &[id, text] : {std::pair<const char *, const std::string &>{"TPE1", artist}, {"TIT2", title}}) {
        frames += id;
        putSyncsafe(frames, text.size() + 1);
        frames += std::string("\0\0\3", 3);
        frames += text;
    }
    std::string tag = std::string("ID3\4\0\0", 6);
    putSyncsafe(tag, frames.size());
    return tag + frames;
}

// The ADTS frames of an encoded song.
std::vector<std::string> adtsFrames(const std::string &aac)
{
    std::vector<std::string> frames;
    std::size_t at = 0;
    while (at + 7 <= aac.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(aac.data() + at);
        if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
            break;
        const std::size_t length = (std::size_t(p[3] & 3) << 11) | (std::size_t(p[4]) << 3) | (p[5] >> 5);
        if (length < 7 || at + length > aac.size())
            break;
        frames.push_back(aac.substr(at, length));
        at += length;
    }
    return frames;
}

bool writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec); // a reader sees the old file or the new one whole
    return !ec;
}

} // namespace

TitledHls::TitledHls(std::filesystem::path dir, double songSeconds, std::string ffmpegProgram)
    : m_dir(std::move(dir)), m_songSeconds(songSeconds), m_ffmpeg(std::move(ffmpegProgram))
{
}

TitledHls::~TitledHls()
{
    stop();
}

void TitledHls::start()
{
    m_thread = std::thread([this] { run(); });
}

void TitledHls::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TitledHls::run()
{
    constexpr int kRate = 44100;
    constexpr std::size_t kFramesPerSegment = 86; // 1.997 s of 1024-sample frames
    constexpr std::size_t kWindow = 6;
    const auto &songs = chainedMounts().front().songs;
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);

    struct Published {
        std::uint64_t sequence;
        double seconds;
    };
    std::deque<Published> window;
    std::uint64_t sequence = 0;
    double due = nowSeconds();
    for (std::size_t index = 0; !m_stop; ++index) {
        const auto &song = songs[index % songs.size()];
        const std::string aac = ffmpegOutput(
            {m_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(song.frequency) + ":sample_rate=" + std::to_string(kRate), "-t",
             std::to_string(m_songSeconds), "-ac", "2", "-c:a", "aac", "-b:a", "64k", "-f", "adts", "pipe:1"});
        const std::vector<std::string> frames = adtsFrames(aac);
        if (frames.empty()) {
            due = nowSeconds() + 0.5;
            while (!m_stop && nowSeconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const std::string tag = id3Tag(song.artist, song.title);
        for (std::size_t first = 0; first < frames.size() && !m_stop; first += kFramesPerSegment) {
            const std::size_t count = std::min(kFramesPerSegment, frames.size() - first);
            std::string segment = tag;
            for (std::size_t i = first; i < first + count; ++i)
                segment += frames[i];
            const double seconds = double(count) * 1024.0 / kRate;
            char name[32];
            std::snprintf(name, sizeof name, "seg-%05llu.aac", static_cast<unsigned long long>(sequence));
            writeFile(m_dir / name, segment);
            // Published once it has "played" at the source, as a live packager publishes it.
            due += seconds;
            while (!m_stop && nowSeconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            window.push_back({sequence, seconds});
            ++sequence;
            while (window.size() > kWindow) {
                // Kept a while after it leaves the window: a client may still be fetching it.
                if (window.front().sequence >= 4) {
                    std::snprintf(name, sizeof name, "seg-%05llu.aac",
                                  static_cast<unsigned long long>(window.front().sequence - 4));
                    std::filesystem::remove(m_dir / name, ec);
                }
                window.pop_front();
            }
            std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                                   std::to_string(window.front().sequence) + "\n";
            for (const Published &p : window) {
                char line[80];
                std::snprintf(line, sizeof line, "#EXTINF:%.3f,\nseg-%05llu.aac\n", p.seconds,
                              static_cast<unsigned long long>(p.sequence));
                playlist += line;
            }
            writeFile(m_dir / "live.m3u8", playlist);
            m_onAir = true;
        }
    }
}

} // namespace radio
