// A track's inserts and two instruments read, saved and edited by the message thread
// as fast as it can while a fake device plays the project from a thread of its own.
// The audio thread reads what it runs from published snapshots and the message thread
// reads plug-in states beside processing: meant to be run under ThreadSanitizer
// (scripts/tsan-stress.sh) as well as in the ordinary build.

#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
    double chainStressSeconds()
    {
        if (const char* text = std::getenv ("KAVRO_STRESS_SECONDS"))
            return juce::jlimit (0.5, 600.0, juce::String (text).getDoubleValue());
        return 3.0;
    }

    std::unique_ptr<model::PluginState> stockState (const char* identifier)
    {
        juce::PluginDescription d;
        const bool known = plugins::InternalStockPlugins::fillDescriptionFor (identifier, d);
        jassert (known);
        juce::ignoreUnused (known);
        return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                     d.pluginFormatName);
    }

    std::shared_ptr<TrackProcessor> processorOf (EngineFixture& f, const model::Track& track)
    {
        for (const auto& p : f.engine.getProcessors())
            if (&p->getTrack() == &track)
                return p;
        return nullptr;
    }

    /** Every getter of a chain and of its hosts, as the mixer, the agents and a save call them. */
    void readChain (plugins::PluginSlotChain& chain)
    {
        for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
        {
            (void) chain.getPluginName (slot);
            (void) chain.getPluginDescription (slot);
            (void) chain.isSlotOccupied (slot);
            (void) chain.isMonitorOnly (slot);
            (void) chain.getSavedState (slot);

            if (auto* host = chain.getPluginHost (slot))
            {
                (void) host->getPluginName();
                (void) host->getLatencySamples();
                (void) host->getProgramCount();
                (void) host->getChosenProgram();
                if (auto* parameter = host->getParameter (0))
                    (void) parameter->getValue();
                (void) host->getState();
            }
        }

        (void) chain.getOccupiedSlots();
        (void) chain.getNumLoadedPlugins();
        (void) chain.findFirstEmptySlot();
        (void) chain.getTotalLatencySamples();
    }

    /** Writes an instrument's stored state back into its host while it plays: the state
        alternates between two (the first parameter at two values), so each round writes. */
    void restoreInstrumentState (EngineFixture& f, model::Track& track, int round)
    {
        juce::MemoryBlock state;

        track.ifInstrumentHostLoaded ([&] (plugins::PluginHost& host)
        {
            if (auto* parameter = host.getParameter (0))
            {
                const auto before = parameter->getValue();
                parameter->setValueNotifyingHost (round % 2 == 0 ? 0.25f : 0.75f);
                state = host.getState();
                parameter->setValueNotifyingHost (before);
            }
        });

        if (auto* stored = track.getInstrumentPlugin(); stored != nullptr && ! state.isEmpty())
        {
            stored->setState (state);
            (void) track.syncInstrumentHostWithModel (*f.plugins, 48000.0, 256);
        }
    }
} // namespace

