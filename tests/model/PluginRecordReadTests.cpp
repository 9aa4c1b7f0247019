// A plug-in record's reads take what its plug-in plays first: every road that snapshots,
// saves or retires a record's owner sees the live state, while an edit not yet written into
// the plug-in stays the record's truth.

#include "model/Bus.h"
#include "model/PluginState.h"
#include "model/Project.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace kavrodaw::model
{
namespace
{
    juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

    /** A plug-in as its records reach it: it holds `live`, and remembers what it was last
        given or read for its record. */
    struct FakeSource final : LivePluginSource
    {
        explicit FakeSource (const char* stored) : memory (bytes (stored)), live (bytes (stored)) {}

        std::optional<juce::MemoryBlock> takeLiveStateFor (const juce::MemoryBlock& stored) override
        {
            ++asked;
            if (stored != memory)
                return std::nullopt;
            memory = live;
            return live;
        }

        std::optional<juce::MemoryBlock> adoptLiveState() override
        {
            memory = live;
            return live;
        }

        juce::MemoryBlock memory, live;
        int asked = 0;
    };

    /** A project whose track "T" has an insert and an instrument and whose bus "B" has an
        insert, each paired with a plug-in that has moved on since it was last read. */
    struct Paired
    {
        Paired()
        {
            auto* track = project.addTrack ("T", TrackType::instrument);
            insert = track->addPlugin (record ("fx-then"));
            track->setInstrumentPlugin (record ("synth-then"));
            instrument = track->getInstrumentPlugin();
            busInsert = project.addBus ("B", BusType::submix)->addPlugin (record ("bus-then"));
            insert->setPlayedBy (fx);
            instrument->setPlayedBy (synth);
            busInsert->setPlayedBy (bus);
            fx->live = bytes ("fx-now");
            synth->live = bytes ("synth-now");
            bus->live = bytes ("bus-now");
        }

        static std::unique_ptr<PluginState> record (const char* data)
        {
            auto state = std::make_unique<PluginState> ("fake.id", "Fake", "Fake");
            state->setState (bytes (data));
            return state;
        }

        Project project;
        std::shared_ptr<FakeSource> fx = std::make_shared<FakeSource> ("fx-then");
        std::shared_ptr<FakeSource> synth = std::make_shared<FakeSource> ("synth-then");
        std::shared_ptr<FakeSource> bus = std::make_shared<FakeSource> ("bus-then");
        PluginState* insert = nullptr;
        PluginState* instrument = nullptr;
        PluginState* busInsert = nullptr;
    };
} // namespace

// Each road that reads a record (a snapshot for an undo, a duplicate's copy, a save) gets what
// the plug-in plays, and the plug-in remembers it as what the two hold, so that the engine never
// writes it back.
TEST (PluginRecordReads, EveryReadOfARecordTakesThePlugInsLiveStateFirst)
{
    const struct
    {
        const char* road;
        std::function<void (Paired&)> read;
        bool all; // reads the bus's and the instrument's records too
    } roads[] = {
        { "getState", [] (Paired& p) { (void) p.insert->getState(); }, false },
        { "getStateData", [] (Paired& p) { (void) p.insert->getStateData(); }, false },
        { "the record's tree (an insert step's snapshot)", [] (Paired& p) { (void) p.insert->toValueTree(); }, false },
        { "a copy", [] (Paired& p) { const PluginState copy (*p.insert); juce::ignoreUnused (copy); }, false },
        { "a comparison", [] (Paired& p) { (void) (*p.insert == PluginState()); }, false },
        { "the track's tree (a duplicate, a folder's copy)", [] (Paired& p) { (void) p.project.getTrackByName ("T")->toValueTree(); }, false },
        { "the project's tree (a save, an autosave)",
          [] (Paired& p) { (void) p.project.toValueTree(); }, true },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        Paired p;
        road.read (p);
        EXPECT_EQ (p.insert->getStoredStateData(), bytes ("fx-now"));
        EXPECT_EQ (p.fx->memory, bytes ("fx-now")) << "the plug-in remembers what its record holds";
        if (road.all)
        {
            EXPECT_EQ (p.instrument->getStoredStateData(), bytes ("synth-now"));
            EXPECT_EQ (p.busInsert->getStoredStateData(), bytes ("bus-now"));
        }
    }
}

// Removing a track or a bus (by any road: an edit, an undo, a tool) takes what its plug-ins
// play into the records it keeps, before the plug-ins go with the graph.
TEST (PluginRecordReads, ARemovedTrackOrBusKeepsWhatItsPlugInsPlayed)
{
    Paired p;
    ASSERT_TRUE (p.project.removeTrack (p.project.getTrackByName ("T")->getId()));
    ASSERT_TRUE (p.project.removeBus (p.project.getBusByName ("B")->getId()));
    EXPECT_EQ (p.insert->getStoredStateData(), bytes ("fx-now"));
    EXPECT_EQ (p.instrument->getStoredStateData(), bytes ("synth-now"));
    EXPECT_EQ (p.busInsert->getStoredStateData(), bytes ("bus-now"));
}

// What a record keeps as it is: an edit the engine has not written yet (an undo's, a tool's),
// whatever reads it; the data as stored when read off the message thread (a crash copy); and
// nothing from a plug-in that plays another record (a copy, a record given another plug-in).
TEST (PluginRecordReads, AnEditACrashCopyAndAnotherPlugInsRecordKeepTheirData)
{
    {
        SCOPED_TRACE ("an edit not yet written");
        Paired p;
        p.insert->setState (bytes ("fx-edit"));
        (void) p.project.toValueTree();
        EXPECT_EQ (p.insert->getState(), bytes ("fx-edit"));
        EXPECT_EQ (p.fx->memory, bytes ("fx-then")) << "the plug-in is still to be given the edit";
    }
    {
        SCOPED_TRACE ("a read off the message thread");
        Paired p;
        juce::ValueTree tree;
        std::thread ([&] { tree = p.project.toValueTree(); }).join();
        EXPECT_EQ (p.fx->asked, 0);
        EXPECT_EQ (p.insert->getStoredStateData(), bytes ("fx-then"));
    }
    {
        SCOPED_TRACE ("a copy, and a record given another plug-in");
        Paired p;
        const PluginState copy (*p.insert);
        EXPECT_FALSE (copy.isPlayed()) << "a snapshot no plug-in plays";
        p.fx->live = bytes ("fx-later");
        const int asked = p.fx->asked;
        (void) copy.getState();
        EXPECT_EQ (p.fx->asked, asked);
        p.insert->setPluginInfo ("other.id", "Other", "Fake");
        EXPECT_FALSE (p.insert->isPlayed());
        EXPECT_EQ (p.insert->getState(), bytes ("fx-now")) << "the other plug-in's state never reaches it";
    }
}
} // namespace kavrodaw::model
