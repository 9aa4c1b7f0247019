#include "PluginTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include "app/RealtimeThread.h"
#include "plugins/PluginSlotChain.h"

#include <gtest/gtest.h>
#include <thread>

namespace kavrodaw::test
{
using plugins::PluginDescription;
using plugins::PluginSlotChain;

namespace
{
PluginDescription fake (const juce::String& id)
{
    return PluginDescription (FakePluginFormat::describe (id));
}

struct ChainFixture
{
    ChainFixture()
    {
        ctx.manager->setupPluginSlotChainCallbacks (chain);
        chain.prepareToPlay (48000.0, 64);
    }

    PluginTestContext ctx;
    PluginSlotChain chain { *ctx.manager };
};
} // namespace

TEST (PluginSlotChain, ProcessesSlotsInOrderAndSumsTheirLatency)
{
    ChainFixture f;
    FakePluginFormat::setBehaviour ("double", { .gain = 2.0f, .latencySamples = 64 });
    FakePluginFormat::setBehaviour ("plus-one", { .offset = 1.0f, .latencySamples = 128 });
    ASSERT_TRUE (f.chain.loadPlugin (3, fake ("double")));
    ASSERT_TRUE (f.chain.loadPlugin (9, fake ("plus-one")));

    auto buffer = makeRamp (2, 64);
    juce::MidiBuffer midi;
    f.chain.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.01f * 2.0f + 1.0f) << "slot 3 runs before slot 9";

    EXPECT_EQ (f.chain.getTotalLatencySamples(), 192);
    f.chain.getPluginHost (9)->setBypass (true);
    EXPECT_EQ (f.chain.getTotalLatencySamples(), 192) << "a host bypassed by its own flag still counts";
    f.chain.getPluginHost (3)->markPluginAsCrashed();
    EXPECT_EQ (f.chain.getTotalLatencySamples(), 128);
    EXPECT_EQ (f.chain.findFirstEmptySlot(), 0);
    EXPECT_EQ (f.chain.getOccupiedSlots(), juce::Array<int> { 9 });

    ASSERT_TRUE (f.chain.movePlugin (9, 0));
    EXPECT_TRUE (f.chain.isSlotOccupied (0));
    EXPECT_FALSE (f.chain.isSlotOccupied (9));
}

TEST (PluginSlotChain, InvalidSlotsAndMovesAreRefused)
{
    ChainFixture f;

    struct Case { const char* label; int a, b; bool expected; };
    const Case moves[] = { { "exchange", 2, 7, true }, { "same slot", 4, 4, true }, { "past the end", 0, 16, false },
                           { "negative", -1, 3, false } };

    FakePluginFormat::setBehaviour ("a", {});
    FakePluginFormat::setBehaviour ("b", {});
    ASSERT_TRUE (f.chain.loadPlugin (2, fake ("a")));
    ASSERT_TRUE (f.chain.loadPlugin (5, fake ("b")));

    for (const auto& c : moves)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (f.chain.movePlugin (c.a, c.b), c.expected);
    }

    EXPECT_EQ (f.chain.getPluginName (7), "a");
    EXPECT_EQ (f.chain.getPluginName (5), "b") << "slots between an exchanged pair do not shift";
    EXPECT_FALSE (f.chain.loadPlugin (16, fake ("a")));
    EXPECT_FALSE (f.chain.loadPlugin (-1, fake ("a")));
    EXPECT_EQ (f.chain.getNumLoadedPlugins(), 2);
}

TEST (PluginSlotChain, AFailedLoadIntoAnOccupiedSlotKeepsTheOldStateAndReportsOnce)
{
    ChainFixture f;
    FakePluginFormat::setBehaviour ("good", { .gain = 3.0f });
    FakePluginFormat::setBehaviour ("refuses", { .refuseToLoad = true });
    ASSERT_TRUE (f.chain.loadPlugin (3, fake ("good")));
    const auto goodState = f.chain.getPluginHost (3)->getState();

    EXPECT_FALSE (f.chain.loadPlugin (3, fake ("refuses")));
    EXPECT_EQ (f.chain.getPluginHost (3), nullptr);
    EXPECT_EQ (f.chain.getSavedState (3), goodState);
    EXPECT_EQ (f.ctx.log.count ("Plugin load failed: refuses (attempt 1) - Load failed"), 1);
    EXPECT_TRUE (f.ctx.log.contains ("Failed to load plugin in slot 3: refuses"));
}

