#pragma once

#include "plugins/PluginManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <optional>

namespace kavrodaw::test
{
/** The test's LV2 state probe (tests/plugin_fixtures/lv2/TestLv2StateProbe.cpp), for tests
    built with KAVRO_TEST_LV2_PROBE_LIBRARY: its description, found by the LV2 format, and its
    library, opened beside the LV2 host's own load of it (the same copy), for what it counts:
    its instances, its restore() calls, and the number its state holds, which each run() moves on by one. */
class Lv2StateProbe
{
public:
    static constexpr const char* uri = "urn:kavro:test:lv2-state-probe";

    Lv2StateProbe() : handle (dlopen (KAVRO_TEST_LV2_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle != nullptr)
        {
            readCounts = reinterpret_cast<CountsFunction> (dlsym (handle, "kavro_test_state_probe_counts"));
            readTicks = reinterpret_cast<TicksFunction> (dlsym (handle, "kavro_test_state_probe_ticks"));
            readInstances = reinterpret_cast<InstancesFunction> (dlsym (handle, "kavro_test_state_probe_instances"));
        }
    }

    ~Lv2StateProbe()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    bool isOpen() const noexcept { return readCounts != nullptr && readTicks != nullptr && readInstances != nullptr; }

    /** Every restore() of every instance so far. */
    long restores() const
    {
        long runs = 0, restored = 0, overlaps = 0;
        readCounts (&runs, &restored, &overlaps);
        return restored;
    }

    /** Every instance of the probe made so far. */
    long instances() const { return readInstances(); }

    /** The number the instance that ran last holds. */
    long ticksOfLastRun() const
    {
        long run = 0, restored = 0;
        readTicks (&run, &restored);
        return run;
    }

    /** The number the last restore() brought (-1 before any). */
    long ticksOfLastRestore() const
    {
        long run = 0, restored = 0;
        readTicks (&run, &restored);
        return restored;
    }

    /** The probe as the LV2 format finds it in the test's bundles. */
    static std::optional<juce::PluginDescription> find (plugins::PluginManager& manager)
    {
        auto* lv2 = manager.findFormat ("LV2");
        if (lv2 == nullptr)
            return std::nullopt;
        const auto bundles = juce::File (KAVRO_TEST_LV2_PROBE_LIBRARY).getParentDirectory().getParentDirectory();
        (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
        juce::OwnedArray<juce::PluginDescription> found;
        lv2->findAllTypesForFile (found, uri);
        return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
    }

private:
    using CountsFunction = void (*) (long*, long*, long*);
    using TicksFunction = void (*) (long*, long*);
    using InstancesFunction = long (*)();

    void* handle = nullptr;
    CountsFunction readCounts = nullptr;
    TicksFunction readTicks = nullptr;
    InstancesFunction readInstances = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Lv2StateProbe)
};
} // namespace kavrodaw::test
