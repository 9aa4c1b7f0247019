#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "app/Logger.h"
#include "engine/graph/BusRoutingOrder.h"
#include "engine/spatial/SpatialManager.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/realtime/RealtimeLog.h"
#include "engine/PreviewOutput.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/JackDummy.h"
#include "engine/support/LogLines.h"
#include "model/Bus.h"
#include "model/VCAGroup.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kavrodaw::test
{
namespace
{
    model::Track& instrumentTrack (EngineFixture& f)
    {
        auto& track = f.addTrack (model::TrackType::instrument, "Synth");
        track.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
        return track;
    }
} // namespace

TEST (AudioEngine, MasterVolumeIsClampedAndConverted)
{
    struct Case
    {
        float requested, storedDb, gain;
    };
    const Case cases[] = { { 20.0f, 12.0f, 3.98107f }, { -80.0f, -60.0f, 0.001f }, { 0.0f, 0.0f, 1.0f }, { -6.0f, -6.0f, 0.501187f } };

    AudioEngine engine;
    for (const auto& c : cases)
    {
        engine.setMasterVolumeDb (c.requested);
        EXPECT_EQ (engine.getMasterVolumeDb(), c.storedDb);
        EXPECT_NEAR (engine.getMasterGain(), c.gain, 1.0e-5f);
    }
}

// The master bus's fader, pan and mute are what the master gain stage applies: the engine hears
// them from the project's change message, an opened or new project's master bus at once, and
// a project let go of leaves unity. The master's pan is a balance, so the centre keeps the level.
TEST (AudioEngine, TheMasterGainStageIsTheMasterBussFaderPanAndMute)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio, "dc");
    const std::vector<float> dc (48000 * 8, 0.5f);
    f.addAudioClip (track, f.writeChannels ("dc", { dc, dc }), 0.0, 16.0);
    f.rebuild();
    play (f);
    auto* master = f.project.getMasterBus();
    const auto last = [&f]
    {
        const auto out = f.render (2048);
        return std::pair<float, float> { out[0].back(), out[1].back() };
    };
    const auto [dryLeft, dryRight] = last();
    ASSERT_GT (dryLeft, 0.1f);
    ASSERT_GT (dryRight, 0.1f);

    struct Case
    {
        float db, pan;
        bool muted;
        float left, right; // times the dry level
    };
    const Case cases[] = {
        { -12.0f, 0.0f, false, 0.251189f, 0.251189f },
        { 0.0f, 1.0f, false, 0.0f, 1.0f },
        { 0.0f, -0.25f, false, 1.0f, 0.75f },
        { -6.0f, 0.5f, false, 0.5f * 0.501187f, 0.501187f },
        { 6.0f, 0.0f, false, 1.995262f, 1.995262f },
        { -6.0f, 0.0f, true, 0.0f, 0.0f },
        { 0.0f, 0.0f, false, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.db) + " dB, pan " + juce::String (c.pan) + (c.muted ? ", muted" : ""));
        master->setVolumeDb (c.db);
        master->setPan (c.pan);
        master->setMuted (c.muted);
        f.project.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&]
        {
            return f.engine.getMasterVolumeDb() == c.db && f.engine.getMasterPan() == c.pan && f.engine.isMasterMuted() == c.muted;
        }));
        const auto [left, right] = last();
        EXPECT_NEAR (left, dryLeft * c.left, 1.0e-4f);
        EXPECT_NEAR (right, dryRight * c.right, 1.0e-4f);
    }

    // Opened: the file's master bus is heard at its level at once; New starts at unity.
    master->setVolumeDb (-12.0f);
    const auto file = f.appData.getRoot().getChildFile ("quiet.kdaw");
    ASSERT_TRUE (f.project.save (file));
    f.project.createNewEmpty ("Fresh");
    EXPECT_EQ (f.engine.getMasterVolumeDb(), 0.0f);
    ASSERT_TRUE (f.project.load (file));
    EXPECT_EQ (f.engine.getMasterVolumeDb(), -12.0f);
    EXPECT_NEAR (f.engine.getMasterGain(), 0.251189f, 1.0e-5f);
    f.engine.setProject (nullptr);
    EXPECT_EQ (f.engine.getMasterVolumeDb(), 0.0f);
    EXPECT_EQ (f.engine.getMasterGain(), 1.0f);
}

