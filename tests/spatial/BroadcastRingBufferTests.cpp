#include "spatial/BroadcastRingBuffer.h"
#include "spatial/SpatialProtocol.h"
#include "app/WebSocketFrame.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace kavrodaw::spatial
{
namespace
{
    std::vector<juce::uint8> pattern (int size, int seed)
    {
        std::vector<juce::uint8> bytes ((size_t) size);
        for (int i = 0; i < size; ++i)
            bytes[(size_t) i] = (juce::uint8) (seed * 31 + i * 7);
        return bytes;
    }
} // namespace

TEST (BroadcastRingBuffer, ASmallRingHas256BytesAndRefusesWhatCannotFitWhole)
{
    BroadcastRingBuffer ring (100);
    EXPECT_EQ (ring.getCapacity(), 256);

    const auto big = pattern (253, 1);
    EXPECT_FALSE (ring.tryWrite (big.data(), 253));  // more than capacity - 4
    EXPECT_FALSE (ring.tryWrite (big.data(), 252));  // needs 256 free bytes; the ring holds 255
    EXPECT_TRUE (ring.tryWrite (big.data(), 251));
    EXPECT_FALSE (ring.tryWrite (big.data(), 1));    // full: refused whole
    EXPECT_FALSE (ring.tryWrite (nullptr, 10));
    EXPECT_FALSE (ring.tryWrite (big.data(), 0));

    std::vector<juce::uint8> out (300);
    EXPECT_EQ (ring.tryRead (out.data(), (int) out.size()), 251);
    EXPECT_TRUE (std::equal (big.begin(), big.begin() + 251, out.begin()));
    EXPECT_EQ (ring.tryRead (out.data(), (int) out.size()), 0);

    BroadcastRingBuffer large (16777216);
    const std::vector<juce::uint8> largest (16777211, 7);
    EXPECT_FALSE (large.tryWrite (largest.data(), 16777212));
    EXPECT_TRUE (large.tryWrite (largest.data(), 16777211));
}

TEST (BroadcastRingBuffer, RecordsAndTheirLengthsWrapAroundTheEnd)
{
    BroadcastRingBuffer ring (256);
    std::vector<juce::uint8> out (256);
    // Every offset of the length prefix against the end of the storage, the split prefix among them.
    for (int round = 0; round < 300; ++round)
    {
        const int size = 1 + (round * 37) % 120;
        const auto record = pattern (size, round);
        ASSERT_TRUE (ring.tryWrite (record.data(), size)) << round;
        ASSERT_EQ (ring.tryRead (out.data(), (int) out.size()), size) << round;
        ASSERT_TRUE (std::equal (record.begin(), record.end(), out.begin())) << round;
    }
}

TEST (BroadcastRingBuffer, ATooLargeRecordIsSkippedAndABrokenLengthEmptiesTheRing)
{
    BroadcastRingBuffer ring (1024);
    const auto first = pattern (100, 1), second = pattern (10, 2);
    ASSERT_TRUE (ring.tryWrite (first.data(), 100));
    ASSERT_TRUE (ring.tryWrite (second.data(), 10));
    std::vector<juce::uint8> out (50);
    EXPECT_EQ (ring.tryRead (out.data(), 50), 0);   // the first does not fit: thrown away
    EXPECT_EQ (ring.tryRead (out.data(), 50), 10);  // the next one still comes
    EXPECT_TRUE (std::equal (second.begin(), second.end(), out.begin()));

    const juce::int32 broken = -5;
    BroadcastRingBuffer corrupt (256);
    ASSERT_TRUE (corrupt.tryWrite (first.data(), 20));
    corrupt.copyToRing (0, &broken, 4);
    EXPECT_EQ (corrupt.tryRead (out.data(), 50), 0);
    EXPECT_EQ (corrupt.getNumReady(), 0);
}

TEST (BroadcastRingBuffer, ManyWritersAndOneReaderSeeEveryAcceptedRecordWhole)
{
    BroadcastRingBuffer ring (64 * 1024);
    constexpr int writers = 4, perWriter = 5000;
    std::atomic<int> accepted { 0 };
    std::atomic<bool> done { false };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            for (int i = 0; i < perWriter; ++i)
            {
                // Each record names its writer and number and carries a pattern the reader checks.
                const int size = 8 + (i * 13 + w) % 500;
                auto record = pattern (size, w * perWriter + i);
                const juce::int32 tag = w * perWriter + i;
                std::memcpy (record.data(), &tag, 4);
                if (ring.tryWrite (record.data(), size))
                    ++accepted;
            }
        });

    int read = 0, damaged = 0;
    std::vector<juce::uint8> out (1024);
    std::thread reader ([&]
    {
        while (! done.load() || ring.getNumReady() > 0)
        {
            const int size = ring.tryRead (out.data(), (int) out.size());
            if (size == 0)
            {
                std::this_thread::yield();
                continue;
            }
            juce::int32 tag = 0;
            std::memcpy (&tag, out.data(), 4);
            auto expected = pattern (size, tag);
            std::memcpy (expected.data(), &tag, 4);
            if (! std::equal (expected.begin(), expected.end(), out.begin()))
                ++damaged;
            ++read;
        }
    });
    for (auto& t : threads)
        t.join();
    done = true;
    reader.join();

    EXPECT_EQ (damaged, 0);
    EXPECT_EQ (read, accepted.load());
    EXPECT_GT (accepted.load(), 0);
}

TEST (BroadcastRingBuffer, ALevelFrameIsFormattedFramedAndQueuedWithoutAllocating)
{
    if (! test::AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocator is not counted in sanitizer builds";
    BroadcastRingBuffer ring (4096);
    char text[protocol::audioFrameBufferBytes];
    juce::uint8 frame[protocol::audioFrameBufferBytes + 10];

    const test::ScopedAllocationCount allocations;
    for (juce::uint64 i = 0; i < 10; ++i)
    {
        const int length = formatAudioFrame (text, sizeof (text), 0.5f, 0.5f, 0.25f, 0.25f, i, 16.0 * (double) i);
        const auto size = kavrodaw::encodeTextFrameRaw (text, (size_t) length, frame, sizeof (frame));
        ASSERT_GT (size, 0u);
        ASSERT_TRUE (ring.tryWrite (frame, (int) size));
    }
    EXPECT_EQ (allocations.get(), 0u);
}
} // namespace kavrodaw::spatial
