/*
 * Runs one thread that encodes a looped list of songs through ffmpeg, splits the output into ADTS
 * frames, groups these into segment files and rewrites a live playlist in real time. framesWritten
 * carries the presentation times across songs, sequence numbers the files, and due paces
 * publication. A single TsWriter serves the whole run because its continuity counters must carry
 * on from segment to segment. start() launches the thread, stop() raises m_stop and joins it, and
 * onAir() turns true after the first playlist.
 */
#include "titled_hls.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <utility>
#include <fstream>
#include <map>
#include <vector>

#include "chained_source.h"

namespace radio {

namespace {

// Read from the steady clock, so a change of the wall clock neither stalls nor rushes the
// publishing schedule.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Writes 7 bits per byte, so no size byte has its top bit set: 200 becomes 00 00 01 48. Four such
// bytes hold values below 2^28.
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
        // The size counts the text and its encoding byte, not the frame header. The three bytes
        // after it are two flag bytes and encoding 3, UTF-8; the explicit length keeps the zeros,
        // which a plain C string would cut off.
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
    // Seven bytes are the shortest ADTS header and include the length field read below.
    while (at + 7 <= aac.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(aac.data() + at);
        if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
            break;
        // The frame length is 13 bits spread over three bytes, header included. With low bits 0 in
        // p[3], 26 in p[4] and 3 in the top of p[5], it is 26 * 8 + 3 = 211.
        const std::size_t length = (std::size_t(p[3] & 3) << 11) | (std::size_t(p[4]) << 3) | (p[5] >> 5);
        // A length of zero would keep the loop on the same spot, and a frame running past the end
        // is incomplete. Both end the walk; the frames found so far are kept.
        if (length < 7 || at + length > aac.size())
            break;
        frames.push_back(aac.substr(at, length));
        at += length;
    }
    return frames;
}

// A small MPEG-TS writer: one program, AAC in ADTS on kAudioPid, ID3 timed metadata on
// kMetaPid, times on the 90 kHz clock. Enough for a demuxer and a title reader; no PCR
// pacing (segments are files, not a broadcast).
class TsWriter {
public:
    static constexpr unsigned kPmtPid = 0x1000, kAudioPid = 0x100, kMetaPid = 0x101;

    // Gives two packets, PAT then PMT. run() puts them at the head of each TS segment, so a player
    // can begin with any one of them.
    std::string tables()
    {
        std::string out;
        // PAT: program 1 at kPmtPid.
        std::string pat = {0x00, char(0xB0), 0x00, 0x00, 0x01, char(0xC1), 0x00, 0x00, 0x00, 0x01,
                           char(0xE0 | (kPmtPid >> 8)), char(kPmtPid & 0xFF)};
        // The section length counts what follows its own field, CRC included: 12 bytes + 4 - 3 =
        // 13. Just the low byte is patched, so the value must stay below 256.
        pat[2] = char(pat.size() + 4 - 3);
        out += sectionPacket(0, pat);
        // PMT: the audio (0x0F, ADTS) and the metadata stream (0x15) with its metadata
        // descriptor naming ID3 (format identifier 0xFFFF "ID3 ", format 0xFF "ID3 ").
        const std::string descriptor = std::string("\x26\x0D\xFF\xFF" "ID3 " "\xFF" "ID3 " "\x00\x0F", 15);
        std::string pmt = {0x02, char(0xB0), 0x00, 0x00, 0x01, char(0xC1), 0x00, 0x00,
                           char(0xE0 | (kAudioPid >> 8)), char(kAudioPid & 0xFF), char(0xF0), 0x00};
        pmt += {0x0F, char(0xE0 | (kAudioPid >> 8)), char(kAudioPid & 0xFF), char(0xF0), 0x00};
        pmt += {0x15, char(0xE0 | (kMetaPid >> 8)), char(kMetaPid & 0xFF), char(0xF0), char(descriptor.size())};
        pmt += descriptor;
        // Same rule as for the PAT: 37 + 4 - 3 = 38. It has to be set before sectionPacket(),
        // whose CRC covers this byte.
        pmt[2] = char(pmt.size() + 4 - 3);
        out += sectionPacket(kPmtPid, pmt);
        return out;
    }