TEST (AudioEngine, RebuildReusesProcessorsOfUnchangedTracks)
{
    EngineFixture f;
    for (int i = 0; i < 10; ++i)
        f.addTrack (model::TrackType::audio);
    f.rebuild();

    const auto before = f.engine.getProcessors();
    const int generation = f.engine.getGraphGeneration();
    f.addTrack (model::TrackType::audio);

    LogLines log;
    f.engine.rebuildProcessors();
    const auto after = f.engine.getProcessors();

    ASSERT_EQ (after.size(), 11u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ (after[i], before[i]);
    EXPECT_EQ (f.engine.getGraphGeneration(), generation + 1);
    EXPECT_EQ (log.count ("rebuildProcessors: complete -- 11 tracks"), 1);
    EXPECT_EQ (after[10]->getSampleRate(), 48000.0);
}

TEST (AudioEngine, TopologyChangesFoldIntoOneRebuild)
{
    EngineFixture f;
    f.rebuild();
    test::pumpFor (20);
    const int generation = f.engine.getGraphGeneration();

    for (int i = 0; i < 5; ++i)
        f.addTrack (model::TrackType::audio); // each sends a change message

    EXPECT_TRUE (test::pumpUntil ([&] { return f.engine.getProcessors().size() == 5; }));
    test::pumpFor (50);
    EXPECT_EQ (f.engine.getGraphGeneration(), generation + 1);

    // A rename is not a topology change: no rebuild.
    f.project.getTrackByIndex (0)->setName ("renamed");
    f.project.sendChangeMessage();
    test::pumpFor (50);
    EXPECT_EQ (f.engine.getGraphGeneration(), generation + 1);
}

TEST (AudioEngine, ARebuildWithoutAPluginManagerClearsTheGraph)
{
    TempAppData appData;
    model::Project project;
    AudioFileManager files;
    AudioEngine engine;
    engine.setFileManager (&files);

    LogLines log;
    engine.setProject (&project);
    engine.rebuildProcessors();
    EXPECT_EQ (log.count ("rebuildProcessors: missing dependency -- clearing processors (no plugin manager)"), 1);
    EXPECT_EQ (engine.getCurrentGraph(), nullptr);
    engine.setProject (nullptr);
}

// Every project load logged "audio thread saw N null snapshot blocks (should only happen
// during startup)": the blocks of a reload's gap, which are expected, were counted as faults.
TEST (AudioEngine, NullGraphWarningComesOnlyForAnUnexpectedGapAndOnlyWhenItGrew)
{
    EngineFixture f;
    f.addTrack (model::TrackType::audio);
    f.rebuild();

    f.engine.clearProcessorsForReload(); // a project load
    for (int i = 0; i < 10; ++i)
        f.device.runBlock();
    f.rebuild();
    while (f.engine.getBlocksProcessed() < 1000)
        f.device.runBlock();

    {
        LogLines log;
        f.engine.pollDiagnostics();
        EXPECT_EQ (log.count ("null snapshot blocks"), 0);
        EXPECT_EQ (f.engine.getNullGraphBlocks(), 0);
        EXPECT_EQ (f.engine.getExpectedNullGraphBlocks(), 10);
    }

    // A graph withdrawn because the engine lost a dependency is a fault worth a word.
    f.engine.setPluginManager (nullptr);
    f.engine.rebuildProcessors();
    for (int i = 0; i < 7; ++i)
        f.device.runBlock();
    f.engine.setPluginManager (f.plugins.get());
    f.rebuild();
    while (f.engine.getBlocksProcessed() < 2000)
        f.device.runBlock();

    LogLines log;
    f.engine.pollDiagnostics();
    EXPECT_EQ (log.count ("audio thread saw 7 null snapshot blocks"), 1);

    while (f.engine.getBlocksProcessed() < 3000)
        f.device.runBlock();
    f.engine.pollDiagnostics();
    EXPECT_EQ (log.count ("null snapshot blocks"), 1); // the count did not grow
}

TEST (AudioEngine, EngineMidiQueueDeliversUpTo1023AndCountsTheRest)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::instrument);
    track.setMidiInputChannel (0);
    f.rebuild();

    int received = 0;
    f.engine.getProcessors().front()->onBlockMidiForTesting = [&] (const juce::MidiBuffer& m, int) { received += m.getNumEvents(); };

    f.engine.sendMidiToTrack (-1, juce::MidiMessage::noteOn (1, 60, 0.5f));
    f.engine.sendMidiToTrack (1, juce::MidiMessage::noteOn (1, 60, 0.5f));
    for (int i = 0; i < 1024; ++i)
        f.engine.sendMidiToTrack (0, juce::MidiMessage::controllerEvent (1, 1, i % 128));

    f.device.runBlock();
    EXPECT_EQ (received, 1023);
    EXPECT_EQ (f.engine.getMidiOverflowCount(), 1);
}