TEST (PluginSlotChain, TwentyFiveFailedLoadsBlacklistAPluginAndALoadThatThrowsBlacklistsAtOnce)
{
    ChainFixture f;
    FakePluginFormat::setBehaviour ("flaky", { .refuseToLoad = true });
    FakePluginFormat::setBehaviour ("explodes", { .throwOnCreate = true });

    for (int i = 0; i < 24; ++i)
        EXPECT_FALSE (f.chain.loadPlugin (0, fake ("flaky")));

    EXPECT_FALSE (f.ctx.manager->isBlacklisted (fake ("flaky")));
    EXPECT_TRUE (f.ctx.log.contains ("Plugin load failed: flaky (attempt 24) - Load failed"));

    EXPECT_FALSE (f.chain.loadPlugin (0, fake ("flaky")));
    EXPECT_TRUE (f.ctx.manager->isBlacklisted (fake ("flaky")));
    EXPECT_TRUE (f.ctx.log.contains ("Plugin has failed to load 25 times (threshold 25), blacklisting: flaky"));
    EXPECT_TRUE (f.ctx.log.contains ("Blacklisting plugin: flaky (Reason: Multiple load failures (25): Load failed)"));
    EXPECT_EQ (f.ctx.manager->getLoadFailureCount ("flaky"), 0);
    EXPECT_TRUE (plugins::PluginManager::getBlacklistFile().existsAsFile());

    juce::String error;
    EXPECT_EQ (f.ctx.manager->createPluginInstance (fake ("flaky"), 44100.0, 512, error), nullptr);
    EXPECT_EQ (error, "Plugin is blacklisted (crashed or failed repeatedly). Take it off the blacklist in "
                      "Settings > Manage plugin blacklist / scan skip list.");

    f.ctx.manager->removeFromBlacklist (fake ("flaky"));
    EXPECT_FALSE (f.chain.loadPlugin (0, fake ("flaky")));
    EXPECT_FALSE (f.ctx.manager->isBlacklisted (fake ("flaky"))) << "counting starts again after removal";

    EXPECT_FALSE (f.chain.loadPlugin (1, fake ("explodes")));
    EXPECT_TRUE (f.ctx.manager->isBlacklisted (fake ("explodes")));
    EXPECT_TRUE (f.ctx.log.contains ("Blacklisting plugin: explodes (Reason: Runtime crash: Load exception: factory failed)"));
}

TEST (PluginSlotChain, AMonitorOnlySlotLeavesTheBlockAsItWas)
{
    ChainFixture f;
    FakePluginFormat::setBehaviour ("loud", { .gain = 4.0f });
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("loud")));
    f.chain.setMonitorOnly (0, true);

    const auto original = makeRamp (2, 64);
    auto buffer = original;
    juce::MidiBuffer midi;
    f.chain.processBlock (buffer, midi);

    EXPECT_EQ (FakePluginFormat::behaviourFor ("loud").processCalls->load(), 1) << "the plug-in still sees the signal";

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

// The block a bounce starts in: the device's thread may still be inside the chain while the
// bounce's thread renders through it. Each comes out with its own signal through a
// monitor-only slot, whichever order they copy in and out of it.
TEST (PluginSlotChain, AMonitorOnlySlotKeepsTheDevicesAndAnOfflineRendersBlocksApart)
{
    ChainFixture f;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour watcher { .gain = 0.0f };
    watcher.stallProcess = release;
    FakePluginFormat::setBehaviour ("watcher", watcher);
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("watcher")));
    f.chain.setMonitorOnly (0, true);

    juce::AudioBuffer<float> offlineBlock (2, 64), deviceBlock (2, 64);
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::fill (offlineBlock.getWritePointer (ch), 0.25f, 64);
        juce::FloatVectorOperations::fill (deviceBlock.getWritePointer (ch), -0.5f, 64);
    }

    // The offline render is inside the monitor-only plug-in when the device's block comes.
    std::thread offline ([&]
    {
        const ScopedOfflineRenderThread rendering;
        juce::MidiBuffer midi;
        f.chain.processBlock (offlineBlock, midi);
    });
    const juce::ScopeGuard finish { [&]
    {
        release->signal();
        if (offline.joinable())
            offline.join();
    } };
    ASSERT_TRUE (pumpUntil ([&] { return watcher.insideCall->load(); }));

    juce::MidiBuffer midi;
    f.chain.processBlock (deviceBlock, midi);
    release->signal();
    offline.join();

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (deviceBlock.getReadPointer (ch), 64), juce::Range<float> (-0.5f, -0.5f));
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (offlineBlock.getReadPointer (ch), 64), juce::Range<float> (0.25f, 0.25f))
            << "the offline render came out with the device's block";
    }
}

