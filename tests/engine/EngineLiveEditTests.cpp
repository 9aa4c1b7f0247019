#include "engine/processors/Biquad.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/InsertActions.h"
#include "model/InsertChain.h"
#include "model/ProjectNotify.h"
#include "model/TrackActions.h"
#include "app/EpochReclaimer.h"
#include "plugins/PluginSlotChain.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    /** Registers a fake plug-in with the fixture's manager. */
    void registerFake (EngineFixture& f, const juce::String& id, FakeBehaviour behaviour)
    {
        FakePluginFormat::setBehaviour (id, std::move (behaviour));
        f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));
    }

    /** Runs blocks on a thread of their own (as a device does); returns the allocations they made. */
    std::uint64_t runBlocksOnAudioThread (FakeAudioIODevice& device, int count)
    {
        std::uint64_t made = 0;
        std::thread ([&]
        {
            ScopedAllocationCount allocations;
            for (int i = 0; i < count; ++i)
                device.runBlock();
            made = allocations.get();
        }).join();
        return made;
    }
} // namespace

TEST (EngineLiveEdits, ADeviceWithSixtyFourOutputsPlaysOnTheFirstTwoWithoutAllocating)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000 * 2, 0.5f)), 0.0, 8.0);
    f.rebuild();

    FakeAudioIODevice wide (48000.0, 512, 2, 64);
    wide.startWith (f.engine);
    play (f);
    (void) runBlocksOnAudioThread (wide, 2); // the first blocks after a start may set things up
    const auto allocations = runBlocksOnAudioThread (wide, 8);

    EXPECT_NEAR (wide.getOutput (0)[100], 0.5f * 0.70711f, 1.0e-4f);
    EXPECT_NEAR (wide.getOutput (1)[100], 0.5f * 0.70711f, 1.0e-4f);
    for (int c = 2; c < 64; ++c)
        ASSERT_EQ (wide.getOutput (c)[100], 0.0f) << "output " << c;

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }

    f.device.startWith (f.engine); // back to the fixture's device before it stops
}

TEST (EngineLiveEdits, AFullMidiQueueReachesTheInstrumentInOneBlockWithoutAllocating)
{
    EngineFixture f;
    FakeBehaviour recorder { .instrument = true };
    recorder.seenMidi = std::make_shared<std::vector<int>>();
    recorder.seenMidi->reserve (2048);
    registerFake (f, "recording-synth", recorder);

    auto& track = f.addTrack (model::TrackType::instrument);
    track.setInstrumentPlugin (EngineFixture::pluginStateFor ("recording-synth"));
    f.rebuild();
    f.device.runBlock();
    recorder.seenMidi->clear();

    // The queue holds one slot less than its size; the message after that is counted.
    const int capacity = AudioEngine::midiQueueSize - 1;
    for (int i = 0; i < capacity; ++i)
        f.engine.sendMidiToTrack (0, juce::MidiMessage::controllerEvent (1, 1, i % 128));
    f.engine.sendMidiToTrack (0, juce::MidiMessage::controllerEvent (1, 1, 0));
    EXPECT_EQ (f.engine.getMidiOverflowCount(), 1);

    const auto allocations = runBlocksOnAudioThread (f.device, 1);

    EXPECT_EQ ((int) recorder.seenMidi->size(), capacity) << "every queued event reaches the instrument";
    EXPECT_EQ (f.engine.getMidiOverflowCount(), 1) << "nothing more was dropped on the way";
    EXPECT_EQ (track.getDroppedInstrumentMidiEvents(), 0);
    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }
}

