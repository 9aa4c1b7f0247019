// A hosted plug-in's record follows what it plays: what the plug-in reports changing (a knob
// turned in its own window) goes into its record and marks the project changed, and the engine
// never writes that back into the plug-in; a record an edit changed is the truth until the
// engine has written it.

#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/Bus.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    /** The normalised gain a fake plug-in's state holds (its first value). */
    float gainIn (const juce::MemoryBlock& state)
    {
        if (state.getSize() < sizeof (float))
            return -1.0f;
        juce::MemoryInputStream in (state, false);
        return in.readFloat();
    }

    juce::MemoryBlock stateWithGain (float normalised)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream (block, false).writeFloat (normalised);
        return block;
    }

    /** Where a record lives: it adds one for the fake plug-in (with a state of its own) and finds
        the plug-in that plays it once the graph is built. */
    struct Owner
    {
        const char* label;
        std::function<model::PluginState& (EngineFixture&)> add;
        std::function<plugins::PluginHost* (EngineFixture&)> player;
    };

    std::unique_ptr<model::PluginState> recordOf (const juce::String& id, int slot)
    {
        auto state = EngineFixture::pluginStateFor (id);
        state->setSlotIndex (slot);
        state->setState (stateWithGain (0.25f));
        return state;
    }

    const std::vector<Owner>& owners()
    {
        static const std::vector<Owner> all {
            { "a track's insert",
              [] (EngineFixture& f) -> model::PluginState& {
                  auto& track = f.addTrack (model::TrackType::audio, "Vox");
                  f.addInsert (track, "gain:1");
                  return *track.addPlugin (recordOf ("record-fx", 1));
              },
              [] (EngineFixture& f) { return f.engine.getProcessors()[0]->getPluginChain().getPluginHost (1); } },
            { "a bus's insert",
              [] (EngineFixture& f) -> model::PluginState& { return *f.addBus ("Verb").addPlugin (recordOf ("record-fx", 0)); },
              [] (EngineFixture& f) { return f.engine.getBusPluginChain (f.project.getBusByName ("Verb")->getId())->getPluginHost (0); } },
            { "the master's insert",
              [] (EngineFixture& f) -> model::PluginState& { return *f.project.getMasterBus()->addPlugin (recordOf ("record-fx", 0)); },
              [] (EngineFixture& f) { return f.engine.getMasterPluginChain()->getPluginHost (0); } },
            { "a track's instrument",
              [] (EngineFixture& f) -> model::PluginState& {
                  auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
                  keys.setInstrumentPlugin (recordOf ("record-synth", -1));
                  return *keys.getInstrumentPlugin();
              },
              [] (EngineFixture& f) { return f.project.getTrackByName ("Keys")->getInstrumentHost(); } },
        };
        return all;
    }

    /** Fake plug-ins that tell their parameters' listeners of a state written in, as the
        framework's LV2 host does, and count the states written into them. */
    FakeBehaviour reportingBehaviour (bool instrument)
    {
        FakeBehaviour b;
        b.restoreNotifiesListeners = true;
        b.instrument = instrument;
        return b;
    }

    void knowRecordPlugins (EngineFixture& f)
    {
        FakePluginFormat::setBehaviour ("record-fx", reportingBehaviour (false));
        FakePluginFormat::setBehaviour ("record-synth", reportingBehaviour (true));
        for (auto* id : { "record-fx", "record-synth" })
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));
    }

    int writesInto (const char* id) { return FakePluginFormat::behaviourFor (id).setStateCalls->load(); }
} // namespace