TEST (AudioEngine, EngineMidiKeepsItsTimeWithinTheBlockAndFiltersChannels)
{
    EngineFixture f (48000.0, 480);
    auto& track = f.addTrack (model::TrackType::instrument);
    track.setMidiInputChannel (3);
    f.rebuild();

    std::vector<std::pair<int, int>> seen; // (sample, channel)
    f.engine.getProcessors().front()->onBlockMidiForTesting = [&] (const juce::MidiBuffer& m, int)
    {
        for (const auto e : m)
            seen.push_back ({ e.samplePosition, e.getMessage().getChannel() });
    };

    // Arrivals 2 ms apart keep their spacing (96 samples at 48 kHz) one block later. The block
    // must start within 4 ms of the arrivals for both to fall in the last block period; on a busy
    // machine this thread may be held up longer, and then the case is tried again.
    constexpr int attempts = 50;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        seen.clear();
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        auto early = juce::MidiMessage::noteOn (3, 60, 0.5f);
        early.setTimeStamp (now - 0.006);
        auto later = juce::MidiMessage::noteOn (3, 62, 0.5f);
        later.setTimeStamp (now - 0.004);
        f.engine.sendMidiToTrack (0, early);
        f.engine.sendMidiToTrack (0, later);
        f.engine.sendMidiToTrack (0, juce::MidiMessage::noteOn (1, 64, 0.5f)); // another channel
        f.device.runBlock();
        const double heldUp = juce::Time::getMillisecondCounterHiRes() * 0.001 - now;
        if (heldUp < 0.003 || attempt + 1 == attempts)
            break;
    }

    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].second, 3);
    EXPECT_NEAR (seen[1].first - seen[0].first, 96, 3);
    EXPECT_GT (seen[0].first, 0);
}

TEST (AudioEngine, ArmedTrackMaskHoldsArmedOrAuditionedMidiTracks)
{
    EngineFixture f;
    f.addTrack (model::TrackType::instrument).setArmed (true);
    f.addTrack (model::TrackType::audio).setArmed (true);
    f.addTrack (model::TrackType::midi).setAuditioned (true);
    f.addTrack (model::TrackType::midi);
    f.rebuild();
    EXPECT_EQ (f.engine.getArmedTrackMask(), 0b101u);
}

//==============================================================================
TEST (AudioEngine, ANoteSoundingInAClipStopsWhenTheClipEndsIsMutedOrRemoved)
{
    enum class Change
    {
        clipEnds,
        muted,
        removed
    };

    for (auto change : { Change::clipEnds, Change::muted, Change::removed })
    {
        SCOPED_TRACE ((int) change);
        EngineFixture f;
        auto& track = instrumentTrack (f);
        auto& clip = f.addMidiClip (track, 0.0, change == Change::clipEnds ? 1.0 : 8.0);
        clip.getMidiData()->addNote ({ 60, 0.8f, 0.0, 6.0, 1 }); // longer than a trimmed clip
        f.rebuild();
        play (f);

        auto out = f.render (12000); // a quarter of a second: the note sounds
        EXPECT_NEAR (out[0][11000], 0.25f * 0.70711f, 1.0e-4f);

        if (change == Change::muted)
            clip.setMuted (true);
        else if (change == Change::removed)
            track.removeClip (clip.getId());

        if (change != Change::clipEnds)
            f.engine.refreshRenderData();

        out = f.render (24000);
        EXPECT_EQ (peakOf (out[0], 20000, 24000), 0.0f);
    }
}

