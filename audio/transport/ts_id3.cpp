#include "audio/transport/ts_id3.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

namespace audio {

namespace {

constexpr std::size_t kPacket = 188;

struct Packet {
    unsigned pid = 0;
    bool unitStart = false;
    std::string_view payload;
};

// The packet at `at` (a whole one with its sync byte), or nullopt.
std::optional<Packet> packetAt(std::string_view bytes, std::size_t at)
{
    if (bytes.size() - at < kPacket || static_cast<unsigned char>(bytes[at]) != 0x47)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    Packet packet;
    packet.unitStart = p[1] & 0x40;
    packet.pid = ((p[1] & 0x1Fu) << 8) | p[2];
    const unsigned control = (p[3] >> 4) & 0x3;
    std::size_t start = 4;
    if (control == 2 || control == 3) // adaptation field first
        start += 1 + std::size_t(p[4]);
    if ((control & 1) == 0 || start >= kPacket)
        return packet; // no payload
    packet.payload = bytes.substr(at + start, kPacket - start);
    return packet;
}

// The section a unit-start packet's payload begins (after its pointer field), bounded by the
// packet: tables here are small enough to fit in one.
std::string_view sectionOf(std::string_view payload)
{
    if (payload.empty())
        return {};
    const std::size_t pointer = static_cast<unsigned char>(payload[0]);
    if (1 + pointer + 3 > payload.size())
        return {};
    const std::string_view section = payload.substr(1 + pointer);
    const std::size_t length = ((static_cast<unsigned char>(section[1]) & 0x0Fu) << 8) | static_cast<unsigned char>(section[2]);
    return section.substr(0, std::min(section.size(), 3 + length));
}

unsigned u16(std::string_view s, std::size_t at)
{
    return (unsigned(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}

// A PES header's presentation time (90 kHz), and where its payload begins; nullopt when it is
// not a PES start.
struct PesStart {
    std::optional<std::uint64_t> pts;
    std::size_t payloadAt = 0;
};
std::optional<PesStart> pesStart(std::string_view payload)
{
    if (payload.size() < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(payload.data());
    PesStart start;
    start.payloadAt = 9 + std::size_t(p[8]);
    if (start.payloadAt > payload.size())
        return std::nullopt;
    if ((p[7] & 0x80) && p[8] >= 5) {
        start.pts = (std::uint64_t(p[9] & 0x0E) << 29) | (std::uint64_t(p[10]) << 22) | (std::uint64_t(p[11] & 0xFE) << 14)
            | (std::uint64_t(p[12]) << 7) | (std::uint64_t(p[13]) >> 1);
    }
    return start;
}

} // namespace

bool looksLikeMpegTs(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    for (std::size_t at = 0; at < bytes.size() && at <= 2 * kPacket; at += kPacket)
        if (static_cast<unsigned char>(bytes[at]) != 0x47)
            return false;
    return true;
}

std::optional<TsId3Song> readTsId3Song(std::string_view segment)
{
    if (!looksLikeMpegTs(segment))
        return std::nullopt;
    // First pass: the tables, and the first complete tag on a metadata stream.
    unsigned pmtPid = 0x2000; // none yet (PIDs are 13 bits)
    std::set<unsigned> metadataPids, audioPids;
    bool mapRead = false;
    std::string tag;
    unsigned tagPid = 0x2000;
    std::optional<std::uint64_t> tagPts;
    std::optional<TsId3Song> found;
    auto finishTag = [&] {
        if (!tag.empty() && !found) {
            if (auto song = readId3Song(tag))
                found = TsId3Song {std::move(*song), 0};
        }
        tag.clear();
        tagPid = 0x2000;
    };
    for (std::size_t at = 0; at + kPacket <= segment.size() && !found; at += kPacket) {
        const std::optional<Packet> packet = packetAt(segment, at);
        if (!packet)
            break; // lost sync: what follows cannot be read
        if (packet->pid == 0 && packet->unitStart) {
            const std::string_view pat = sectionOf(packet->payload);
            // table id 0; programs from byte 8 to the CRC, four bytes each
            for (std::size_t i = 8; pat.size() >= 12 && pat[0] == 0 && i + 4 <= pat.size() - 4; i += 4)
                if (u16(pat, i) != 0) { // program 0 names the network table
                    pmtPid = u16(pat, i + 2) & 0x1FFF;
                    break;
                }
        } else if (packet->pid == pmtPid && packet->unitStart && !mapRead) {
            const std::string_view pmt = sectionOf(packet->payload);
            if (pmt.size() < 16 || pmt[0] != 2)
                continue;
            std::size_t i = 12 + (u16(pmt, 10) & 0x0FFF);
            while (i + 5 <= pmt.size() - 4) {
                const unsigned type = static_cast<unsigned char>(pmt[i]);
                const unsigned pid = u16(pmt, i + 1) & 0x1FFF;
                if (type == 0x15)
                    metadataPids.insert(pid);
                else if (type == 0x0F || type == 0x03 || type == 0x04 || type == 0x11)
                    audioPids.insert(pid); // AAC (ADTS, LATM), MPEG audio
                i += 5 + (u16(pmt, i + 3) & 0x0FFF);
            }
            mapRead = true;
        } else if (metadataPids.count(packet->pid)) {
            if (packet->unitStart) {
                finishTag();
                if (const auto pes = pesStart(packet->payload)) {
                    tagPid = packet->pid;
                    tagPts = pes->pts;
                    tag.assign(packet->payload.substr(pes->payloadAt));
                }
            } else if (packet->pid == tagPid) {
                if (tag.size() + packet->payload.size() > kMaxId3TagBytes) {
                    tag.clear(); // larger than any title needs: not read
                    tagPid = 0x2000;
                } else {
                    tag.append(packet->payload);
                }
            }
            // A tag is complete once its size is in: no need to wait for the next PES.
            const std::size_t size = id3TagSize(tag);
            if (size > 0 && tag.size() >= size)
                finishTag();
        }
    }
    if (!found)
        finishTag(); // a tag that ends with the segment
    if (!found)
        return std::nullopt;
    // Second pass: the first audio PES from the tag's time on.
    if (tagPts) {
        found->offset = segment.size();
        for (std::size_t at = 0; at + kPacket <= segment.size(); at += kPacket) {
            const std::optional<Packet> packet = packetAt(segment, at);
            if (!packet)
                break;
            if (!packet->unitStart || !audioPids.count(packet->pid))
                continue;
            const auto pes = pesStart(packet->payload);
            if (!pes || !pes->pts)
                continue;
            // 33-bit times: a tag just before a wrap compares by the difference.
            const std::uint64_t ahead = (*pes->pts - *tagPts) & ((std::uint64_t(1) << 33) - 1);
            if (ahead < (std::uint64_t(1) << 32)) {
                found->offset = at;
                break;
            }
        }
    }
    return found;
}

} // namespace audio
