#include "PluginTestSupport.h"

#include "plugins/PluginSlotChain.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
// x42's delay line from Debian's x42-plugins: one audio input and output, a
// "Delay Time" in samples (0 to 192000) that it reports as its latency.
constexpr const char* delayLineUri = "http://gareus.org/oss/lv2/nodelay";

std::optional<juce::PluginDescription> findDelayLine (plugins::PluginManager& manager)
{
    auto* lv2 = manager.findFormat ("LV2");

    if (lv2 == nullptr)
        return std::nullopt;

    juce::OwnedArray<juce::PluginDescription> found;
    lv2->findAllTypesForFile (found, delayLineUri);
    return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
}

// Runs blocks until the delay has settled, then returns where an impulse comes out.
int impulseOutputPosition (plugins::PluginSlotChain& chain)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (1, 256);

    for (int i = 0; i < 64; ++i)
    {
        block.clear();
        chain.processBlock (block, midi);
    }

    block.clear();
    block.setSample (0, 0, 1.0f);
    chain.processBlock (block, midi);

    for (int i = 0; i < block.getNumSamples(); ++i)
        if (std::abs (block.getSample (0, i)) > 0.5f)
            return i;

    return -1;
}
} // namespace

TEST (Lv2Hosting, ARealLv2PluginRunsInAChainAndItsStateRoundTrips)
{
    PluginTestContext ctx;
    const auto description = findDelayLine (*ctx.manager);

    if (! description.has_value())
        GTEST_SKIP() << "x42's delay line is not installed";

    plugins::PluginSlotChain chain (*ctx.manager);
    ctx.manager->setupPluginSlotChainCallbacks (chain);
    chain.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (chain.loadPlugin (0, plugins::PluginDescription (*description)));

    auto* host = chain.getPluginHost (0);
    auto* delay = host->getParameter ("Delay Time");
    ASSERT_NE (delay, nullptr);
    // The port is integer valued; a quarter sample above 64 lands on 64 whether the
    // host rounds or truncates.
    delay->setValueNotifyingHost (64.25f / 192000.0f);

    EXPECT_EQ (impulseOutputPosition (chain), 64);
    EXPECT_EQ (chain.getTotalLatencySamples(), 64);

    chain.saveChainState();
    const auto saved = chain.getSavedState (0);
    ASSERT_FALSE (saved.isEmpty());

    // A fresh instance of the plug-in, given the saved state, delays by the same amount.
    plugins::PluginSlotChain restored (*ctx.manager);
    restored.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (restored.loadPlugin (5, plugins::PluginDescription (*description)));
    EXPECT_EQ (impulseOutputPosition (restored), 0);
    restored.getPluginHost (5)->setState (saved);
    EXPECT_EQ (impulseOutputPosition (restored), 64);
}
} // namespace kavrodaw::test