TEST (AudioEngine, PreFaderSendsCarrySignalAfterALoopWrap)
{
    EngineFixture f (48000.0, 512);
    auto& bus = f.addBus();
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSamples ("dc", std::vector<float> (48000 * 3, 0.5f));
    f.addAudioClip (track, path, 0.0, 8.0);
    track.setVolumeDb (-100.0f); // only the pre-fader send is heard

    model::SendConfig send;
    send.destinationBusId = bus.getId();
    send.preFader = true;
    track.getRouting().addSend (send);

    auto& state = f.project.getTransportState();
    state.setLooping (true);
    state.setLoopStartBeat (0.0);
    state.setLoopEndBeat (4.0);
    f.rebuild();
    play (f, 3.99);

    // The copy is taken before the fader and the track's pan; the bus pans it.
    const auto out = f.render (512);
    const float expected = 0.5f * 0.70711f;
    EXPECT_NEAR (out[0][100], expected, 1.0e-3f);
    EXPECT_NEAR (out[0][400], expected, 1.0e-3f); // after the wrap at sample 240
}

TEST (AudioEngine, BusesRunInTheOrderOfTheirRouting)
{
    EngineFixture f;
    auto& first = f.addBus ("first");
    auto& second = f.addBus ("second");
    first.setVolumeDb (-6.0f);
    second.getRouting().setOutputBusId (first.getId()); // feeds a bus earlier in the list

    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSamples ("dc", std::vector<float> (48000, 0.5f));
    f.addAudioClip (track, path, 0.0, 2.0);
    track.getRouting().setOutputBusId (second.getId());
    f.rebuild();
    play (f);

    const auto out = f.render (1024);
    const float centre = 0.70711f;
    EXPECT_NEAR (out[0][700], 0.5f * centre * centre * centre * 0.501187f, 1.0e-4f);
}

TEST (BusRoutingOrder, FeedersRunFirstAndALoadedCycleIsBrokenOnce)
{
    model::Project project;
    auto* a = project.addBus ("a", model::BusType::submix);
    auto* b = project.addBus ("b", model::BusType::submix);
    auto* c = project.addBus ("c", model::BusType::submix);
    ASSERT_TRUE (project.setBusOutput (b->getId(), a->getId()));
    ASSERT_TRUE (project.setBusOutput (c->getId(), b->getId()));
    EXPECT_FALSE (project.setBusOutput (a->getId(), c->getId())) << "refused where it is set";

    auto routing = BusRoutingOrder::compute (project, { a->getId(), b->getId(), c->getId() });
    EXPECT_EQ (routing.order, (std::vector<int> { 2, 1, 0 }));
    EXPECT_EQ (routing.outputIndex, (std::vector<int> { -1, 0, 1 }));

    // An output to a bus the graph does not hold goes to the master.
    routing = BusRoutingOrder::compute (project, { b->getId(), c->getId() });
    EXPECT_EQ (routing.outputIndex, (std::vector<int> { -1, 0 }));

    // A cycle that came from a file: the bus that closes it goes to the master.
    a->getRouting().setOutputBusId (c->getId());
    routing = BusRoutingOrder::compute (project, { a->getId(), b->getId(), c->getId() });
    EXPECT_EQ (routing.order.size(), 3u);
    EXPECT_EQ (routing.outputIndex, (std::vector<int> { 2, 0, -1 }));
}

