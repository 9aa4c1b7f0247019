#pragma once

#include "support/FakePluginFormat.h"
#include "support/TempAppData.h"

#include "plugins/PluginManager.h"

#include <atomic>

namespace kavrodaw::test
{
/** Collects the logger's lines while it lives. */
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();

    juce::StringArray lines;
    bool contains (const juce::String& fragment) const;
    int count (const juce::String& fragment) const;
};

/** A private application-data folder, a fake format registered in a fresh
    manager and the log captured.
*/
struct PluginTestContext
{
    PluginTestContext();
    ~PluginTestContext();

    TempAppData appData;
    LogCapture log;
    std::unique_ptr<plugins::PluginManager> manager;
};

/** A manual watchdog clock for the plug-in hosts. */
struct ManualClock
{
    ManualClock();
    ~ManualClock();
    static void advanceMs (juce::int64 ms);
    static std::atomic<juce::int64> nowMs;
};

/** Counts heap allocations made by the calling thread while counting is on. */
juce::AudioBuffer<float> makeRamp (int channels, int samples, float scale = 0.01f);
} // namespace kavrodaw::test