// A knob turned in a plug-in's own window changed nothing the project knew of: the title kept
// no "*", New asked nothing, and the next mixer gesture wrote the old record back. The change
// is taken into the record and the project is changed; the engine writes nothing back, and
// opening the record (the plug-in telling its listeners of the restored values) changes nothing.
TEST (PluginRecord, WhatAPlugInReportsChangingGoesIntoItsRecordAndChangesTheProjectWithoutAWriteBack)
{
    for (const auto& owner : owners())
    {
        SCOPED_TRACE (owner.label);
        EngineFixture f (48000.0, 256);
        knowRecordPlugins (f);
        auto& record = owner.add (f);
        const auto* id = juce::String (owner.label).contains ("instrument") ? "record-synth" : "record-fx";
        f.project.markClean();
        f.rebuild();
        auto* host = owner.player (f);
        ASSERT_NE (host, nullptr);
        ASSERT_NE (host->getParameter ("Gain"), nullptr);
        EXPECT_FLOAT_EQ (host->getParameter ("Gain")->getValue(), 0.25f) << "the record's state was written in";
        pumpPostedMessages();
        (void) f.engine.takeReportedPluginChanges(); // what the housekeeping does, at once
        EXPECT_FALSE (f.project.hasUnsavedChanges()) << "the restore the plug-in told its listeners of is no change";
        const int writes = writesInto (id);

        // As the window's knob does.
        host->getParameter ("Gain")->setValueNotifyingHost (0.75f);
        ASSERT_TRUE (pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the project is changed";
        EXPECT_FLOAT_EQ (gainIn (record.getStoredStateData()), 0.75f) << "the record holds what the plug-in plays";

        // Any change of the project brings the engine's sync: it writes nothing back.
        f.project.sendChangeMessage();
        pumpPostedMessages();
        pumpPostedMessages();
        EXPECT_EQ (writesInto (id), writes) << "the plug-in got its own state back";
        EXPECT_FLOAT_EQ (host->getParameter ("Gain")->getValue(), 0.75f);
    }
}

// A record that an edit changed (an agent's tool, an undo) holds what the plug-in is to play:
// a read of it before the engine has written it (a snapshot, a save) and a report of the
// plug-in meanwhile keep the edit, and the engine writes it once.
TEST (PluginRecord, ARecordAnEditChangedKeepsTheEditUntilTheEngineHasWrittenIt)
{
    EngineFixture f (48000.0, 256);
    knowRecordPlugins (f);
    auto& record = owners()[0].add (f);
    f.rebuild();
    auto* host = owners()[0].player (f);
    ASSERT_NE (host, nullptr);
    const int writes = writesInto ("record-fx");

    record.setState (stateWithGain (0.5f));
    host->getParameter ("Gain")->setValueNotifyingHost (0.9f); // a report that comes before the write
    const auto snapshot = record.toValueTree();
    EXPECT_FLOAT_EQ (gainIn (model::PluginState::fromValueTree (snapshot).getStoredStateData()), 0.5f);

    f.project.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return writesInto ("record-fx") > writes; }));
    pumpPostedMessages();
    (void) f.engine.takeReportedPluginChanges();
    f.project.sendChangeMessage();
    pumpPostedMessages();
    EXPECT_EQ (writesInto ("record-fx"), writes + 1) << "written once";
    EXPECT_FLOAT_EQ (host->getParameter ("Gain")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (gainIn (record.getState()), 0.5f);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// An agent's state written into a playing plug-in goes into a fresh instance, swapped in for the
// one that played; a knob turned afterwards in the window (on the fresh instance) is still the
// project's: it marks the project changed, the record holds it, a snapshot (what an undo step
// or a delete keeps) and the save hold it, and the engine writes nothing back.
TEST (PluginRecord, AnEditAfterAStateWrittenIntoAFreshInstanceIsStillTakenIntoTheRecord)
{
    for (const auto& owner : owners())
    {
        SCOPED_TRACE (owner.label);
        EngineFixture f (48000.0, 256);
        knowRecordPlugins (f);
        auto& record = owner.add (f);
        const auto* id = juce::String (owner.label).contains ("instrument") ? "record-synth" : "record-fx";
        f.rebuild();
        auto* host = owner.player (f);
        ASSERT_NE (host, nullptr);
        (void) f.render (1024); // the plug-in plays: a state goes into a fresh instance from now on
        pumpPostedMessages();
        (void) f.engine.takeReportedPluginChanges();
        auto* before = host->getParameter ("Gain");
        ASSERT_NE (before, nullptr);

        // As an agent's set_plugin_parameters does: the record takes the new state, the engine writes it.
        const int writes = writesInto (id);
        record.setState (stateWithGain (0.5f));
        f.project.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return host->getParameter ("Gain") != nullptr && host->getParameter ("Gain")->getValue() == 0.5f; }))
            << "the agent's state is heard";
        ASSERT_NE (host->getParameter ("Gain"), before) << "the state went into a fresh instance";
        (void) f.render (1024);
        pumpPostedMessages();
        pumpPostedMessages();
        (void) f.engine.takeReportedPluginChanges();
        f.project.markClean();
        const int writesAfterSwap = writesInto (id);
        EXPECT_GT (writesAfterSwap, writes);

        // The window's knob, on the instance that plays now.
        host->getParameter ("Gain")->setValueNotifyingHost (0.75f);
        ASSERT_TRUE (pumpUntil ([&] { return f.project.hasUnsavedChanges(); })) << "the edit after the swap is not the project's";
        EXPECT_FLOAT_EQ (gainIn (record.getStoredStateData()), 0.75f) << "the record holds what the plug-in plays";
        const model::PluginState kept = record; // what an undo step's snapshot keeps
        EXPECT_FLOAT_EQ (gainIn (kept.getStoredStateData()), 0.75f);
        EXPECT_FLOAT_EQ (gainIn (model::PluginState::fromValueTree (record.toValueTree()).getStoredStateData()), 0.75f);

        f.project.sendChangeMessage();
        pumpPostedMessages();
        pumpPostedMessages();
        EXPECT_EQ (writesInto (id), writesAfterSwap) << "the plug-in got its own state back";
        EXPECT_FLOAT_EQ (host->getParameter ("Gain")->getValue(), 0.75f);
    }
}
} // namespace kavrodaw::test