    // One PES (stream id 0xC0 for audio, 0xBD for the metadata) presented at pts.
    std::string pes(unsigned pid, unsigned char streamId, std::uint64_t pts, const std::string &payload)
    {
        // The second 0x80 announces a PTS without a DTS, and 0x05 is the size of the five
        // timestamp bytes appended next.
        std::string header = {0x00, 0x00, 0x01, char(streamId), 0x00, 0x00, char(0x80), char(0x80), 0x05};
        // The 33-bit time is split into 3, 15 and 15 bits, each group closed by a marker bit of 1.
        // A pts must fit 33 bits; run() masks it before the call.
        header += char(0x21 | ((pts >> 29) & 0x0E));
        header += char((pts >> 22) & 0xFF);
        header += char(0x01 | ((pts >> 14) & 0xFE));
        header += char((pts >> 7) & 0xFF);
        header += char(0x01 | ((pts << 1) & 0xFE));
        // Counts what follows the first six bytes: 8 more header bytes plus the payload.
        const std::size_t length = header.size() - 6 + payload.size();
        if (length <= 0xFFFF) {
            header[4] = char(length >> 8);
            header[5] = char(length & 0xFF);
        }
        return packets(pid, header + payload);
    }

private:
    std::string sectionPacket(unsigned pid, std::string section)
    {
        // The CRC covers the section but not the pointer byte, so it is appended before that byte
        // goes in front.
        const std::uint32_t crc = crc32(section);
        for (int shift = 24; shift >= 0; shift -= 8)
            section += char((crc >> shift) & 0xFF);
        return packets(pid, std::string(1, '\0') + section); // pointer field 0
    }

    // The unit split into 188-byte packets, the last one filled by adaptation-field stuffing.
    std::string packets(unsigned pid, const std::string &unit)
    {
        std::string out;
        std::size_t at = 0;
        do {
            const std::size_t left = unit.size() - at;
            const std::size_t take = std::min<std::size_t>(left, 184);
            // 0x47 is the sync byte. The 0x40 flag marks the packet where a unit begins, so just
            // the first one carries it.
            std::string packet = {0x47, char((at == 0 ? 0x40 : 0x00) | ((pid >> 8) & 0x1F)), char(pid & 0xFF)};
            // One continuity counter per PID, starting at 0 and kept between calls. A receiver
            // takes a jump in it as packet loss, so it must not restart with a new segment.
            unsigned char &counter = m_counters[pid];
            if (take < 184) {
                // With 100 bytes left, adaptation is 83 and the packet is 4 + 1 + 83 + 100 = 188.
                // With 183 left it is 0, and the length byte alone fills the gap.
                const std::size_t adaptation = 184 - take - 1; // the length byte itself not counted
                packet += char(0x30 | (counter & 0x0F));
                packet += char(adaptation);
                if (adaptation > 0) {
                    packet += char(0x00); // no flags
                    packet += std::string(adaptation - 1, char(0xFF));
                }
            } else {
                packet += char(0x10 | (counter & 0x0F));
            }
            counter = (counter + 1) & 0x0F;
            packet += unit.substr(at, take);
            out += packet;
            at += take;
        } while (at < unit.size());
        return out;
    }

    // The CRC of MPEG section tables: high bit first, starting from all ones, without a final
    // inversion. zlib's crc32 gives other values.
    static std::uint32_t crc32(const std::string &bytes)
    {
        std::uint32_t crc = 0xFFFFFFFF;
        for (unsigned char b : bytes) {
            crc ^= std::uint32_t(b) << 24;
            for (int i = 0; i < 8; ++i)
                crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
        }
        return crc;
    }

