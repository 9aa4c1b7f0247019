// States and programs written into running LV2 plug-ins on every road that writes one (the
// engine's sync after a stored state changed, as an undo or a tool leaves it; a chain's
// restore of its saved states; a track's instrument; a program chosen), while a fake device
// plays the project from a thread of its own. The test's LV2 probe has a state interface and
// no thread-safe restore, so its restore() may never meet its run(); it counts each time one
// does, and its host each block that passed it by unprocessed. Meant to be run under
// ThreadSanitizer (scripts/tsan-stress.sh) as well as in the ordinary build.

#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "model/Bus.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace kavrodaw::test
{
namespace statewrite
{
    constexpr const char* probeUri = "urn:kavro:test:lv2-state-probe";

    double stressSeconds()
    {
        if (const char* text = std::getenv ("KAVRO_STRESS_SECONDS"))
            return juce::jlimit (0.5, 600.0, juce::String (text).getDoubleValue());
        return 3.0;
    }

    /** The probe's library, opened beside the LV2 host's own load of it (the same copy), for
        its counts. */
    class ProbeLibrary
    {
    public:
        struct Counts
        {
            long runs = 0, restores = 0, overlaps = 0;
        };

        ProbeLibrary() : handle (dlopen (KAVRO_TEST_LV2_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL))
        {
            if (handle != nullptr)
            {
                readCounts = reinterpret_cast<CountsFunction> (dlsym (handle, "kavro_test_state_probe_counts"));
                setRestoreMicros = reinterpret_cast<MicrosFunction> (dlsym (handle, "kavro_test_state_probe_set_restore_micros"));
            }
        }

        ~ProbeLibrary()
        {
            if (setRestoreMicros != nullptr)
                setRestoreMicros (0);
            if (handle != nullptr)
                dlclose (handle);
        }

        bool isOpen() const noexcept { return readCounts != nullptr && setRestoreMicros != nullptr; }

        Counts counts() const
        {
            Counts c;
            readCounts (&c.runs, &c.restores, &c.overlaps);
            return c;
        }

        /** Every restore() takes this long from now on, as one that reads a file does. */
        void makeRestoresTake (int micros) const { setRestoreMicros (micros); }

    private:
        using CountsFunction = void (*) (long*, long*, long*);
        using MicrosFunction = void (*) (int);

        void* handle = nullptr;
        CountsFunction readCounts = nullptr;
        MicrosFunction setRestoreMicros = nullptr;
    };

    std::optional<juce::PluginDescription> findProbe (plugins::PluginManager& manager)
    {
        auto* lv2 = manager.findFormat ("LV2");
        if (lv2 == nullptr)
            return std::nullopt;
        // The test's bundles join the plug-ins the format knows.
        const auto bundles = juce::File (KAVRO_TEST_LV2_PROBE_LIBRARY).getParentDirectory().getParentDirectory();
        (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
        juce::OwnedArray<juce::PluginDescription> found;
        lv2->findAllTypesForFile (found, probeUri);
        return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
    }

    std::unique_ptr<model::PluginState> stateFor (const juce::PluginDescription& d, int slot = -1)
    {
        auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                           d.pluginFormatName);
        if (slot >= 0)
            state->setSlotIndex (slot);
        return state;
    }

    std::shared_ptr<TrackProcessor> processorOf (EngineFixture& f, const model::Track& track)
    {
        for (const auto& p : f.engine.getProcessors())
            if (&p->getTrack() == &track)
                return p;
        return nullptr;
    }

    /** Two states of the probe that differ (its gain at two values), read from an instance
        of its own that plays nowhere. The framework's LV2 host hands a parameter to its
        port in the next block, so one block runs before each read. */
    std::array<juce::MemoryBlock, 2> twoProbeStates (plugins::PluginManager& manager, const juce::PluginDescription& d)
    {
        std::array<juce::MemoryBlock, 2> states;
        plugins::PluginHost spare;
        if (! spare.loadPlugin (manager, d, 48000.0, 256))
            return states;
        auto* gain = spare.getParameter ("Gain");
        if (gain == nullptr)
            return states;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (size_t i = 0; i < states.size(); ++i)
        {
            gain->setValueNotifyingHost (i == 0 ? 0.25f : 0.75f);
            buffer.clear();
            (void) spare.processBlock (buffer, midi);
            states[i] = spare.getState();
        }
        return states;
    }
} // namespace statewrite

TEST (EngineStress, AStateOrProgramWrittenIntoARunningLv2PluginNeverMeetsItsProcessingAndTheRestPlaysOn)
{
    statewrite::ProbeLibrary probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;

    EngineFixture f (48000.0, 256);
    f.engine.setRenderWorkers (3); // the tracks render beside the device thread on any machine
    f.device.startWith (f.engine);
    const auto description = statewrite::findProbe (*f.plugins);
    ASSERT_TRUE (description.has_value()) << "the LV2 format does not find the test's probe";
    f.plugins->addPluginToKnownList (*description);
    const auto states = statewrite::twoProbeStates (*f.plugins, *description);
    ASSERT_FALSE (states[0].isEmpty());
    ASSERT_NE (states[0], states[1]);

    // "Tone" sounds through its first insert; the probe sits between it and another insert.
    FakePluginFormat::setBehaviour ("probe-tone", { .offset = 0.25f });
    FakePluginFormat::setBehaviour ("probe-after", { .gain = 1.0f });
    for (auto* id : { "probe-tone", "probe-after" })
        f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));
    auto& tone = f.addTrack (model::TrackType::audio, "Tone");
    f.addInsert (tone, "probe-tone");
    tone.addPlugin (statewrite::stateFor (*description, 1));
    f.addInsert (tone, "probe-after");

    // The probe as an instrument, on a bus and on the master; another track plays a note.
    auto& keys = f.addTrack (model::TrackType::instrument, "Probe keys");
    keys.setInstrumentPlugin (statewrite::stateFor (*description));
    auto& bus = f.addBus ("Probe bus");
    bus.addPlugin (statewrite::stateFor (*description, 0));
    f.project.getMasterBus()->addPlugin (statewrite::stateFor (*description, 0));
    auto& thru = f.addTrack (model::TrackType::instrument, "Thru");
    thru.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
    f.rebuild();

    const auto toneProcessor = statewrite::processorOf (f, tone);
    ASSERT_NE (toneProcessor, nullptr);
    auto& toneChain = toneProcessor->getPluginChain();
    auto* busChain = f.engine.getBusPluginChain (bus.getId());
    auto* masterChain = f.engine.getMasterPluginChain();
    ASSERT_EQ (toneChain.getNumLoadedPlugins(), 3);
    ASSERT_NE (busChain, nullptr);
    ASSERT_NE (masterChain, nullptr);
    ASSERT_TRUE (busChain->isSlotOccupied (0));
    ASSERT_TRUE (masterChain->isSlotOccupied (0));
    ASSERT_TRUE (keys.isInstrumentHostLoaded());
    ASSERT_TRUE (thru.isInstrumentHostLoaded());
    auto* toneProbe = toneChain.getPluginHost (1);
    auto* masterProbe = masterChain->getPluginHost (0);
    ASSERT_TRUE (toneProbe != nullptr && toneProbe->getPluginDescription().pluginFormatName == "LV2");
    ASSERT_FALSE (toneProbe->takesStateBesideProcessing());
    ASSERT_GE (toneProbe->getProgramCount(), 2) << "the probe's presets are its programs";

    // Hosts that nothing writes into: they must run every block.
    std::vector<plugins::PluginHost*> others { toneChain.getPluginHost (0), toneChain.getPluginHost (2), thru.getInstrumentHost() };
    for (auto* host : others)
        ASSERT_NE (host, nullptr);

    play (f);
    f.engine.sendMidiToTrack (2, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)); // "Thru", the third track
    for (int i = 0; i < 8; ++i)
        f.device.runBlock();

    const auto toneCalls = FakePluginFormat::behaviourFor ("probe-tone").processCalls;
    const auto afterCalls = FakePluginFormat::behaviourFor ("probe-after").processCalls;
    const auto thruCalls = FakePluginFormat::behaviourFor ("thru-synth").processCalls;
    const int toneBefore = toneCalls->load(), afterBefore = afterCalls->load(), thruBefore = thruCalls->load();
    ASSERT_GT (thruBefore, 0) << "the note sounds";
    const auto before = probe.counts();
    ASSERT_GT (before.runs, 0);

    // A restore that takes a while gives a block every chance to arrive while it runs.
    probe.makeRestoresTake (2000);
    ThreadedFakeDevice audio (f.device);
    audio.start();

    int rounds = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + statewrite::stressSeconds() * 1000.0;
    while (rounds < 20 || juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto& next = states[(size_t) (rounds % 2)];
        ++rounds;

        // The engine's sync after the stored states changed (an undo, a redo, a tool's step):
        // the track's and the bus's inserts, the master's and the instrument.
        tone.getInsertChain().atSlot (1)->setState (next);
        bus.getPlugins().front()->setState (next);
        f.project.getMasterBus()->getPlugins().front()->setState (next);
        keys.getInstrumentPlugin()->setState (next);
        f.rebuild();

        // A chain's saved states written back.
        busChain->saveChainState();
        busChain->restoreChainState();

        // A program chosen (one of the probe's presets), on an insert, the master and the instrument.
        const int program = rounds % 2;
        toneProbe->selectProgram (program);
        masterProbe->selectProgram (program);
        (void) keys.ifInstrumentHostLoaded ([program] (plugins::PluginHost& host) { host.selectProgram (program); });

        pumpFor (1);
    }

    audio.stop();
    probe.makeRestoresTake (0);
    const auto after = probe.counts();
    const int blocks = audio.getBlocks();
    std::cout << "rounds: " << rounds << ", blocks: " << blocks << ", restores: " << after.restores - before.restores
              << ", probe runs: " << after.runs - before.runs << ", blocks that passed the track's probe by: "
              << toneProbe->getBlocksPassedByBusy() << std::endl;

    EXPECT_GT (blocks, 50) << "the device thread kept calling";
    EXPECT_GE (after.restores - before.restores, (long) rounds * 8) << "every road reached the plug-in's restore()";
    EXPECT_GT (after.runs - before.runs, (long) blocks) << "the probes ran";
    EXPECT_EQ (after.overlaps - before.overlaps, 0) << "a restore() met a run() of the same instance";

    EXPECT_EQ (audio.getSoundingBlocks(), blocks) << "no block came out silent";
    EXPECT_EQ (audio.getNonFiniteBlocks(), 0);
    EXPECT_GE (toneCalls->load() - toneBefore, blocks) << "the insert before the probe ran in every block";
    EXPECT_GE (afterCalls->load() - afterBefore, blocks) << "the insert after the probe ran in every block";
    EXPECT_GE (thruCalls->load() - thruBefore, blocks) << "the other track's instrument ran in every block";
    for (auto* host : others)
        EXPECT_EQ (host->getBlocksPassedByBusy(), 0) << host->getPluginName() << " was passed by";

    // The probes themselves take every state and program in fresh instances: no block passed them by.
    EXPECT_EQ (toneProbe->getBlocksPassedByBusy(), 0) << "the track's probe was passed by";
    EXPECT_EQ (masterProbe->getBlocksPassedByBusy(), 0) << "the master's probe was passed by";
    EXPECT_EQ (busChain->getPluginHost (0)->getBlocksPassedByBusy(), 0) << "the bus's probe was passed by";
    EXPECT_EQ (keys.getInstrumentHost()->getBlocksPassedByBusy(), 0) << "the probe as an instrument was passed by";
}
} // namespace kavrodaw::test
