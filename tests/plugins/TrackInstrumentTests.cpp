#include "PluginTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include "model/Track.h"
#include "plugins/PluginHost.h"

#include <gtest/gtest.h>
#include <thread>

namespace kavrodaw::test
{
using model::PluginState;
using model::Track;
using model::TrackType;

namespace
{
std::unique_ptr<PluginState> fakeState (const juce::String& id)
{
    return std::make_unique<PluginState> (id, id, FakePluginFormat::name);
}

// Catalogues fake plug-ins so the track can find them by its stored state.
void catalogue (plugins::PluginManager& m, std::initializer_list<const char*> ids)
{
    for (auto* id : ids)
        m.addPluginToKnownList (FakePluginFormat::describe (id));
}
} // namespace

TEST (TrackInstrument, LoadsReplacesAndUnloadsKeepingTheStoredState)
{
    PluginTestContext ctx;
    catalogue (*ctx.manager, { "synth-a", "synth-b" });
    FakePluginFormat::setBehaviour ("synth-a", { .gain = 2.0f });
    Track track ("Keys", TrackType::instrument);

    EXPECT_FALSE (track.loadInstrumentPlugin (*ctx.manager, 0.0, -1)) << "no stored state";

    track.setInstrumentPlugin (fakeState ("synth-a"));
    ASSERT_TRUE (track.loadInstrumentPlugin (*ctx.manager, 0.0, -1));
    EXPECT_TRUE (track.isInstrumentHostLoaded());
    EXPECT_TRUE (ctx.log.contains ("Successfully loaded instrument plugin: synth-a"));
    EXPECT_EQ (track.getInstrumentPlugin()->getPluginId(),
               plugins::PluginManager::makeStablePluginStateId (track.getInstrumentHost()->getPluginDescription()));

    track.getInstrumentHost()->setParameter ("Gain", 0.75f);
    track.unloadInstrumentPlugin();
    EXPECT_EQ (track.getInstrumentHost(), nullptr);
    EXPECT_TRUE (ctx.log.contains ("Saved state for instrument plugin: synth-a"));

    EXPECT_TRUE (track.syncInstrumentHostWithModel (*ctx.manager, 48000.0, 64)) << "the next rebuild loads it again";
    EXPECT_FLOAT_EQ (track.getInstrumentHost()->getParameterValue ("Gain"), 0.75f);

    track.setInstrumentPlugin (fakeState ("synth-b"));
    EXPECT_TRUE (track.syncInstrumentHostWithModel (*ctx.manager, 48000.0, 64));
    EXPECT_EQ (track.getInstrumentHost()->getPluginName(), "synth-b");

    track.setInstrumentPlugin (nullptr);
    EXPECT_FALSE (track.syncInstrumentHostWithModel (*ctx.manager, 48000.0, 64));
    EXPECT_EQ (track.getInstrumentHost(), nullptr) << "an orphaned host is destroyed";
}

TEST (TrackInstrument, MissingPluginsAndOtherTrackKindsLeaveTheModelAlone)
{
    PluginTestContext ctx;
    Track track ("Keys", TrackType::instrument);
    auto state = fakeState ("not-installed");
    state->setState (juce::MemoryBlock ("data", 4));
    track.setInstrumentPlugin (std::move (state));

    EXPECT_FALSE (track.loadInstrumentPlugin (*ctx.manager, 44100.0, 512));
    EXPECT_TRUE (ctx.log.contains ("Could not find instrument plugin: not-installed"));
    EXPECT_EQ (track.getInstrumentPlugin()->getState().getSize(), 4u);

    catalogue (*ctx.manager, { "synth-a" });
    Track audio ("Audio", TrackType::audio);
    audio.setInstrumentPlugin (fakeState ("synth-a"));
    EXPECT_FALSE (audio.syncInstrumentHostWithModel (*ctx.manager, 44100.0, 512));
    EXPECT_EQ (audio.getInstrumentHost(), nullptr);

    bool loaded = true;
    Track worker ("Worker", TrackType::midi);
    worker.setInstrumentPlugin (fakeState ("synth-a"));
    std::thread ([&] { loaded = worker.loadInstrumentPlugin (*ctx.manager, 44100.0, 512); }).join();
    EXPECT_FALSE (loaded);
}

TEST (TrackInstrument, MidiOfABusyBlockIsHeldBackAndClampedIntoTheNextRenderedBlock)
{
    PluginTestContext ctx;
    catalogue (*ctx.manager, { "synth-a" });
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour slowState;
    slowState.stallGetState = release;
    slowState.seenMidi = std::make_shared<std::vector<int>>();
    slowState.seenMidi->reserve (16);
    FakePluginFormat::setBehaviour ("synth-a", slowState);

    Track track ("Keys", TrackType::instrument);
    track.setInstrumentPlugin (fakeState ("synth-a"));
    ASSERT_TRUE (track.loadInstrumentPlugin (*ctx.manager, 48000.0, 256));

    // The message thread holds the instrument lock while it copies the state.
    std::thread saver ([&] { track.copyInstrumentHostStateToPluginStateIfLoaded(); });
    ASSERT_TRUE (pumpUntil ([&] { return slowState.insideCall->load(); }));

    juce::AudioBuffer<float> busyBlock (2, 256);
    juce::MidiBuffer busyMidi;
    busyMidi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 200);
    busyMidi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 10);
    EXPECT_FALSE (track.processInstrumentPluginBlock (busyBlock, busyMidi));

    release->signal();
    saver.join();

    // The next block is shorter than the held-back positions.
    juce::AudioBuffer<float> next (2, 128);
    juce::MidiBuffer nextMidi;
    nextMidi.addEvent (juce::MidiMessage::noteOff (1, 64), 10);
    nextMidi.ensureSize (1024);
    std::uint64_t allocations = 1;
    bool rendered = false;

    std::thread ([&]
    {
        ScopedAllocationCount count;
        rendered = track.processInstrumentPluginBlock (next, nextMidi);
        allocations = count.get();
    }).join();

    EXPECT_TRUE (rendered);
    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }
    EXPECT_EQ (FakePluginFormat::behaviourFor ("synth-a").processCalls->load(), 1);

    // Held-back events first at an equal position; the one past the end of this
    // shorter block is clamped onto its last sample.
    const std::vector<int> expected { 10 * 1000000 + 0x90 * 1000 + 64,
                                      10 * 1000000 + 0x80 * 1000 + 64,
                                      127 * 1000000 + 0x90 * 1000 + 60 };
    EXPECT_EQ (*slowState.seenMidi, expected);
}

