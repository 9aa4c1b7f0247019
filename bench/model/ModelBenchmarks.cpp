#include <benchmark/benchmark.h>

#include "model/AutomationLane.h"
#include "model/TempoMap.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Counts every heap allocation in this binary, so a benchmark can report that its
// read path allocates nothing. The replacements pair malloc with free, which GCC's
// new/delete matching check cannot see through.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{
std::atomic<std::size_t> allocationCount { 0 };
}

void* operator new (std::size_t size)
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

using namespace kavrodaw::model;
using kavrodaw::EpochReclaimer;

namespace
{
TempoMap makeMap (EpochReclaimer& reclaimer, int numEvents)
{
    TempoMap map (reclaimer);
    for (int i = 1; i < numEvents; ++i)
        map.addTempoChange ({ i * 4.0, 90.0 + (i % 60), 3 + (i % 5), 4 });
    return map;
}

/** Runs one read-path conversion over the whole span of the map and reports the
    number of allocations seen during the timed loop (expected: zero). */
template <typename Call>
void runConversion (benchmark::State& state, Call&& call)
{
    EpochReclaimer reclaimer;
    const auto numEvents = (int) state.range (0);
    const auto map = makeMap (reclaimer, numEvents);
    auto reader = reclaimer.registerReader();
    const double spanBeats = numEvents * 4.0 + 8.0;

    double x = 0.0;
    const auto before = allocationCount.load();
    for (auto _ : state)
    {
        EpochReclaimer::ScopedRead scope (reader);
        const auto* snapshot = map.getSnapshotRealtime();
        benchmark::DoNotOptimize (call (*snapshot, x));
        x += 0.37;
        if (x > spanBeats)
            x -= spanBeats;
    }
    state.counters["allocations"] = (double) (allocationCount.load() - before);
}
} // namespace

static void BM_TempoBeatsToSeconds (benchmark::State& state)
{
    runConversion (state, [] (const TempoMapSnapshot& s, double beat) { return s.beatsToSeconds (beat); });
}

static void BM_TempoSecondsToBeats (benchmark::State& state)
{
    runConversion (state, [] (const TempoMapSnapshot& s, double x) { return s.secondsToBeats (x * 0.5); });
}

static void BM_TempoSamplesToBeats (benchmark::State& state)
{
    runConversion (state, [] (const TempoMapSnapshot& s, double x) { return s.samplesToBeats ((juce::int64) (x * 22050.0), 44100.0); });
}

static void BM_TempoAtBeat (benchmark::State& state)
{
    runConversion (state, [] (const TempoMapSnapshot& s, double beat) { return s.getTempoAtBeat (beat); });
}

BENCHMARK (BM_TempoBeatsToSeconds)->Arg (1)->Arg (16)->Arg (256);
BENCHMARK (BM_TempoSecondsToBeats)->Arg (1)->Arg (16)->Arg (256);
BENCHMARK (BM_TempoSamplesToBeats)->Arg (1)->Arg (16)->Arg (256);
BENCHMARK (BM_TempoAtBeat)->Arg (1)->Arg (16)->Arg (256);

static void BM_AutomationValueAtTime (benchmark::State& state)
{
    const auto numPoints = (int) state.range (0);
    AutomationLane lane;
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    for (int i = 0; i < numPoints; ++i)
        lane.addPoint (i * 0.25, value (rng), (AutomationCurveType) (i % 4), value (rng) * 2.0f - 1.0f);

    std::uniform_real_distribution<double> time (0.0, numPoints * 0.25);
    std::vector<double> queries (4096);
    for (auto& q : queries)
        q = time (rng);

    size_t i = 0;
    const auto before = allocationCount.load();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (lane.getValueAtTime (queries[i]));
        i = (i + 1) & (queries.size() - 1);
    }
    state.counters["allocations"] = (double) (allocationCount.load() - before);
}

BENCHMARK (BM_AutomationValueAtTime)->Arg (10000);