TEST (EngineStress, InsertsAndInstrumentsAreReadSavedAndEditedWhileTheDeviceThreadPlays)
{
    EngineFixture f (48000.0, 256);
    f.engine.setRenderWorkers (3); // the tracks render beside the device thread on any machine
    f.device.startWith (f.engine);
    FakePluginFormat::setBehaviour ("stress-tone", { .offset = 0.25f });
    FakePluginFormat::setBehaviour ("stress-visitor", { .gain = 1.0f });
    for (auto* id : { "stress-tone", "stress-visitor" })
        f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));

    // The tone track has no clips: the insert in its first slot is all it sounds.
    auto& tone = f.addTrack (model::TrackType::audio, "Tone");
    f.addInsert (tone, "stress-tone");
    for (auto* id : { plugins::InternalStockPlugins::eqId, plugins::InternalStockPlugins::compressorId })
    {
        auto state = stockState (id);
        state->setSlotIndex (tone.getNumPlugins());
        tone.addPlugin (std::move (state));
    }

    auto& thru = f.addTrack (model::TrackType::instrument, "Thru");
    thru.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
    auto& synth = f.addTrack (model::TrackType::instrument, "Synth");
    synth.setInstrumentPlugin (stockState (plugins::InternalStockPlugins::synthId));
    f.rebuild();

    const auto toneProcessor = processorOf (f, tone);
    ASSERT_NE (toneProcessor, nullptr);
    auto& chain = toneProcessor->getPluginChain();
    ASSERT_EQ (chain.getNumLoadedPlugins(), 3);
    ASSERT_TRUE (thru.isInstrumentHostLoaded());
    ASSERT_TRUE (synth.isInstrumentHostLoaded());

    play (f);
    f.engine.sendMidiToTrack (1, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    f.engine.sendMidiToTrack (2, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100));
    for (int i = 0; i < 8; ++i)
        f.device.runBlock();

    const auto toneCalls = FakePluginFormat::behaviourFor ("stress-tone").processCalls;
    const auto thruCalls = FakePluginFormat::behaviourFor ("thru-synth").processCalls;
    const int toneCallsBefore = toneCalls->load(), thruCallsBefore = thruCalls->load();
    ASSERT_GT (toneCallsBefore, 0);
    ASSERT_GT (thruCallsBefore, 0);

    const auto saved = f.appData.getRoot().getChildFile ("chain-stress.kdaw");
    const auto visitor = FakePluginFormat::describe ("stress-visitor");

    ThreadedFakeDevice audio (f.device);
    audio.start();

    int rounds = 0, saves = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + chainStressSeconds() * 1000.0;
    while (rounds < 20 || juce::Time::getMillisecondCounterHiRes() < end)
    {
        ++rounds;

        // Reads and saves, as the mixer, the agents and a project save make them.
        readChain (chain);
        chain.saveChainState();
        chain.updatePluginState (0);
        toneProcessor->syncInsertStatesToModel();
        thru.copyInstrumentHostStateToPluginStateIfLoaded();
        synth.copyInstrumentHostStateToPluginStateIfLoaded();
        (void) thru.getInstrumentHostLatencySamples();
        (void) synth.getInstrumentHostLatencySamples();
        if (rounds % 10 == 0 && f.project.save (saved))
            ++saves;

        // A stock insert's parameter and state set from the message thread while it processes.
        for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
            if (auto* host = chain.getPluginHost (slot); host != nullptr && host->getPluginDescription().pluginFormatName != FakePluginFormat::name)
            {
                if (auto* parameter = host->getParameter (0))
                    parameter->setValueNotifyingHost (rounds % 2 == 0 ? 0.4f : 0.6f);
                host->setState (host->getState());
            }

        // The instruments' stored states written back into their hosts.
        restoreInstrumentState (f, thru, rounds);
        restoreInstrumentState (f, synth, rounds);

        // Another slot loaded and unloaded through the model, then the inserts moved
        // (their hosts move with them).
        switch (rounds % 3)
        {
            case 0:
            {
                auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (visitor),
                                                                    visitor.name, visitor.pluginFormatName);
                state->setSlotIndex (tone.getNumPlugins());
                tone.addPlugin (std::move (state));
                break;
            }
            case 1:
                if (tone.getNumPlugins() > 3)
                    (void) tone.removePlugin (tone.getNumPlugins() - 1);
                break;
            default:
                (void) tone.movePlugin (0, tone.getNumPlugins() - 1);
                break;
        }
        (void) toneProcessor->syncPluginsFromModel();

        pumpFor (1); // the chain releases what it replaced once no block is inside it
    }

    audio.stop();
    const int blocks = audio.getBlocks();
    std::cout << "rounds: " << rounds << ", saves: " << saves << ", blocks: " << blocks << " ("
              << audio.getSoundingBlocks() << " sounding), tone insert calls: " << toneCalls->load() - toneCallsBefore
              << ", instrument calls: " << thruCalls->load() - thruCallsBefore << std::endl;

    EXPECT_GT (blocks, 50) << "the device thread kept calling";
    EXPECT_GT (saves, 0);
    EXPECT_EQ (audio.getSoundingBlocks(), blocks) << "no block came out silent";
    EXPECT_GE (toneCalls->load() - toneCallsBefore, blocks) << "the tone insert ran in every block";
    // A state written into a plug-in of a format that may not take one beside its processing
    // holds it off for that moment: a block meeting it passes the instrument by, and no other.
    const int thruPassedBy = thru.getInstrumentHost() != nullptr ? thru.getInstrumentHost()->getBlocksPassedByBusy() : 0;
    EXPECT_GE (thruCalls->load() - thruCallsBefore + thruPassedBy, blocks) << "the instrument ran in every block its state was not written in";
    EXPECT_EQ (audio.getNonFiniteBlocks(), 0);
    EXPECT_EQ (chain.getNumLoadedPlugins(), tone.getNumPlugins());
    EXPECT_TRUE (pumpUntil ([&] { return chain.getNumRetiredForTesting() == 0; }))
        << "what the edits replaced is released once no block is inside the chain";

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (audio.getBlocksThatAllocated(), 0) << audio.getAllocations() << " allocations on the audio thread";
    }
}
} // namespace kavrodaw::test
