#include "stems/SessionCache.h"

#include "StemTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    /** A cache whose backends are fakes; counts the backends alive, and a path named "bad" fails to load. */
    struct Fixture
    {
        std::shared_ptr<std::atomic<int>> alive = std::make_shared<std::atomic<int>> (0);
        juce::int64 clock = 1000;

        struct Counted final : test::FakeBackend
        {
            explicit Counted (std::shared_ptr<std::atomic<int>> c) : count (std::move (c)) { ++*count; }
            ~Counted() override { --*count; }
            std::shared_ptr<std::atomic<int>> count;
        };

        std::unique_ptr<SessionCache> make (int capacity)
        {
            auto counter = alive;
            auto cache = std::make_unique<SessionCache> (capacity, [counter] (const ComputeDevice& d, juce::String* error) -> std::unique_ptr<IInferenceBackend>
            {
                if (d.type == DeviceType::CUDA)
                {
                    *error = "CUDA support not enabled in this build";
                    return nullptr;
                }
                return std::make_unique<Counted> (counter);
            });
            cache->setClockForTesting ([this] { return clock; });
            return cache;
        }

        static ModelConfig model (const char* name)
        {
            ModelConfig c;
            c.modelFile = juce::File ("/models").getChildFile (name);
            return c;
        }
    };

    ComputeDevice device (DeviceType type)
    {
        ComputeDevice d;
        d.type = type;
        return d;
    }
} // namespace

TEST (SessionCache, CapacityIsAtLeastOne)
{
    EXPECT_EQ (SessionCache (0).getCapacity(), 1);
    EXPECT_EQ (SessionCache (-3).getCapacity(), 1);
    EXPECT_EQ (SessionCache (4).getCapacity(), 4);
}

TEST (SessionCache, HitsMissesAndUncachedLeases)
{
    Fixture f;
    auto cache = f.make (1);
    auto first = cache->acquire (Fixture::model ("a"), {});
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isCached());
    auto* backendA = first->get();

    // Full and in use: another model gets a lease of its own that is not cached.
    auto second = cache->acquire (Fixture::model ("b"), {});
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (second->isCached());
    EXPECT_EQ (f.alive->load(), 2);
    second.reset();
    EXPECT_EQ (f.alive->load(), 1) << "an uncached lease destroys its backend";
    EXPECT_EQ (cache->size(), 1);

    first.reset();
    auto again = cache->acquire (Fixture::model ("a"), {});
    EXPECT_EQ (again->get(), backendA) << "a hit reuses the loaded backend";

    // Moving a lease moves the return: the moved-from one gives nothing back.
    SessionCache::Lease moved (std::move (*again));
    again.reset();
    EXPECT_EQ (cache->acquire (Fixture::model ("a"), {})->isCached(), false) << "still lent out";
    EXPECT_EQ (moved.get(), backendA);

    EXPECT_EQ (cache->acquire (Fixture::model ("a"), device (DeviceType::CUDA)), nullptr) << "no backend, no lease";
}

TEST (SessionCache, LeastRecentlyUsedIsEvictedTiesToTheEarlierEntry)
{
    Fixture f;
    auto cache = f.make (2);
    f.clock = 5000;
    cache->acquire (Fixture::model ("a"), {}).reset();
    cache->acquire (Fixture::model ("b"), {}).reset(); // same millisecond
    ASSERT_EQ (cache->size(), 2);
    cache->acquire (Fixture::model ("c"), {}).reset();
    EXPECT_EQ (cache->size(), 2);
    EXPECT_EQ (f.alive->load(), 2) << "a's backend went";

    // b is still cached (a hit creates nothing), a is gone (a miss creates one).
    const int before = f.alive->load();
    auto b = cache->acquire (Fixture::model ("b"), {});
    EXPECT_EQ (f.alive->load(), before);
    b.reset();

    // The same model on two devices takes two entries.
    auto cacheTwo = f.make (4);
    auto cpu = cacheTwo->acquire (Fixture::model ("a"), {});
    auto coreml = cacheTwo->acquire (Fixture::model ("a"), device (DeviceType::CoreML));
    EXPECT_EQ (cacheTwo->size(), 2);
}

TEST (SessionCache, LeasesOutliveClearAndEvictionOfNeighbours)
{
    Fixture f;
    auto cache = f.make (3);
    auto a = cache->acquire (Fixture::model ("a"), {});
    cache->acquire (Fixture::model ("b"), {}).reset();
    auto* backendA = a->get();

    cache->evict (juce::File ("/models/b").getFullPathName());
    EXPECT_EQ (cache->size(), 1);
    a.reset();
    EXPECT_EQ (cache->acquire (Fixture::model ("a"), {})->get(), backendA) << "returned to its own entry";

    auto held = cache->acquire (Fixture::model ("a"), {});
    cache->clear();
    EXPECT_EQ (cache->size(), 0);
    const int alive = f.alive->load();
    held.reset();
    EXPECT_EQ (f.alive->load(), alive - 1) << "a lease returned after clear destroys its backend";
    EXPECT_EQ (cache->size(), 0);
}
} // namespace kavrodaw::stems