TEST (PluginSlotChain, ABlockWhileAStateIsReadIsStillProcessed)
{
    ChainFixture f;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour slow { .gain = 2.0f };
    slow.stallGetState = release;
    FakePluginFormat::setBehaviour ("slow", slow);
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("slow")));

    std::thread saver ([&] { f.chain.saveChainState(); });
    ASSERT_TRUE (pumpUntil ([&] { return slow.insideCall->load(); }));

    auto buffer = makeRamp (2, 64);
    juce::MidiBuffer midi;
    f.chain.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 2 * 0.08f) << "the plug-in plays while its state is read";

    release->signal();
    saver.join();
}

// A plug-in whose format does not let a state be written beside its processing (the fake
// format is of none known to) takes one from the message thread in a fresh instance (see the
// host's tests); from another thread, which can make none, it is held off while it takes it:
// a block meanwhile passes that one plug-in by, unprocessed, and runs every other insert.
TEST (PluginSlotChain, WhileAPluginTakesAStateItMayNotTakeBesideProcessingFromAnotherThreadABlockPassesOnlyItBy)
{
    ChainFixture f;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour slow { .gain = 2.0f };
    slow.stallSetState = release;
    FakePluginFormat::setBehaviour ("slow", slow);
    FakePluginFormat::setBehaviour ("half", { .gain = 0.5f });
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("slow")));
    ASSERT_TRUE (f.chain.loadPlugin (1, fake ("half")));
    auto* host = f.chain.getPluginHost (0);
    ASSERT_NE (host, nullptr);
    EXPECT_FALSE (host->takesStateBesideProcessing());
    const auto state = host->getState();
    ASSERT_FALSE (state.isEmpty());

    std::thread writer ([&] { host->setState (state); });
    const juce::ScopeGuard finish { [&]
    {
        release->signal();
        if (writer.joinable())
            writer.join();
    } };
    ASSERT_TRUE (pumpUntil ([&] { return slow.insideCall->load(); }));

    auto buffer = makeRamp (2, 64);
    juce::MidiBuffer midi;
    f.chain.processBlock (buffer, midi);
    EXPECT_EQ (slow.processCalls->load(), 0) << "the plug-in processed while it took its state";
    EXPECT_EQ (FakePluginFormat::behaviourFor ("half").processCalls->load(), 1) << "the other insert ran";
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 0.5f * 0.08f);
    EXPECT_EQ (host->getBlocksPassedByBusy(), 1);

    release->signal();
    writer.join();
    buffer = makeRamp (2, 64);
    f.chain.processBlock (buffer, midi);
    EXPECT_EQ (slow.processCalls->load(), 1);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 2.0f * 0.5f * 0.08f) << "it plays again once the state is in";
}

