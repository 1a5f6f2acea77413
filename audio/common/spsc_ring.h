#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace audio {

// A single-producer single-consumer ring of trivially copyable items, allocated once.
//
// Invariants:
// - m_writePos and m_readPos only grow (modulo 2^64); each is written by exactly one thread:
//   m_writePos by the producer, m_readPos by the consumer.
// - 0 <= m_writePos - m_readPos <= capacity at every moment either thread can observe.
// - Slots in [m_readPos, m_writePos) hold items the consumer may read; the others belong to
//   the producer.
// Memory orders: a side loads the other side's position with acquire (so the slots it hands
// over are visible or free), and publishes its own position with release after touching
// slots. Each side may read its own position relaxed.
//
// Thread rules: write*/writeAvailable only on the producer thread, read*/readAvailable/
// consume/discard only on the consumer thread; readPosition/writePosition/size from any thread
// (a snapshot). No member allocates, locks or blocks after construction, so both sides may be
// the real-time output callback.
//
// Storage: a ring of kMappedBytes or more is a mapping of its own, not a block from malloc.
// A stream's rings (2 MiB of PCM, 256 KiB of bytes) come and go with every station switch,
// allocated on the player thread and freed wherever the stream's last owner lets go. From
// malloc, the first such free raises glibc's mmap threshold above the ring's size; every
// later ring then comes from the allocating thread's arena, and the pages freed there stay
// resident: a player switching stations every few seconds grew by tens of MiB. A mapping
// goes back to the system whole, and pages a ring never wrote are never resident.
template <typename T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // Capacity is minCapacity rounded up to a power of two.
    explicit SpscRing(std::size_t minCapacity)
        : m_capacity(std::bit_ceil(std::max<std::size_t>(minCapacity, 2)))
        , m_mask(m_capacity - 1)
        , m_data(allocate(m_capacity))
    {
    }

    ~SpscRing() { release(m_data, m_capacity); }

    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    std::size_t capacity() const { return m_capacity; }

    // Producer side.
    std::size_t writeAvailable() const
    {
        const auto w = m_writePos.load(std::memory_order_relaxed);
        const auto r = m_readPos.load(std::memory_order_acquire);
        return m_capacity - static_cast<std::size_t>(w - r);
    }

    // Writes up to count items; returns how many were written.
    std::size_t write(const T *items, std::size_t count)
    {
        const auto w = m_writePos.load(std::memory_order_relaxed);
        const auto r = m_readPos.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, m_capacity - static_cast<std::size_t>(w - r));
        const std::size_t start = static_cast<std::size_t>(w) & m_mask;
        const std::size_t first = std::min(n, m_capacity - start);
        std::memcpy(m_data + start, items, first * sizeof(T));
        std::memcpy(m_data, items + first, (n - first) * sizeof(T));
        m_writePos.store(w + n, std::memory_order_release);
        return n;
    }

    bool push(const T &item) { return write(&item, 1) == 1; }

    // Consumer side.
    std::size_t readAvailable() const
    {
        const auto w = m_writePos.load(std::memory_order_acquire);
        const auto r = m_readPos.load(std::memory_order_relaxed);
        return static_cast<std::size_t>(w - r);
    }

    // Calls f(const T *items, size_t n) on up to count readable items (at most two runs, as
    // they may wrap), then releases them to the producer. Returns how many were consumed.
    template <typename F>
    std::size_t consume(std::size_t count, F &&f)
    {
        const auto r = m_readPos.load(std::memory_order_relaxed);
        const auto w = m_writePos.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, static_cast<std::size_t>(w - r));
        const std::size_t start = static_cast<std::size_t>(r) & m_mask;
        const std::size_t first = std::min(n, m_capacity - start);
        if (first)
            f(m_data + start, first);
        if (n > first)
            f(m_data, n - first);
        m_readPos.store(r + n, std::memory_order_release);
        return n;
    }

    std::size_t read(T *items, std::size_t count)
    {
        std::size_t done = 0;
        return consume(count, [&](const T *p, std::size_t n) {
            std::memcpy(items + done, p, n * sizeof(T));
            done += n;
        });
    }

    bool pop(T &item) { return read(&item, 1) == 1; }

    // The oldest readable item, without consuming it.
    bool peek(T &item) const
    {
        const auto r = m_readPos.load(std::memory_order_relaxed);
        const auto w = m_writePos.load(std::memory_order_acquire);
        if (w == r)
            return false;
        item = m_data[static_cast<std::size_t>(r) & m_mask];
        return true;
    }

    // Snapshots for any thread: totals ever written and read.
    std::uint64_t writePosition() const { return m_writePos.load(std::memory_order_acquire); }
    std::uint64_t readPosition() const { return m_readPos.load(std::memory_order_acquire); }

    static constexpr std::size_t kMappedBytes = 64 * 1024;

private:
    static T *allocate(std::size_t count)
    {
        if (count * sizeof(T) < kMappedBytes)
            return new T[count];
        void *p = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // Trivially copyable items need no construction: a slot is only read after a write.
        return static_cast<T *>(p);
    }

    static void release(T *data, std::size_t count)
    {
        if (count * sizeof(T) < kMappedBytes)
            delete[] data;
        else
            ::munmap(data, count * sizeof(T));
    }

    const std::size_t m_capacity;
    const std::size_t m_mask;
    T *const m_data;
    // Separate cache lines: each position is hammered by a different core.
    alignas(64) std::atomic<std::uint64_t> m_writePos{0};
    alignas(64) std::atomic<std::uint64_t> m_readPos{0};
};

} // namespace audio