TEST (EngineLiveEdits, TheTrackFilterMatchesTheReferenceFilterAndSurvivesBadInput)
{
    // The same design and the same recursion as the framework's filter, without its lock.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (4096);
    for (auto& x : input)
        x = noise (random);

    struct Case { const char* label; juce::IIRCoefficients reference; };
    const Case cases[] = {
        { "high-pass 120 Hz", juce::IIRCoefficients::makeHighPass (48000.0, 120.0, 0.707) },
        { "low-pass 2 kHz", juce::IIRCoefficients::makeLowPass (48000.0, 2000.0, 0.707) },
        { "low-pass near Nyquist", juce::IIRCoefficients::makeLowPass (44100.0, 0.45 * 44100.0, 0.707) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::IIRFilter reference;
        reference.setCoefficients (c.reference);
        Biquad biquad;
        biquad.setCoefficients (Biquad::Coefficients::from (c.reference));

        auto expected = input, actual = input;
        for (int start = 0; start < 4096; start += 512) // state carries across blocks
        {
            reference.processSamples (expected.data() + start, 512);
            biquad.process (actual.data() + start, 512);
        }

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (actual[i], expected[i], 1.0e-5f) << "sample " << i;
    }

    // A non-finite sample must not leave the filter ringing with NaN for ever after.
    Biquad biquad;
    biquad.setCoefficients (Biquad::Coefficients::lowPass (48000.0, 1000.0, 0.707));
    std::vector<float> block (64, 0.25f);
    block[10] = std::numeric_limits<float>::quiet_NaN();
    biquad.process (block.data(), 64);
    std::vector<float> next (64, 0.25f);
    biquad.process (next.data(), 64);
    for (const float x : next)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (EngineLiveEdits, EveryChainAndTheInstrumentSeeTheBlockStartAndTheTimeSignatureThere)
{
    EngineFixture f;
    const char* probes[] = { "probe-track", "probe-bus", "probe-master", "probe-synth" };
    for (const auto* id : probes)
        registerFake (f, id, { .instrument = juce::String (id) == "probe-synth" });

    auto& synth = f.addTrack (model::TrackType::instrument, "Synth");
    synth.setInstrumentPlugin (EngineFixture::pluginStateFor ("probe-synth"));
    f.addInsert (synth, "probe-track");
    auto& bus = f.addBus();
    f.addBusInsert (bus, "probe-bus");
    f.addBusInsert (*f.project.getMasterBus(), "probe-master");

    // 4/4 up to beat 8, 3/4 from there.
    f.project.getTempoMap().addTempoChange ({ 8.0, 120.0, 3, 4 });
    f.rebuild();
    play (f, 7.9);

    auto* transport = f.engine.getTransportController();
    for (int block = 0; block < 40; ++block)
    {
        const double start = transport->getPositionBeats();
        f.device.runBlock();
        const int expectedNumerator = start >= 8.0 ? 3 : 4;

        for (const auto* id : probes)
        {
            SCOPED_TRACE (juce::String (id) + " in block " + juce::String (block));
            const auto& seen = *FakePluginFormat::behaviourFor (id).transportSeen;
            EXPECT_DOUBLE_EQ (seen.ppqPosition.load(), start);
            EXPECT_EQ (seen.numerator.load(), expectedNumerator);
            EXPECT_EQ (seen.denominator.load(), 4);
        }
    }

    EXPECT_GT (transport->getPositionBeats(), 8.5) << "the run crossed into the 3/4 bar";
}

// Inserts added, moved and taken away through the model and the rebuild that follows
// (as a tool or an undo does it), with the inserts' states read and saved between, leave
// the track's sound-making insert heard in every block the device runs meanwhile.
TEST (EngineLiveEdits, InsertsAddedAndRemovedThroughTheModelLeaveTheOthersSoundingInEveryBlock)
{
    EngineFixture f;
    registerFake (f, "tone", { .gain = 1.0f, .offset = 0.25f });
    registerFake (f, "unity", { .gain = 1.0f });
    auto& track = f.addTrack (model::TrackType::audio, "Tone");
    f.addInsert (track, "tone");
    f.rebuild();
    play (f);
    for (int i = 0; i < 4; ++i)
        f.device.runBlock();
    const float expected = f.device.getOutput (0)[100];
    ASSERT_GT (expected, 0.1f) << "the tone is heard before the edits";

    // The tone's host must stay the one it started in: never unloaded and loaded afresh.
    struct Farewell final : plugins::PluginHost::StateRestoredListener
    {
        void pluginHostWillBeDestroyed (plugins::PluginHost&) override { destroyed = true; }
        bool destroyed = false;
    } farewell;
    auto* toneState = track.getPlugin (0);
    auto& chain = f.engine.getProcessors().front()->getPluginChain();
    auto* toneHost = chain.getPluginHost (0);
    ASSERT_NE (toneHost, nullptr);
    toneHost->addStateRestoredListener (&farewell);
    const auto toneRunsItsOwnHost = [&]
    {
        return ! farewell.destroyed && chain.getPluginHost (model::InsertChain::slotOf (*toneState)) == toneHost;
    };

    constexpr int minimumBlocks = 2000, minimumRounds = 40;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, wrongBlocks { 0 };
    std::atomic<float> firstWrong { 0.0f };
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            f.device.runBlock();
            const float value = f.device.getOutput (0)[100];
            if (std::abs (value - expected) > 1.0e-5f && wrongBlocks.fetch_add (1) == 0)
                firstWrong.store (value);
            blocks.fetch_add (1);
        }
    });

    const juce::ScopeGuard finish { [&]
    {
        stop.store (true);
        if (audio.joinable())
            audio.join();
        if (! farewell.destroyed)
            toneHost->removeStateRestoredListener (&farewell);
    } };

    for (int round = 0; round < minimumRounds || blocks.load() < minimumBlocks; ++round)
    {
        f.addInsert (track, "unity");
        f.engine.rebuildProcessors();
        f.engine.syncTrackPluginStatesToModel();
        // A move in the model renumbers the slots: the tone's host moves with it.
        ASSERT_TRUE (track.movePlugin (0, 1));
        f.engine.rebuildProcessors();
        (void) f.engine.insertsDifferFromModel();
        ASSERT_TRUE (toneRunsItsOwnHost()) << "round " << round;
        ASSERT_TRUE (track.removePlugin (track.getPlugin (0) == toneState ? 1 : 0));
        f.engine.rebuildProcessors();
        f.engine.syncTrackPluginStatesToModel();
        ASSERT_EQ (track.getNumPlugins(), 1);
        ASSERT_TRUE (toneRunsItsOwnHost()) << "round " << round;
    }

    stop.store (true);
    audio.join();
    EXPECT_EQ (wrongBlocks.load(), 0) << "of " << blocks.load() << " blocks; first wrong: " << firstWrong.load();
}