// While the message thread reads, saves and edits the chain as fast as it can, an
// insert that makes the sound (a constant 1 out of silence) is heard in every block;
// the other inserts come and go, move and change around it at unity gain.
TEST (PluginSlotChain, EveryBlockRunsTheChainWhileTheMessageThreadReadsSavesAndEditsIt)
{
    ChainFixture f;
    FakePluginFormat::setBehaviour ("tone", { .gain = 1.0f, .offset = 1.0f, .latencySamples = 3 });
    FakePluginFormat::setBehaviour ("unity", { .gain = 1.0f });
    FakePluginFormat::setBehaviour ("visitor", { .gain = 1.0f });
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("tone")));
    ASSERT_TRUE (f.chain.loadPlugin (4, fake ("unity")));
    auto* tone = f.chain.getPluginHost (0);

    constexpr int minimumBlocks = 4000, minimumRounds = 100;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, wrongBlocks { 0 };
    std::atomic<float> firstWrong { 0.0f };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            f.chain.setTransportInfo (120.0, blocks.load() * 0.1, 0.0, true, false, 4, 4);
            f.chain.setParameterByIndexRealtime (4, 0, 0.25f); // the unity insert's gain, held at 1
            f.chain.processBlock (buffer, midi);

            const float value = buffer.getSample (1, 63);
            if (std::abs (value - 1.0f) > 1.0e-6f && wrongBlocks.fetch_add (1) == 0)
                firstWrong.store (value);

            blocks.fetch_add (1);
        }
    });

    const juce::ScopeGuard finish { [&]
    {
        stop.store (true);
        if (audio.joinable())
            audio.join();
    } };

    int rounds = 0;
    int toneSlot = 0;
    while (rounds < minimumRounds || blocks.load() < minimumBlocks)
    {
        ++rounds;

        // Reads: every getter of the chain and of the hosts.
        for (int slot = 0; slot < PluginSlotChain::numSlots; ++slot)
        {
            (void) f.chain.getPluginName (slot);
            (void) f.chain.getPluginDescription (slot);
            (void) f.chain.isSlotOccupied (slot);
            (void) f.chain.isMonitorOnly (slot);
            (void) f.chain.getSavedState (slot);
            if (auto* host = f.chain.getPluginHost (slot))
            {
                (void) host->getPluginName();
                (void) host->getLatencySamples();
                (void) host->getNumParameters();
                (void) host->getParameterValue ("Gain");
                (void) host->getState();
            }
        }
        (void) f.chain.getOccupiedSlots();
        (void) f.chain.getNumLoadedPlugins();
        (void) f.chain.findFirstEmptySlot();
        EXPECT_EQ (f.chain.getTotalLatencySamples(), 3);

        // Saves, as a project save does.
        f.chain.saveChainState();
        f.chain.updatePluginState (toneSlot);

        // Edits of the other slots: a load and an unload, a monitor-only flag, a replace.
        EXPECT_TRUE (f.chain.loadPlugin (9, fake ("visitor")));
        f.chain.setMonitorOnly (9, rounds % 2 == 0);
        EXPECT_TRUE (f.chain.loadPlugin (9, fake (rounds % 3 == 0 ? "unity" : "visitor")));
        f.chain.unloadPlugin (9);
        f.chain.setMonitorOnly (9, false);

        // And the tone itself moves, keeping its host and state.
        const int nextSlot = toneSlot == 0 ? 2 : 0;
        ASSERT_TRUE (f.chain.movePlugin (toneSlot, nextSlot));
        toneSlot = nextSlot;
        ASSERT_EQ (f.chain.getPluginHost (toneSlot), tone);
    }

    stop.store (true);
    audio.join();

    EXPECT_GE (blocks.load(), minimumBlocks);
    EXPECT_EQ (wrongBlocks.load(), 0) << "of " << blocks.load() << " blocks; first wrong block: " << firstWrong.load();

    // What the edits replaced is released once no block is inside the chain.
    EXPECT_TRUE (pumpUntil ([&] { return f.chain.getNumRetiredForTesting() == 0; }));
}

TEST (PluginSlotChain, AChainLeftOutOfProcessingKeepsItsPluginsAlive)
{
    ChainFixture f;
    ManualClock clock;
    FakePluginFormat::setBehaviour ("muted", { .gain = 2.0f });
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("muted")));

    ManualClock::advanceMs (10 * 60 * 1000); // the track was muted for ten minutes
    f.chain.checkAllPlugins();
    auto buffer = makeRamp (2, 64);
    juce::MidiBuffer midi;
    f.chain.processBlock (buffer, midi);

    EXPECT_TRUE (f.chain.isSlotOccupied (0));
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.02f);
}