TEST (AudioEngine, SpatialSwitchesAreTheFeatureFlags)
{
    EngineFixture f;
    auto& flags = FeatureFlags::instance();
    // The companion stream the switch starts binds free ports, not the machine's own.
    (void) AppSettings::setValue ("spatialWsPort", 0);
    (void) AppSettings::setValue ("spatialDiscoveryPort", 0);

    // Without a manager the capture switch lives in the flag table.
    f.engine.setSpatialWindowCaptureEnabled (false);
    EXPECT_FALSE (flags.isEnabled ("spatial_window_capture"));
    EXPECT_FALSE (f.engine.isSpatialWindowCaptureEnabled());

    f.engine.setSpatialEnabled (true);
    EXPECT_TRUE (flags.isEnabled ("spatial_visualization"));
    EXPECT_TRUE (AppSettings::getSpatialVisualizationEnabled());
    ASSERT_NE (f.engine.getSpatialManager(), nullptr);
    EXPECT_FALSE (f.engine.isSpatialWindowCaptureEnabled()); // a new manager starts from the stored switch

    // With a manager running, the manager stores the switch through the same flag.
    f.engine.setSpatialWindowCaptureEnabled (true);
    EXPECT_TRUE (f.engine.getSpatialManager()->isWindowCaptureEnabled());
    EXPECT_TRUE (flags.isEnabled ("spatial_window_capture"));

    f.engine.setSpatialEnabled (false);
    EXPECT_EQ (f.engine.getSpatialManager(), nullptr);
    EXPECT_FALSE (flags.isEnabled ("spatial_visualization"));
    EXPECT_TRUE (f.engine.isSpatialWindowCaptureEnabled());

    // The overrides were written to the settings file under "featureFlags".
    const auto stored = AppSettings::getValue ("featureFlags");
    EXPECT_FALSE (static_cast<bool> (stored.getProperty ("spatial_visualization", true)));
    EXPECT_TRUE (static_cast<bool> (stored.getProperty ("spatial_window_capture", false)));
    EXPECT_FALSE (AppSettings::getValue ("spatial_visualization").isBool());

    flags.clearOverride ("spatial_visualization");
    flags.clearOverride ("spatial_window_capture");
}

TEST (AudioEngine, RemovingAVcaGroupResetsItsOffset)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSamples ("dc", std::vector<float> (48000 * 3, 0.5f));
    f.addAudioClip (track, path, 0.0, 8.0);

    auto* parent = f.project.addVCAGroup ("parent");
    auto* group = f.project.addVCAGroup ("child");
    parent->setFaderDb (-6.0f);
    group->setFaderDb (-3.0f);
    group->setParentVcaId (parent->getId());
    group->addLinkedTrack (track.getId());
    f.rebuild();
    play (f);

    auto out = f.render (1024);
    EXPECT_NEAR (out[0][700], 0.5f * 0.70711f * std::pow (10.0f, -9.0f / 20.0f), 1.0e-4f);
    EXPECT_FLOAT_EQ (f.engine.getProcessors().front()->getVcaOffsetDb(), -9.0f);

    f.project.removeVCAGroup (group->getId());
    f.project.removeVCAGroup (parent->getId());
    f.engine.refreshRenderData();
    out = f.render (1024);
    EXPECT_NEAR (out[0][700], 0.5f * 0.70711f, 1.0e-4f);
}

TEST (AudioEngine, SoloSilencesOtherTracksButNotBuses)
{
    EngineFixture f;
    const auto path = f.writeSamples ("dc", std::vector<float> (48000, 0.5f));
    auto& soloed = f.addTrack (model::TrackType::audio);
    auto& other = f.addTrack (model::TrackType::audio);
    f.addAudioClip (soloed, path, 0.0, 2.0);
    f.addAudioClip (other, path, 0.0, 2.0);
    soloed.setSoloed (true);
    f.rebuild();
    play (f);

    const auto out = f.render (1024);
    EXPECT_NEAR (out[0][700], 0.5f * 0.70711f, 1.0e-4f);
    EXPECT_EQ (f.engine.getProcessors()[1]->getPeakLevel (0), 0.0f);
}

