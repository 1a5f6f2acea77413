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
// Thread rules: arrive on the network thread, takeArrivedUpTo on the decoder thread, reach on
// the event thread, current from any thread; all take the store's own lock, none of them is
// called by the output callback.
class MetaStore {
public:
    void arrive(std::uint64_t audioOffset, std::string block);

    // Calls f(seq) for every block that arrived at or before audioOffset, oldest first.
    template <typename F>
    void takeArrivedUpTo(std::uint64_t audioOffset, F &&f)
    {
        std::unique_lock lock(m_lock);
        while (!m_arrived.empty() && m_arrived.front().offset <= audioOffset) {
            const std::uint32_t seq = m_nextSeq++;
            m_pending.push_back({seq, std::move(m_arrived.front().block)});
            m_arrived.pop_front();
            lock.unlock();
            f(seq);
            lock.lock();
        }
    }

    // Makes block seq current; blocks before it that were skipped are dropped. Returns false
    // when seq is unknown.
    bool reach(std::uint32_t seq);

    // The current block (raw bytes; a zero follows them), or nullptr before the first.
    const std::string *current() const;

    std::size_t arrivedCount() const;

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