TEST (PluginSlotChain, AHungPluginIsMarkedCrashedAndSkippedOnceItReturns)
{
    ChainFixture f;
    ManualClock clock;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour hangs { .gain = 2.0f };
    hangs.stallProcess = release;
    FakePluginFormat::setBehaviour ("hangs", hangs);
    FakePluginFormat::setBehaviour ("after", { .offset = 1.0f });
    ASSERT_TRUE (f.chain.loadPlugin (0, fake ("hangs")));
    ASSERT_TRUE (f.chain.loadPlugin (1, fake ("after")));

    auto buffer = makeRamp (2, 64);
    std::thread audio ([&] { juce::MidiBuffer midi; f.chain.processBlock (buffer, midi); });
    ASSERT_TRUE (pumpUntil ([&] { return hangs.insideCall->load(); }));

    ManualClock::advanceMs (6000);
    f.chain.checkAllPlugins();
    EXPECT_TRUE (f.ctx.log.contains ("Plugin crash detected in slot 0: hangs"));
    EXPECT_EQ (f.chain.getPluginHost (0), nullptr) << "the hung plug-in leaves the chain at once";
    EXPECT_EQ (f.chain.getNumRetiredForTesting(), 2) << "its host and the list it was in wait for the hung call";
    EXPECT_TRUE (hangs.insideCall->load());

    release->signal();
    audio.join();
    EXPECT_TRUE (pumpUntil ([&] { return f.chain.getNumRetiredForTesting() == 0; })) << "released once the call returned";

    EXPECT_FALSE (f.chain.isSlotOccupied (0));
    auto next = makeRamp (2, 64);
    juce::MidiBuffer midi;
    f.chain.processBlock (next, midi);
    EXPECT_FLOAT_EQ (next.getSample (0, 0), 0.01f + 1.0f) << "the hung slot is skipped, the rest runs";
    EXPECT_EQ (hangs.processCalls->load(), 1);

    f.chain.removeCrashedPlugins();
    EXPECT_EQ (f.chain.getPluginHost (0), nullptr);
}

TEST (PluginSlotChain, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    ChainFixture f;

    for (int slot = 0; slot < 4; ++slot)
    {
        const auto id = "slot" + juce::String (slot);
        FakePluginFormat::setBehaviour (id, { .gain = 1.0f });
        ASSERT_TRUE (f.chain.loadPlugin (slot, fake (id)));
    }

    f.chain.setMonitorOnly (2, true);
    auto buffer = makeRamp (2, 64);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    std::uint64_t allocations = 1;

    std::thread ([&]
    {
        ScopedAllocationCount count;

        for (int block = 0; block < 1000; ++block)
        {
            f.chain.setTransportInfo (120.0, block * 0.1, block * 0.05, true, false, 4, 4);
            f.chain.processBlock (buffer, midi);
            f.chain.setParameterByIndexRealtime (1, 0, 0.25f);
        }

        allocations = count.get();
    }).join();

    EXPECT_EQ (allocations, 0u);
}

TEST (PluginSlotChain, ASlowLoadIntoOneSlotNeverLeavesABlockWithoutTheOtherSlots)
{
    ChainFixture f;
    // The slow plug-in's prepare lasts until the audio thread has run 50 blocks during the load
    // (or a generous bound passes, which the count below then shows), however slow the machine.
    std::atomic<bool> loading { false }, stop { false };
    std::atomic<int> blocksDuringLoad { 0 }, wrongBlocks { 0 };
    std::atomic<float> firstWrong { 0.0f };
    FakeBehaviour slow { .offset = 10.0f };
    slow.onPrepare = [&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (blocksDuringLoad.load() < 50 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    FakePluginFormat::setBehaviour ("plus-one", { .offset = 1.0f });
    FakePluginFormat::setBehaviour ("slow-plus-ten", slow);
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_TRUE (f.chain.loadPlugin (slot, fake ("plus-one")));

    // The audio thread runs blocks of silence: 3 with slots 0-2, 13 once slot 3 is in.

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            const bool duringLoad = loading.load();
            f.chain.processBlock (buffer, midi);
            const float value = buffer.getSample (0, 0);

            if (value != 3.0f && value != 13.0f && wrongBlocks.fetch_add (1) == 0)
                firstWrong.store (value);
            if (duringLoad && loading.load())
                blocksDuringLoad.fetch_add (1);

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    loading.store (true);
    const bool loaded = f.chain.loadPlugin (3, fake ("slow-plus-ten"));
    loading.store (false);

    // A few more blocks with the new slot in place.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    stop.store (true);
    audio.join();
    FakePluginFormat::setBehaviour ("slow-plus-ten", { .offset = 10.0f }); // the hook reads this test's locals

    ASSERT_TRUE (loaded);
    EXPECT_GE (blocksDuringLoad.load(), 50) << "blocks kept running while the plug-in prepared";
    EXPECT_EQ (wrongBlocks.load(), 0) << "first wrong block: " << firstWrong.load();

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    f.chain.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 63), 13.0f);
}
} // namespace kavrodaw::test