TEST (AudioEngine, AnInstrumentSilencedByAnotherTracksSoloPlaysOnButShowsNothingHeld)
{
    // It plays on unheard (its notes go on), and what it plays raises none of its meters:
    // neither the level, nor the held maximum and the clip light that its strip reads.
    EngineFixture f;
    auto& silenced = instrumentTrack (f);
    f.addMidiClip (silenced, 0.0, 8.0).getMidiData()->addNote ({ 60, 1.0f, 0.0, 6.0, 1 });
    auto& soloed = f.addTrack (model::TrackType::audio);
    soloed.setSoloed (true);
    f.rebuild();
    play (f);

    f.render (12000);
    auto processor = f.engine.getProcessors().front();
    for (const bool preFader : { false, true })
    {
        EXPECT_EQ (processor->getMaxPeakLevel (0, preFader), 0.0f);
        EXPECT_FALSE (processor->isClipped (0, preFader));
    }
    EXPECT_EQ (processor->getPeakLevel (0), 0.0f);

    // Heard again, it shows what it plays.
    soloed.setSoloed (false);
    f.render (4800);
    EXPECT_GT (processor->getMaxPeakLevel (0, false), 0.1f);
    EXPECT_GT (processor->getPeakLevel (0), 0.1f);
}

TEST (AudioEngine, MutedTrackShowsSilenceButKeepsItsHeldPeak)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSamples ("dc", std::vector<float> (48000, 0.5f));
    f.addAudioClip (track, path, 0.0, 2.0);
    f.rebuild();
    play (f);
    f.render (1024);

    auto processor = f.engine.getProcessors().front();
    const float held = processor->getMaxPeakLevel (0, false);
    EXPECT_GT (held, 0.3f);

    track.setMuted (true);
    f.render (1024);
    EXPECT_EQ (processor->getPeakLevel (0), 0.0f);
    EXPECT_EQ (processor->getPrePeakLevel (1), 0.0f);
    EXPECT_EQ (processor->getMaxPeakLevel (0, false), held);
}

TEST (AudioEngine, FilterCutoffsAboveNyquistStayStable)
{
    EngineFixture f (32000.0, 256);
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSine ("sine", 1000.0, 2.0, 0.5f);
    f.addAudioClip (track, path, 0.0, 4.0);
    track.setFilterHPCutoff (19000.0f); // above the 16 kHz Nyquist frequency of this device
    f.rebuild();
    play (f);

    const auto out = f.render (32000);
    for (float s : out[0])
        ASSERT_TRUE (std::isfinite (s) && std::abs (s) < 1.0f);
    EXPECT_LT (peakOf (out[0], 16000, 32000), 0.05f); // 0.35 unfiltered
}

TEST (AudioEngine, PitchPreservingClipsSwitchToTheirStretchedCopyKeyedByRatio)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSine ("sine", 480.0, 3.0, 0.5f);
    auto& slow = f.addAudioClip (track, path, 0.0, 4.0);
    auto& fast = f.addAudioClip (track, path, 8.0, 12.0);

    auto data = *slow.getAudioData();
    data.preservePitch = true;
    data.timeStretchRatio = 0.5;
    slow.setAudioData (data);
    data.timeStretchRatio = 2.0;
    fast.setAudioData (data);
    f.rebuild();

    EXPECT_EQ (f.engine.getStretchCache().getNumEntries(), 2);
    ASSERT_TRUE (f.engine.getStretchCache().waitUntilIdle (10000));
    f.engine.refreshRenderData();
    EXPECT_EQ (f.engine.getStretchCache().getNumEntries(), 2); // nothing rebuilt

    play (f);
    const auto out = f.render (48000);

    int crossings = 0;
    for (size_t i = 12001; i < 36000; ++i)
        crossings += out[0][i - 1] <= 0.0f && out[0][i] > 0.0f ? 1 : 0;
    EXPECT_NEAR (crossings, 240, 3); // 480 Hz kept, not halved
}


TEST (AudioEngine, JackSmokeTestPlaysAClipThroughARealServer)
{
    TempAppData appData;
    auto plugins = std::make_unique<plugins::PluginManager>();
    AudioFileManager files;
    model::Project project;
    AudioEngine engine;

    juce::AudioBuffer<float> sineBuffer (1, 96000);
    for (int i = 0; i < 96000; ++i)
        sineBuffer.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));
    const auto file = appData.getRoot().getChildFile ("sine.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (sineBuffer, 0, 96000);
    }
    ASSERT_TRUE (files.loadFile (file));

    auto* track = project.addTrack ("Audio", model::TrackType::audio);
    auto clip = std::make_unique<model::Clip> ("sine", model::ClipType::audio, model::TimeRange { 0.0, 0, 8.0, 0 });
    model::AudioClipData data;
    data.sourceFilePath = file.getFullPathName();
    clip->setAudioData (data);
    track->addClip (std::move (clip));

    engine.setFileManager (&files);
    engine.setProject (&project);
    engine.setPluginManager (plugins.get());

    JackSetUp jack;
    if (! jack.open (engine, false))
        GTEST_SKIP() << jack.skipReason;

    auto& devices = engine.getDeviceManager();
    engine.getTransportController()->play();
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getMasterPeakLevel (0) > 0.1f; }));
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getBlocksProcessed() > 50; }));
    EXPECT_NEAR (engine.getMasterMaxPeak (0, false), 0.4f * 0.70711f, 0.02f);

    devices.removeAudioCallback (&engine);
    devices.closeAudioDevice();
    engine.setProject (nullptr);
}