TEST (EngineLiveEdits, ReplacingTheContentSilencesFirstAndFreesNothingABlockMayHold)
{
    struct Case { const char* label; bool load; };
    for (const auto& c : { Case { "new project", false }, Case { "load", true } })
    {
        SCOPED_TRACE (c.label);
        EngineFixture f;
        auto& track = f.addTrack (model::TrackType::audio);
        f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000 * 2, 0.5f)), 0.0, 8.0);
        track.setVolumeDb (-6.0f);
        f.addBus();
        f.rebuild();
        const auto saved = f.appData.getRoot().getChildFile ("saved.kdaw");
        ASSERT_TRUE (f.project.save (saved));

        // A listener registered after the engine sees the graph already gone while
        // the old tracks still exist.
        struct Watcher final : model::Project::Listener
        {
            explicit Watcher (AudioEngine& e) : engine (e) {}
            void projectContentAboutToBeReplaced (model::Project& p) override
            {
                graphWhenTold = engine.getCurrentGraph() != nullptr;
                tracksWhenTold = p.getNumTracks();
            }
            void projectContentReplaced (model::Project&) override {}
            AudioEngine& engine;
            bool graphWhenTold = true;
            int tracksWhenTold = -1;
        } watcher (f.engine);
        f.project.addListener (&watcher);

        // A block in progress on another reader: it began before the replacement.
        auto& reclaimer = EpochReclaimer::getShared();
        auto block = reclaimer.registerReader();
        ASSERT_TRUE (block.isValid());
        block.beginRead();
        const model::Track* old = &track;

        if (c.load)
            ASSERT_TRUE (f.project.load (saved));
        else
            f.project.createNewEmpty ("Next");

        EXPECT_FALSE (watcher.graphWhenTold);
        EXPECT_EQ (watcher.tracksWhenTold, 1);

        // Still readable by that block: retired, not freed (AddressSanitizer checks this read).
        reclaimer.collect();
        EXPECT_FLOAT_EQ (old->getVolumeDb(), -6.0f);
        const int retiredWhileHeld = reclaimer.getNumRetired();
        EXPECT_GE (retiredWhileHeld, 3) << "the track, the bus and the master bus wait for the block";

        block.endRead();
        reclaimer.collect();
        EXPECT_LT (reclaimer.getNumRetired(), retiredWhileHeld);

        // The new content plays once its graph is built.
        f.project.removeListener (&watcher);
        f.rebuild();
        EXPECT_EQ (f.engine.getProcessors().size(), c.load ? 1u : 0u);
        f.device.runBlock();
    }
}

