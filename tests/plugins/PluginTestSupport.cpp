#include "PluginTestSupport.h"

#include "app/Logger.h"
#include "plugins/PluginHost.h"

#include <cstdlib>
#include <new>

namespace kavrodaw::test
{
LogCapture::LogCapture()
{
    Logger::setSink ([this] (const juce::String& line) { lines.add (line); });
}

LogCapture::~LogCapture()
{
    Logger::setSink ({});
}

bool LogCapture::contains (const juce::String& fragment) const
{
    return count (fragment) > 0;
}

int LogCapture::count (const juce::String& fragment) const
{
    int n = 0;

    for (const auto& l : lines)
        if (l.contains (fragment))
            ++n;

    return n;
}

PluginTestContext::PluginTestContext()
{
    FakePluginFormat::clearBehaviours();
    manager = std::make_unique<plugins::PluginManager>();
    manager->addExtraFormat (std::make_unique<FakePluginFormat>());
}

PluginTestContext::~PluginTestContext()
{
    manager.reset();
    FakePluginFormat::clearBehaviours();
}

std::atomic<juce::int64> ManualClock::nowMs { 1000000 };

ManualClock::ManualClock()
{
    plugins::PluginHost::setClockForTesting ([] { return nowMs.load(); });
}

ManualClock::~ManualClock()
{
    plugins::PluginHost::setClockForTesting (nullptr);
}

void ManualClock::advanceMs (juce::int64 ms)
{
    nowMs += ms;
}

juce::AudioBuffer<float> makeRamp (int channels, int samples, float scale)
{
    juce::AudioBuffer<float> b (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (float) (i + 1) * scale * (float) (ch + 1));

    return b;
}

} // namespace kavrodaw::test