TEST (AudioEngine, JackSmokeTestRecordsASecondFromARealServer)
{
    TempAppData appData;
    auto plugins = std::make_unique<plugins::PluginManager>();
    AudioFileManager files;
    model::Project project;
    AudioEngine engine;

    auto* track = project.addTrack ("Mic", model::TrackType::audio);
    track->setArmed (true);
    track->setMonitorMode (model::Track::MonitorMode::off);
    engine.setFileManager (&files);
    engine.setProject (&project);
    engine.setPluginManager (plugins.get());

    JackSetUp jack;
    if (! jack.open (engine, true))
        GTEST_SKIP() << jack.skipReason;

    auto& devices = engine.getDeviceManager();
    const double rate = engine.getSampleRate();
    ASSERT_GT (rate, 0.0);
    engine.getTransportController()->record();
    ASSERT_TRUE (engine.getRecordingManager().isRecording());
    const auto* take = engine.getRecordingManager().getAudioTake (0);
    ASSERT_NE (take, nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return take->samplesWritten.load() >= (juce::int64) rate; }));
    engine.getTransportController()->stop();

    devices.removeAudioCallback (&engine);
    devices.closeAudioDevice();

    ASSERT_EQ (track->getClips().size(), 1u);
    const juce::File recorded (track->getClips().front()->getAudioData()->sourceFilePath);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (recorded.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->bitsPerSample, 24);
    EXPECT_GE (reader->lengthInSamples, (juce::int64) rate);
    EXPECT_LT (reader->lengthInSamples, (juce::int64) (rate * 1.5));
    engine.setProject (nullptr);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (AudioEngine, AMissingSourceIsReportedThreeTimesAtMost)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, "/nowhere/missing-a.wav", 0.0, 4.0);
    f.addAudioClip (track, "/nowhere/missing-b.wav", 0.0, 4.0);
    f.rebuild();
    play (f);
    f.render (48000);

    LogLines log;
    RealtimeLog::getInstance().drain();
    EXPECT_EQ (log.count ("AudioClipPlayer: cache miss for \"/nowhere/missing-"), 3);
    EXPECT_EQ (log.count ("\" buf=null info=null"), 3);
    EXPECT_GT (f.engine.getProcessors().front()->getClipPlayer().getMissCount(), 100);
}

TEST (AudioEngine, WithoutAGraphTheMetronomeStillSoundsAndNothingElse)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000, 0.5f)), 0.0, 2.0);
    f.project.getTransportState().setMetronomeEnabled (true);
    f.rebuild();
    f.engine.clearProcessorsForReload();
    play (f);

    const auto out = f.render (2048);
    EXPECT_GT (peakOf (out[0], 0, 1440), 0.1f);   // the click
    EXPECT_EQ (peakOf (out[0], 1500, 2048), 0.0f); // no clip
    EXPECT_EQ (f.engine.getExpectedNullGraphBlocks(), 4);
    EXPECT_EQ (f.engine.getNullGraphBlocks(), 0);
}

