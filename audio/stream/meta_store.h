#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace audio {

// The metadata blocks of one stream on their way from the network to the listener.
//
// A block goes through three hands: the network thread files it with the stream position
// where it arrived (arrive); the decoder, when it decodes the first audio from that position
// on, takes it and gives it a sequence number that travels with the PCM as a marker
// (takeArrivedUpTo); the event thread, when the output has played the marked sample, makes it
// the current tag block (reach) and then runs the metadata syncs.
//
// The current block lives in one of two buffers used in turn, so a pointer handed out by
// current() stays valid until the second metadata event after it.
//
// Bounds: flow control counts audio bytes only, so a server that sends a block with every few
// audio bytes (icy-metaint 1) could otherwise queue a block per byte. Blocks that reach the
// listener at the same decoded frame are seen as one: only the newest of them is taken. While
// more than kMaxExactArrivals wait, a block that arrives within kCrowdedSpacingBytes of the
// last waiting one replaces that one's bytes (it is shown that many bytes early at most).
// Waiting blocks are thus at most kMaxExactArrivals + ring size / kCrowdedSpacingBytes + 1,
// and blocks taken but not yet reached at most kMaxPending.
//
// Thread rules: arrive on the network thread (or on the decoder thread, for titles the
// stream's own container carries: a chained Ogg link's comments; positions still grow),
// takeArrivedUpTo on the decoder thread, reach on
// the event thread, current from any thread; all take the store's own lock, none of them is
// called by the output callback.
class MetaStore {
public:
    void arrive(std::uint64_t audioOffset, std::string block);

    static constexpr std::size_t kMaxExactArrivals = 256;
    static constexpr std::uint64_t kCrowdedSpacingBytes = 4096;
    static constexpr std::size_t kMaxPending = 1024;

    // When blocks arrived at or before audioOffset, takes the newest of them (the older ones
    // would be replaced at the same sample) and calls f(seq) for it, once.
    template <typename F>
    void takeArrivedUpTo(std::uint64_t audioOffset, F &&f)
    {
        std::unique_lock lock(m_lock);
        if (m_arrived.empty() || m_arrived.front().offset > audioOffset)
            return;
        std::string newest;
        while (!m_arrived.empty() && m_arrived.front().offset <= audioOffset) {
            newest = std::move(m_arrived.front().block);
            m_arrived.pop_front();
        }
        const std::uint32_t seq = m_nextSeq++;
        // A block whose marker is never played (the event was lost) goes when a later one is
        // reached; this bound holds even if none is.
        if (m_pending.size() >= kMaxPending)
            m_pending.pop_front();
        m_pending.push_back({seq, std::move(newest)});
        lock.unlock();
        f(seq);
    }

    // Makes block seq current; blocks before it that were skipped are dropped. Returns false
    // when seq is unknown.
    bool reach(std::uint32_t seq);

    // The current block (raw bytes; a zero follows them), or nullptr before the first.
    const std::string *current() const;

    // Drops the blocks no decoder has taken: those of a connection given up before its audio
    // began. Owner's thread, while no network or decoder thread runs.
    void discardArrived();

    std::size_t arrivedCount() const;
    // Blocks held now: waiting for the decoder, and taken but not yet reached.
    std::size_t heldCount() const;

private:
    struct Arrival {
        std::uint64_t offset;
        std::string block;
    };
    struct Pending {
        std::uint32_t seq;
        std::string block;
    };

    mutable std::mutex m_lock; // guards everything below
    std::deque<Arrival> m_arrived;
    std::deque<Pending> m_pending;
    std::uint32_t m_nextSeq = 1;
    std::string m_tags[2];
    int m_currentIndex = -1;
    std::size_t m_arrivedTotal = 0;
};

} // namespace audio
