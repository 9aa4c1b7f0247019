#include "PluginTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrodaw::test
{
namespace
{
// x42's delay line from Debian's x42-plugins: one audio input and output, a
// "Delay Time" in samples (0 to 192000) that it reports as its latency.
constexpr const char* delayLineUri = "http://gareus.org/oss/lv2/nodelay";

// x42's stereo equaliser (x42-eq), also from x42-plugins: a state of control ports alone.
constexpr const char* equaliserUri = "http://gareus.org/oss/lv2/fil4#stereo";

std::optional<juce::PluginDescription> findLv2 (plugins::PluginManager& manager, const char* uri)
{
    auto* lv2 = manager.findFormat ("LV2");

    if (lv2 == nullptr)
        return std::nullopt;

    juce::OwnedArray<juce::PluginDescription> found;
    lv2->findAllTypesForFile (found, uri);
    return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
}

std::optional<juce::PluginDescription> findDelayLine (plugins::PluginManager& manager)
{
    return findLv2 (manager, delayLineUri);
}

juce::MemoryBlock textBlock (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// One block of silence: an LV2 port takes what its parameter was set to as the plug-in runs.
void runOnce (plugins::PluginHost& host)
{
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    block.clear();
    (void) host.processBlock (block, midi);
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

// A state restored from a text is what the first read gives, as it came, while the plug-in holds
// what the text says and the text is one a read would write: of this plug-in's state, under the
// name a read gives it, naming no file. A text with a comment before it shows which: a state
// written anew never has one. Any other text, or the state once it moved, is written anew, as a
// read of the same state writes it.
TEST (Lv2Hosting, ARestoredStateTextIsWhatAReadGivesOnlyWhileThePlugInHoldsWhatItSays)
{
    PluginTestContext ctx;
    const auto description = findLv2 (*ctx.manager, equaliserUri);

    if (! description.has_value())
        GTEST_SKIP() << "x42-eq is not installed";

    const auto load = [&] (plugins::PluginHost& host) { return host.loadPlugin (*ctx.manager, *description, 48000.0, 256); };
    plugins::PluginHost writer;
    ASSERT_TRUE (load (writer));
    juce::AudioProcessorParameter* moved = nullptr;
    for (int i = 0; i < writer.getNumParameters() && moved == nullptr; ++i)
        if (auto* p = writer.getParameter (i); p != nullptr && ! p->isDiscrete() && ! p->isBoolean())
            moved = p;
    ASSERT_NE (moved, nullptr);
    const auto index = moved->getParameterIndex();
    moved->setValueNotifyingHost (0.3f);
    runOnce (writer);
    const auto written = writer.getState().toString();
    ASSERT_TRUE (written.contains ("/savedState>")) << written;

    struct Case { const char* name; juce::String text; bool givenBack; };
    const Case cases[] = {
        { "as a read writes it", written, true },
        { "with a comment before it", "# Written by an earlier session.\n" + written, true },
        { "under another name", written.replace ("/savedState>", "/elsewhere>"), false },
        { "with a file named", "# file:///tmp/kick.wav\n" + written, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugins::PluginHost host;
        ASSERT_TRUE (load (host));
        const auto given = textBlock (c.text);
        host.setState (given);
        EXPECT_NEAR (host.getParameter (index)->getValue(), 0.3f, 1e-4f);
        const auto first = host.getState();
        EXPECT_EQ (first == given, c.givenBack);
        if (! c.givenBack)
            EXPECT_EQ (first.toString(), written) << "the state written anew is not the one it holds";
    }

    // Moved after the restore: written anew with what it now plays, and then given as written.
    plugins::PluginHost host;
    ASSERT_TRUE (load (host));
    const auto commented = textBlock ("# Written by an earlier session.\n" + written);
    host.setState (commented);
    host.getParameter (index)->setValueNotifyingHost (0.6f);
    runOnce (host);
    const auto first = host.getState();
    EXPECT_FALSE (first == commented);
    EXPECT_FALSE (first.toString().startsWith ("#"));
    plugins::PluginHost reread;
    ASSERT_TRUE (load (reread));
    reread.setState (first);
    EXPECT_NEAR (reread.getParameter (index)->getValue(), 0.6f, 1e-4f);
}
} // namespace kavrodaw::test
