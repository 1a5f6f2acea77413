#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "audio/common/spsc_ring.h"
#include "audio/output/playback_port.h"

using audio::SpscRing;

TEST(SpscRing, CapacityIsAPowerOfTwoAndWrapsCorrectly)
{
    SpscRing<int> ring(5);
    EXPECT_EQ(ring.capacity(), 8u);
    int out[8] = {};
    for (int round = 0; round < 5; ++round) { // every round wraps at another place
        const int in[6] = {1 + round, 2, 3, 4, 5, 6};
        EXPECT_EQ(ring.write(in, 6), 6u);
        EXPECT_EQ(ring.write(in, 6), 2u); // only two slots left
        EXPECT_EQ(ring.writeAvailable(), 0u);
        EXPECT_EQ(ring.read(out, 8), 8u);
        EXPECT_EQ(out[0], 1 + round);
        EXPECT_EQ(out[6], 1 + round);
        EXPECT_EQ(out[7], 2);
        EXPECT_EQ(ring.readAvailable(), 0u);
    }
    int v = 0;
    EXPECT_FALSE(ring.pop(v));
    EXPECT_FALSE(ring.peek(v));
}

// A producer and a consumer thread move a counting sequence through a small ring in chunks
// of random size; the consumer must see every number once, in order.
template <typename T, typename Make, typename Check>
void stress(std::size_t capacity, std::uint64_t total, Make make, Check check)
{
    SpscRing<T> ring(capacity);
    std::thread producer([&] {
        std::mt19937 rng(1);
        std::vector<T> chunk;
        std::uint64_t next = 0;
        while (next < total) {
            const std::size_t n = std::min<std::uint64_t>(1 + rng() % 300, total - next);
            chunk.clear();
            for (std::size_t i = 0; i < n; ++i)
                chunk.push_back(make(next + i));
            std::size_t done = 0;
            while (done < n) {
                done += ring.write(chunk.data() + done, n - done);
                if (done < n)
                    std::this_thread::yield();
            }
            next += n;
        }
    });
    std::mt19937 rng(2);
    std::uint64_t expected = 0;
    bool ok = true;
    while (expected < total && ok) {
        const std::size_t n = ring.consume(1 + rng() % 300, [&](const T *items, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                ok = ok && check(items[i], expected + i);
            expected += count;
        });
        if (n == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(expected, total);
    EXPECT_EQ(ring.readAvailable(), 0u);
}

TEST(SpscRing, TwoThreadsPassEveryItemOnceInOrder)
{
    stress<float>(
        512, 2'000'000, [](std::uint64_t i) { return float(i % 1000003); },
        [](float v, std::uint64_t i) { return v == float(i % 1000003); });
    stress<audio::Marker>(
        64, 300'000, [](std::uint64_t i) { return audio::Marker{i * 3, std::uint32_t(i)}; },
        [](const audio::Marker &m, std::uint64_t i) { return m.frame == i * 3 && m.seq == std::uint32_t(i); });
}

// A stream's rings come and go with every station switch. Once glibc has seen a large block
// freed it serves blocks of that size from its heaps, whose freed pages stay resident, so a
// player that switched stations kept growing. A large ring must not come from malloc at all;
// its storage still holds a full ring's worth of items, wrapped.
TEST(SpscRing, LargeRingStorageDoesNotComeFromMalloc)
{
    {
        // What a stream's first free did: the dynamic mmap threshold rises above this size.
        void *volatile block = std::malloc(8 << 20);
        std::free(block);
    }
    constexpr std::size_t kFrames = 512 * 1024; // a stream's PCM ring: 2 MiB of float
    constexpr std::size_t kSlack = 64 * 1024;
    const struct mallinfo2 before = mallinfo2();
    {
        SpscRing<float> ring(kFrames);
        const struct mallinfo2 during = mallinfo2();
        EXPECT_LT(during.uordblks, before.uordblks + kSlack);
        EXPECT_LT(during.hblkhd, before.hblkhd + kSlack);

        std::vector<float> in(kFrames), out(kFrames);
        for (std::size_t round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < kFrames; ++i)
                in[i] = float(i + round);
            ASSERT_EQ(ring.write(in.data(), 1000), 1000u);
            ASSERT_EQ(ring.read(out.data(), 1000), 1000u);
            ASSERT_EQ(ring.write(in.data(), kFrames), kFrames); // wraps after the first 1000
            ASSERT_EQ(ring.read(out.data(), kFrames), kFrames);
            EXPECT_EQ(in, out);
        }
    }
}