TEST (EngineLiveEdits, TheAutomationOfAGraphIndexesThatGraphsTracks)
{
    EngineFixture f;
    auto& automated = f.addTrack (model::TrackType::audio, "Automated");
    model::AutomationTarget target;
    target.trackOrBusId = automated.getId();
    target.maxValue = 6.0f;
    automated.getOrCreateLane (target)->addPoint (0.0, 0.5f);
    f.rebuild();

    for (int inserted = 0; inserted < 3; ++inserted)
    {
        f.project.addTrack ("Before", model::TrackType::audio, 0);
        f.rebuild();

        const auto g = f.engine.getCurrentGraph();
        ASSERT_NE (g, nullptr);
        ASSERT_NE (g->automation, nullptr);
        ASSERT_EQ (g->automation->lanes.size(), 1u);
        const auto index = (size_t) g->automation->lanes.front().trackIndex;
        ASSERT_LT (index, g->trackProcessors.size());
        EXPECT_EQ (&g->trackProcessors[index]->getTrack(), &automated);
    }
}

// A fader drag sends a change message for every move: a level or a pan, set or undone, is heard
// in the next block without the engine comparing any insert with the song, and an insert edited
// right after is compared and heard as ever.
TEST (EngineLiveEdits, ALevelOrPanIsHeardWithoutComparingTheInsertsAndAnInsertEditAfterIt)
{
    struct InsertEdit
    {
        const char* label;
        // Makes the edit and sends its change message.
        std::function<void (EngineFixture&, model::Track&, model::ActionExecutor&)> edit;
        float leftAfter; // the left output after the edit, at -6 dB panned hard left
    };
    const float sixDbDown = juce::Decibels::decibelsToGain (-6.0f);
    const auto bypass = [] (model::Track& t) { t.getPlugin (0)->setBypassed (true); };
    const InsertEdit insertEdits[] = {
        { "bypass", [&] (EngineFixture& f, model::Track& t, model::ActionExecutor&) { bypass (t); model::markDirtyAndNotify (f.project); },
          0.5f * sixDbDown },
        { "add", [] (EngineFixture& f, model::Track& t, model::ActionExecutor&) { f.addInsert (t, "half"); model::markDirtyAndNotify (f.project); },
          0.125f * sixDbDown },
        // Told as an edit of the inserts alone, which leaves the content count as it is.
        { "bypass told as an insert edit",
          [&] (EngineFixture& f, model::Track& t, model::ActionExecutor&) { bypass (t); model::markDirtyAndNotifyInserts (f.project); },
          0.5f * sixDbDown },
        { "add told as an insert edit",
          [] (EngineFixture& f, model::Track& t, model::ActionExecutor&) { f.addInsert (t, "half"); model::markDirtyAndNotifyInserts (f.project); },
          0.125f * sixDbDown },
        { "bypass as a step of the history",
          [&] (EngineFixture& f, model::Track& t, model::ActionExecutor& executor)
          {
              const auto before = model::SetInsertsAction::capture (f.project, false, t.getId());
              bypass (t);
              const auto after = model::SetInsertsAction::capture (f.project, false, t.getId());
              t.getPlugin (0)->setBypassed (false);
              EXPECT_TRUE (executor.perform (std::make_unique<model::SetInsertsAction> (f.project, false, t.getId(), before, after, "Bypass")));
          },
          0.5f * sixDbDown },
    };

    for (const auto& insertEdit : insertEdits)
    {
        SCOPED_TRACE (insertEdit.label);
        EngineFixture f;
        registerFake (f, "half", { .gain = 0.5f });
        auto& track = f.addTrack (model::TrackType::audio, "Halved");
        f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000 * 8, 0.5f)), 0.0, 16.0);
        f.addInsert (track, "half");
        f.rebuild();
        play (f);
        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);
        // The song as the engine last compared it.
        model::markDirtyAndNotify (f.project);
        pumpPostedMessages();
        const auto output = [&]
        {
            f.device.runBlock();
            f.device.runBlock();
            return std::pair { f.device.getOutput (0)[100], f.device.getOutput (1)[100] };
        };
        const auto centre = 0.5f * 0.70711f * 0.5f; // the clip, panned centre, halved by its insert
        ASSERT_NEAR (output().first, centre, 1.0e-4f) << "the clip is heard through its insert before the edits";
        const int comparisons = f.engine.getInsertComparisonCount();

        const auto set = [&] (model::SetTrackPropertyAction::Property property, double value)
        {
            EXPECT_TRUE (executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, track, property, value)));
        };
        struct LevelStep
        {
            const char* label;
            std::function<void()> edit;
            float left, right;
        };
        const LevelStep levelSteps[] = {
            { "level", [&] { set (model::SetTrackPropertyAction::volume, -6.0); }, centre * sixDbDown, centre * sixDbDown },
            { "pan", [&] { set (model::SetTrackPropertyAction::pan, -1.0); }, 0.25f * sixDbDown, 0.0f },
            { "pan undone", [&] { EXPECT_TRUE (executor.undo()); }, centre * sixDbDown, centre * sixDbDown },
            { "pan redone", [&] { EXPECT_TRUE (executor.redo()); }, 0.25f * sixDbDown, 0.0f },
        };
        for (const auto& step : levelSteps)
        {
            SCOPED_TRACE (step.label);
            step.edit();
            pumpPostedMessages();
            const auto [left, right] = output();
            EXPECT_NEAR (left, step.left, 1.0e-4f);
            EXPECT_NEAR (right, step.right, 1.0e-4f);
            EXPECT_EQ (f.engine.getInsertComparisonCount(), comparisons) << "a level or a pan had the inserts compared";
        }

        insertEdit.edit (f, track, executor);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (output().first - insertEdit.leftAfter) <= 1.0e-4f; }))
            << "the insert edit is not heard";
        EXPECT_GT (f.engine.getInsertComparisonCount(), comparisons);
        EXPECT_FALSE (f.engine.insertsDifferFromModel());
    }
}

