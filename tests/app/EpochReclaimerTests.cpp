#include <gtest/gtest.h>

#include "app/EpochReclaimer.h"

#include <atomic>
#include <thread>

using namespace kavrodaw;

namespace
{
/** A published value whose integrity a reader can check: freed memory or a torn
    publication shows up as a mismatch between the fields. */
struct Checked
{
    explicit Checked (std::uint64_t v) : value (v), mirror (~v), alive (0x5afe5afe) {}
    ~Checked() { alive = 0; }
    [[nodiscard]] bool isIntact() const { return alive == 0x5afe5afe && mirror == ~value; }

    std::uint64_t value;
    std::uint64_t mirror;
    std::uint32_t alive;
};
} // namespace

TEST (EpochReclaimer, FreesOnlyWhatNoReaderInsideABlockCanHold)
{
    EpochReclaimer reclaimer;
    auto early = reclaimer.registerReader();
    auto late = reclaimer.registerReader();
    ASSERT_TRUE (early.isValid() && late.isValid());

    auto first = std::make_shared<const int> (1);
    std::weak_ptr<const int> firstWeak = first;

    early.beginRead();            // may hold `first`
    reclaimer.retire (std::move (first));
    late.beginRead();             // began after the retirement: cannot hold it

    auto second = std::make_shared<const int> (2);
    std::weak_ptr<const int> secondWeak = second;
    reclaimer.retire (std::move (second));

    EXPECT_EQ (reclaimer.collect(), 0);
    EXPECT_FALSE (firstWeak.expired());

    early.endRead();
    // `late` began after the first retirement but before the second.
    EXPECT_EQ (reclaimer.collect(), 1);
    EXPECT_TRUE (firstWeak.expired());
    EXPECT_FALSE (secondWeak.expired());

    late.beginRead();
    EXPECT_EQ (reclaimer.collect(), 1);
    EXPECT_TRUE (secondWeak.expired());
    late.endRead();
}

TEST (EpochReclaimer, ReaderSlotsAreLimitedAndReleasedWithTheirReader)
{
    EpochReclaimer reclaimer;
    std::vector<EpochReclaimer::Reader> readers;
    for (int i = 0; i < EpochReclaimer::maxReaders; ++i)
        readers.push_back (reclaimer.registerReader());
    for (const auto& r : readers)
        EXPECT_TRUE (r.isValid());

    // A released reader that was inside a block no longer holds anything back.
    readers[3].beginRead();
    reclaimer.retire (std::make_shared<const int> (7));
    EXPECT_EQ (reclaimer.collect(), 0);
    readers[3] = {};
    EXPECT_EQ (reclaimer.collect(), 1);
    EXPECT_TRUE (reclaimer.registerReader().isValid());
}

TEST (EpochReclaimer, PublisherAndReaderThreadsNeverSeeAFreedOrTornSnapshot)
{
    EpochReclaimer reclaimer;
    PublishedPointer<Checked> published (reclaimer);
    published.publish (std::make_shared<const Checked> (0));

    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> reads { 0 };
    std::atomic<std::uint64_t> faults { 0 };
    std::atomic<std::uint64_t> backwards { 0 };

    std::thread reader ([&]
    {
        auto slot = reclaimer.registerReader();
        std::uint64_t last = 0;
        while (! stop.load())
        {
            EpochReclaimer::ScopedRead scope (slot);
            const auto* snapshot = published.get();
            // Keep the pointer for a while, as an audio block would.
            for (int i = 0; i < 64; ++i)
            {
                if (snapshot == nullptr || ! snapshot->isIntact())
                    faults.fetch_add (1);
            }
            if (snapshot != nullptr)
            {
                if (snapshot->value < last)
                    backwards.fetch_add (1);
                last = snapshot->value;
            }
            reads.fetch_add (1);
        }
    });

    constexpr std::uint64_t publications = 20000;
    for (std::uint64_t i = 1; i <= publications; ++i)
    {
        published.publish (std::make_shared<const Checked> (i));
        if (i % 64 == 0)
            reclaimer.collect();
    }

    // Let the reader see the final state before stopping.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop.store (true);
    reader.join();

    EXPECT_EQ (faults.load(), 0u);
    EXPECT_EQ (backwards.load(), 0u);
    EXPECT_GT (reads.load(), 0u);

    // With the reader gone, everything but the current object is released.
    reclaimer.collect();
    EXPECT_EQ (reclaimer.getNumRetired(), 0);
    EXPECT_EQ (published.get()->value, publications);
}
