// A test LV2 effect with a state interface and without thread-safe restore: its one input
// times its "gain" port and the level its state holds. It counts every restore() (a state
// written into it, or one of its presets chosen as a program) entered while its run() is
// inside, and every run() started while a restore() is inside: the state extension puts
// restore() in the instantiation class, so a host may never let the two overlap. A test
// reads the counts through kavro_test_state_probe_counts, and may make every restore() take
// a while (kavro_test_state_probe_set_restore_micros), as one that loads a file does.
// Its state also holds a number it changes by itself while it runs, as a plug-in that learns
// from what it hears does: every run() adds one. kavro_test_state_probe_ticks tells the number
// the instance that ran last holds and the number the last restore() brought;
// kavro_test_state_probe_instances how many instances were made.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace
{
constexpr const char* pluginUri = "urn:kavro:test:lv2-state-probe";
constexpr const char* levelUri = "urn:kavro:test:lv2-state-probe#level";
constexpr const char* ticksUri = "urn:kavro:test:lv2-state-probe#ticks";

std::atomic<long> runs { 0 }, restores { 0 }, overlaps { 0 }, instances { 0 };
std::atomic<long> lastRunTicks { 0 }, lastRestoredTicks { -1 };
std::atomic<int> restoreMicros { 0 };

struct Probe
{
    const float* in = nullptr;
    float* out = nullptr;
    const float* gain = nullptr;
    LV2_URID levelKey = 0, ticksKey = 0;
    LV2_URID floatType = 0, intType = 0;

    // What the state holds. Plain, as a plug-in's own data is: only a host that keeps
    // restore() and run() apart keeps it from being a data race.
    float level = 1.0f;
    // Counts its runs: the state it saves changes with every block it plays. Atomic, because
    // save() may be called beside run() (the state extension gives it a class of its own).
    std::atomic<int32_t> ticks { 0 };

    std::atomic<int> insideRun { 0 }, insideRestore { 0 };
};

LV2_Handle instantiate (const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp (features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> (features[i]->data);
    if (map == nullptr)
        return nullptr;

    instances.fetch_add (1);
    auto* probe = new Probe();
    probe->levelKey = map->map (map->handle, levelUri);
    probe->floatType = map->map (map->handle, LV2_ATOM__Float);
    probe->ticksKey = map->map (map->handle, ticksUri);
    probe->intType = map->map (map->handle, LV2_ATOM__Int);
    return probe;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& probe = *static_cast<Probe*> (handle);
    if (port == 0)
        probe.in = static_cast<const float*> (data);
    else if (port == 1)
        probe.out = static_cast<float*> (data);
    else if (port == 2)
        probe.gain = static_cast<const float*> (data);
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    auto& probe = *static_cast<Probe*> (handle);
    // In, then look: with the restore's own in-then-look (both sequentially consistent),
    // two calls that overlap cannot both miss each other.
    probe.insideRun.fetch_add (1);
    if (probe.insideRestore.load() != 0)
        overlaps.fetch_add (1);

    if (probe.in != nullptr && probe.out != nullptr)
    {
        const float g = (probe.gain != nullptr ? *probe.gain : 1.0f) * probe.level;
        for (uint32_t i = 0; i < numSamples; ++i)
            probe.out[i] = probe.in[i] * g;
    }

    lastRunTicks.store (probe.ticks.fetch_add (1, std::memory_order_relaxed) + 1);
    runs.fetch_add (1);
    probe.insideRun.fetch_sub (1);
}

void cleanup (LV2_Handle handle)
{
    delete static_cast<Probe*> (handle);
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                       const LV2_Feature* const*)
{
    const auto& probe = *static_cast<const Probe*> (handle);
    const auto stored = store (state, probe.levelKey, &probe.level, sizeof (float), probe.floatType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (stored != LV2_STATE_SUCCESS)
        return stored;
    const int32_t ticks = probe.ticks.load (std::memory_order_relaxed);
    return store (state, probe.ticksKey, &ticks, sizeof (int32_t), probe.intType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                          const LV2_Feature* const*)
{
    auto& probe = *static_cast<Probe*> (handle);
    probe.insideRestore.fetch_add (1);
    if (probe.insideRun.load() != 0)
        overlaps.fetch_add (1);
    restores.fetch_add (1);

    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* value = retrieve (state, probe.levelKey, &size, &type, &flags);
    // A state without the level (a preset) restores the default.
    probe.level = value != nullptr && size == sizeof (float) && type == probe.floatType ? *static_cast<const float*> (value) : 1.0f;
    const void* ticks = retrieve (state, probe.ticksKey, &size, &type, &flags);
    const int32_t restored = ticks != nullptr && size == sizeof (int32_t) && type == probe.intType ? *static_cast<const int32_t*> (ticks) : 0;
    probe.ticks.store (restored, std::memory_order_relaxed);
    lastRestoredTicks.store (restored);

    if (const int micros = restoreMicros.load(); micros > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (micros));

    probe.insideRestore.fetch_sub (1);
    return LV2_STATE_SUCCESS;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}

const LV2_Descriptor descriptor { pluginUri, instantiate, connectPort, nullptr, run, nullptr, cleanup, extensionData };
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

/** Every run() and restore() of every instance so far, and how often one began while the
    other was inside the same instance. */
LV2_SYMBOL_EXPORT void kavro_test_state_probe_counts (long* runCount, long* restoreCount, long* overlapCount)
{
    *runCount = runs.load();
    *restoreCount = restores.load();
    *overlapCount = overlaps.load();
}

/** The number the instance that ran last holds (its runs since its state began), and the
    number the last restore() brought (-1 before any). */
LV2_SYMBOL_EXPORT void kavro_test_state_probe_ticks (long* lastRun, long* lastRestored)
{
    *lastRun = lastRunTicks.load();
    *lastRestored = lastRestoredTicks.load();
}

/** How long each restore() takes from now on (0: as long as it needs). */
LV2_SYMBOL_EXPORT void kavro_test_state_probe_set_restore_micros (int micros)
{
    restoreMicros.store (micros);
}

/** Every instance made so far. */
LV2_SYMBOL_EXPORT long kavro_test_state_probe_instances()
{
    return instances.load();
}