// A bus added, with its insert, while the engine's refresh for an earlier change of the song
// still waits in the queue is built and heard: that refresh reads no tracks or buses, and the
// bus's own change message finds the song moved on since.
TEST (EngineLiveEdits, ABusAddedWhileARefreshWaitsIsBuiltAndHeard)
{
    EngineFixture f;
    registerFake (f, "half", { .gain = 0.5f });
    auto& track = f.addTrack (model::TrackType::audio, "Sent");
    f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000 * 8, 0.5f)), 0.0, 16.0);
    f.rebuild();
    play (f);
    pumpPostedMessages();

    f.project.sendSynchronousChangeMessage();
    auto& bus = f.addBus ("Halving");
    f.addBusInsert (bus, "half");
    track.getRouting().setOutputBusId (bus.getId());
    const float halved = 0.5f * 0.70711f * 0.5f * 0.70711f; // both centre pans, the insert halving
    EXPECT_TRUE (pumpUntil ([&]
    {
        f.device.runBlock();
        return std::abs (f.device.getOutput (0)[100] - halved) <= 1.0e-4f;
    })) << "the track does not play through the new bus's insert";
    EXPECT_FALSE (f.engine.hasProcessorTopologyChanged());
}
// A loop moved or switched while the song plays, told as an edit of the timeline, plays from the
// next block, with no view showing the song to bring the transport up to it.
TEST (EngineLiveEdits, ALoopToldAsATimelineEditPlaysFromTheNextBlock)
{
    const struct
    {
        const char* what;
        std::function<void (model::TransportState&)> edit;
    } cases[] = {
        { "the end moved", [] (model::TransportState& loop) { loop.setLoopEndBeat (2.0); } },
        { "the loop switched off", [] (model::TransportState& loop) { loop.setLooping (false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f;
        f.addTrack (model::TrackType::audio);
        f.rebuild();
        auto& loop = f.project.getTransportState();
        loop.setLoopStartBeat (0.0);
        loop.setLoopEndBeat (1.0);
        loop.setLooping (true);
        play (f);
        f.device.runBlock();
        c.edit (loop);
        model::markDirtyAndNotifyTimeline (f.project);
        pumpPostedMessages();
        // 70 blocks of 512 at 48 kHz and 120 BPM: 1.49 beats, past the old loop's end.
        for (int i = 0; i < 70; ++i)
            f.device.runBlock();
        EXPECT_GT (f.engine.getTransportController()->getPositionBeats(), 1.2) << "the old loop was played";
    }
}
} // namespace kavrodaw::test