// An instrument held off its processing while it takes a state it may not take beside it
// (nothing is known of the fake format), written from a thread that can make no fresh
// instance for it, loses no note: the block's MIDI waits for the next.
TEST (TrackInstrument, MidiOfABlockThatMetAStateWriteIsHeldBackForTheNextBlock)
{
    PluginTestContext ctx;
    catalogue (*ctx.manager, { "synth-a" });
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour slowState;
    slowState.stallSetState = release;
    slowState.seenMidi = std::make_shared<std::vector<int>>();
    slowState.seenMidi->reserve (16);
    FakePluginFormat::setBehaviour ("synth-a", slowState);

    Track track ("Keys", TrackType::instrument);
    track.setInstrumentPlugin (fakeState ("synth-a"));
    ASSERT_TRUE (track.loadInstrumentPlugin (*ctx.manager, 48000.0, 256));
    auto* host = track.getInstrumentHost();
    const auto state = host->getState();

    std::thread writer ([&] { host->setState (state); });
    const juce::ScopeGuard finish { [&]
    {
        release->signal();
        if (writer.joinable())
            writer.join();
    } };
    ASSERT_TRUE (pumpUntil ([&] { return slowState.insideCall->load(); }));

    juce::AudioBuffer<float> busyBlock (2, 256);
    busyBlock.clear();
    juce::MidiBuffer busyMidi;
    busyMidi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 100);
    EXPECT_FALSE (track.processInstrumentPluginBlock (busyBlock, busyMidi));
    EXPECT_EQ (slowState.processCalls->load(), 0);

    release->signal();
    writer.join();

    juce::AudioBuffer<float> next (2, 256);
    juce::MidiBuffer nextMidi;
    nextMidi.ensureSize (1024);
    EXPECT_TRUE (track.processInstrumentPluginBlock (next, nextMidi));
    EXPECT_EQ (slowState.processCalls->load(), 1);
    EXPECT_EQ (*slowState.seenMidi, std::vector<int> { 100 * 1000000 + 0x90 * 1000 + 60 }) << "the note sounds a block late, not never";
}

TEST (TrackInstrument, ACrashedInstrumentRendersNothingAndDropsHeldBackMidi)
{
    PluginTestContext ctx;
    catalogue (*ctx.manager, { "synth-a" });
    FakePluginFormat::setBehaviour ("synth-a", { .throwOnProcess = true });
    Track track ("Keys", TrackType::instrument);
    track.setInstrumentPlugin (fakeState ("synth-a"));
    ASSERT_TRUE (track.loadInstrumentPlugin (*ctx.manager, 48000.0, 64));

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

    std::thread ([&]
    {
        EXPECT_TRUE (track.processInstrumentPluginBlock (block, midi)) << "the throwing block was handed to the plug-in";
        EXPECT_FALSE (track.processInstrumentPluginBlock (block, midi));
    }).join();

    EXPECT_FALSE (track.isInstrumentHostLoaded());
    EXPECT_EQ (track.getInstrumentHostLatencySamples(), 0);

    track.updateInstrumentTransportInfo (100.0, 8.0, 4.8, true, false);
    const auto position = track.getInstrumentHost()->getPosition();
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
}
} // namespace kavrodaw::test