    std::map<unsigned, unsigned char> m_counters;
};

bool writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    // The temporary file lies beside its target, so the rename stays within one directory. The
    // inner block closes the stream before the rename.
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

TitledHls::TitledHls(std::filesystem::path dir, double songSeconds, std::string ffmpegProgram, Packing packing)
    : m_dir(std::move(dir)), m_songSeconds(songSeconds), m_ffmpeg(std::move(ffmpegProgram)), m_packing(packing)
{
}

TitledHls::~TitledHls()
{
    stop();
}

// Meant for one run per object: m_stop is not reset, and assigning over a thread that is still
// joinable would terminate the program.
void TitledHls::start()
{
    m_thread = std::thread([this] { run(); });
}

// A second call, such as the destructor's after an explicit stop(), finds no joinable thread and
// does nothing more.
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
    // The moment the current segment is due. It grows by segment lengths, so encoding time and
    // overlong sleeps do not add up; a song without frames resets it.
    double due = nowSeconds();
    const bool ts = m_packing == Packing::MpegTs;
    const char *const nameFormat = ts ? "seg-%05llu.ts" : "seg-%05llu.aac";
    TsWriter writer;
    std::uint64_t framesWritten = 0; // on the one timeline, for the TS presentation times
    // Derived from the total frame count, so rounding does not build up. Frame 0 gives 90000, one
    // second in, and frame 86 gives 179722 + 90000 = 269722. The mask wraps the time at 33 bits.
    auto pts = [&](std::uint64_t frame) { return (frame * 1024 * 90000 / kRate + 90000) & ((std::uint64_t(1) << 33) - 1); };
    for (std::size_t index = 0; !m_stop; ++index) {
        const auto &song = songs[index % songs.size()];
        const std::string aac = ffmpegOutput(
            {m_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(song.frequency) + ":sample_rate=" + std::to_string(kRate), "-t",
             std::to_string(m_songSeconds), "-ac", "2", "-c:a", "aac", "-b:a", "64k", "-f", "adts", "pipe:1"});
        const std::vector<std::string> frames = adtsFrames(aac);
        // No frames came back, so this waits half a second, in short steps that notice m_stop, and
        // goes on to the next song. With due set anew, later segments are not hurried to catch up.
        if (frames.empty()) {
            due = nowSeconds() + 0.5;
            while (!m_stop && nowSeconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const std::string tag = id3Tag(song.artist, song.title);
        // A segment never mixes songs, so its one tag holds for the whole file. A song of 200
        // frames gives segments of 86, 86 and 28.
        for (std::size_t first = 0; first < frames.size() && !m_stop; first += kFramesPerSegment) {
            const std::size_t count = std::min(kFramesPerSegment, frames.size() - first);
            std::string segment;
            if (ts) {
                segment = writer.tables() + writer.pes(TsWriter::kMetaPid, 0xBD, pts(framesWritten), tag);
                // A PES of up to seven frames (about 160 ms), as TS packagers group them.
                for (std::size_t i = first; i < first + count; i += 7) {
                    std::string unit;
                    for (std::size_t k = i; k < std::min(i + 7, first + count); ++k)
                        unit += frames[k];
                    // framesWritten still stands at the segment's start here, so i - first is the
                    // offset of this group. 86 frames make 13 groups, the last with 2 frames.
                    segment += writer.pes(TsWriter::kAudioPid, 0xC0, pts(framesWritten + (i - first)), unit);
                }
            } else {
                segment = tag;
                for (std::size_t i = first; i < first + count; ++i)
                    segment += frames[i];
            }
            framesWritten += count;
            const double seconds = double(count) * 1024.0 / kRate;
            char name[32];
            std::snprintf(name, sizeof name, nameFormat, static_cast<unsigned long long>(sequence));
            writeFile(m_dir / name, segment);
            // Published once it has "played" at the source, as a live packager publishes it.
            due += seconds;
            // Sleeps in short steps so that stop() is not held up for a whole segment. When
            // stopped, the wait ends early and this segment is still listed before the loops end.
            while (!m_stop && nowSeconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            window.push_back({sequence, seconds});
            ++sequence;
            // Once segment 10 is added, the front is 4: file 0 is removed and 4 leaves the list.
            // Files 1 to 4 stay on disk behind the listed 5 to 10.
            while (window.size() > kWindow) {
                // Kept a while after it leaves the window: a client may still be fetching it.
                if (window.front().sequence >= 4) {
                    std::snprintf(name, sizeof name, nameFormat, static_cast<unsigned long long>(window.front().sequence - 4));
                    std::filesystem::remove(m_dir / name, ec);
                }
                window.pop_front();
            }
            // The media sequence is the number of the first listed segment; it must move with the
            // window for a player to match one reload with the next.
            std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                                   std::to_string(window.front().sequence) + "\n";
            for (const Published &p : window) {
                char line[80];
                std::snprintf(line, sizeof line, "#EXTINF:%.3f,\n", p.seconds);
                playlist += line;
                std::snprintf(line, sizeof line, nameFormat, static_cast<unsigned long long>(p.sequence));
                playlist += line;
                playlist += '\n';
            }
            // Comes after the segment's own write, so a player does not read a name before its
            // file has been put in place.
            writeFile(m_dir / "live.m3u8", playlist);
            m_onAir = true;
        }
    }
}

} // namespace radio