TEST (AudioEngine, WithoutAProjectTheDeviceGetsSilenceAndNoMeters)
{
    TempAppData appData;
    AudioEngine engine;
    FakeAudioIODevice device;
    device.startWith (engine);
    device.getInputForWriting (0)[10] = 0.8f;
    device.runBlock();

    EXPECT_EQ (device.getOutput (0)[10], 0.0f);
    EXPECT_EQ (engine.getMasterPeakLevel (0), 0.0f);
    EXPECT_EQ (engine.getBlocksProcessed(), 0);
    EXPECT_FLOAT_EQ (engine.getInputPeakLevel (0), 0.8f); // input meters still run
    EXPECT_EQ (engine.getInputPeakLevel (64), 0.0f);
    EXPECT_EQ (engine.absoluteToCallbackInput (64), -1);
    EXPECT_EQ (engine.absoluteToCallbackInput (1), 1);
    engine.audioDeviceStopped();
}
// The project's rate is the one it is played at: the running device's, stored on save,
// without counting as an edit. With no device running a loaded project keeps its own.
TEST (AudioEngine, TheProjectTakesTheRunningDevicesRateAndSavesIt)
{
    struct Case
    {
        double deviceRate;
        int deviceBlock;
    };
    for (const auto c : { Case { 48000.0, 512 }, Case { 44100.0, 256 }, Case { 96000.0, 1024 } })
    {
        SCOPED_TRACE (c.deviceRate);
        EngineFixture f (c.deviceRate, c.deviceBlock);
        EXPECT_EQ (f.project.getMetadata().sampleRate, c.deviceRate);
        EXPECT_EQ (f.project.getMetadata().bufferSize, c.deviceBlock);
        EXPECT_FALSE (f.project.isDirty());

        const auto file = f.appData.getRoot().getChildFile ("rate.kdaw");
        ASSERT_TRUE (f.project.save (file));
        model::Project reread;
        ASSERT_TRUE (reread.load (file));
        EXPECT_EQ (reread.getMetadata().sampleRate, c.deviceRate);
        EXPECT_EQ (reread.getMetadata().bufferSize, c.deviceBlock);

        // A project saved elsewhere at another rate, opened while this device runs.
        model::Project other;
        auto meta = other.getMetadata();
        meta.sampleRate = 88200.0;
        other.setMetadata (meta);
        const auto otherFile = f.appData.getRoot().getChildFile ("other.kdaw");
        ASSERT_TRUE (other.save (otherFile));
        ASSERT_TRUE (f.project.load (otherFile));
        EXPECT_EQ (f.project.getMetadata().sampleRate, c.deviceRate);
        EXPECT_FALSE (f.project.isDirty());

        // The device goes away: what is loaded now keeps the rate it was saved with.
        f.engine.audioDeviceStopped();
        ASSERT_TRUE (f.project.load (otherFile));
        EXPECT_EQ (f.project.getMetadata().sampleRate, 88200.0);
    }
}

// The sample library's preview is heard whatever the master volume, and follows the device.
TEST (AudioEngine, APreviewPlayerIsAddedAfterTheMasterVolumeAndFollowsTheDevice)
{
    struct ConstantPreview final : PreviewOutput
    {
        void prepareToPlay (double rate, int block) override { preparedRate = rate; preparedBlock = block; }
        void processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept override
        {
            for (int c = 0; c < output.getNumChannels(); ++c)
                for (int i = 0; i < numSamples; ++i)
                    output.addSample (c, i, 0.25f);
        }
        void releaseResources() override { preparedRate = 0.0; }
        double preparedRate = 0.0;
        int preparedBlock = 0;
    } preview;

    EngineFixture f (44100.0, 256);
    f.engine.setMasterVolumeDb (-100.0f);
    f.engine.setSamplePreviewPlayer (&preview);
    EXPECT_EQ (f.engine.getSamplePreviewPlayer(), &preview);
    const auto out = f.render (512);
    EXPECT_FLOAT_EQ (out[0][0], 0.25f);
    EXPECT_FLOAT_EQ (out[1][511], 0.25f);

    f.engine.audioDeviceStopped();
    EXPECT_EQ (preview.preparedRate, 0.0);
    f.device.startWith (f.engine);
    EXPECT_EQ (preview.preparedRate, 44100.0);
    EXPECT_EQ (preview.preparedBlock, 256);

    f.engine.setSamplePreviewPlayer (nullptr);
    EXPECT_EQ (f.render (256)[0][0], 0.0f);
}
} // namespace kavrodaw::test
