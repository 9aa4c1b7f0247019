#include "ProjectTestHelpers.h"

#include "app/NameText.h"
#include "model/ActionExecutor.h"
#include "model/BusActions.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"
#include "model/NameRule.h"
#include "model/RemoveTracksAction.h"
#include "model/TrackActions.h"
#include "model/VCAActions.h"
#include "support/NameRoads.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kavrodaw::model::test
{
namespace
{
using kavrodaw::test::NameRoadCase;
using kavrodaw::test::nameRoadCases;
using kavrodaw::test::storedForNumberingRoad;

/** A project with one thing of each kind named "FX" beside the master bus. */
struct FxProject
{
    FxProject()
    {
        project.addTrack ("FX", TrackType::audio);
        project.addBus ("FX", BusType::auxSend);
        project.addVCAGroup ("FX");
        project.getMarkerTrack()->addSection ("FX", 0.0, 4.0, juce::Colours::red);
    }

    Project project;
    juce::UndoManager undoManager;
    ActionExecutor executor { undoManager };
};

/** Every name of each kind shows something, is stored clean and trimmed, and is its own
    (by key); no bus reads as the master bus. */
::testing::AssertionResult holdsTheRule (const Project& project)
{
    const auto check = [] (const auto& list, bool isBus) -> ::testing::AssertionResult
    {
        std::set<juce::String> keys;
        for (const auto& item : list)
        {
            const auto& name = item->getName();
            if (NameText::isBlank (name) || ! NameText::isClean (name) || name != name.trim())
                return ::testing::AssertionFailure() << "\"" << name << "\" is not a name the rule stores";
            if (! keys.insert (NameText::key (name)).second)
                return ::testing::AssertionFailure() << "\"" << name << "\" is taken twice";
            if (isBus && NameText::readsAs (name, "Master"))
                return ::testing::AssertionFailure() << "the bus \"" << name << "\" reads as the master bus";
        }
        return ::testing::AssertionSuccess();
    };
    for (const auto& result : { check (project.getTracks(), false), check (project.getBuses(), true), check (project.getVCAGroups(), false),
                                check (project.getMarkerTrack()->getMarkers(), false) })
        if (! result)
            return result;
    return ::testing::AssertionSuccess();
}

/** One kind's rename road, and a road outside the undo history (as the chat's sample pattern
    makes its tracks) that names a new thing of the kind by the rule. */
struct RenameRoad
{
    const char* kind;
    bool isBus;
    std::function<juce::Uuid (Project&, const juce::String&)> makeOutsideHistory;
    std::function<std::unique_ptr<juce::UndoableAction> (Project&, const juce::Uuid&, const juce::String&)> rename;
    std::function<juce::String (Project&, const juce::Uuid&)> nameOf;
};

std::vector<RenameRoad> renameRoads()
{
    return {
        { "track", false,
          [] (Project& p, const juce::String& name)
          { return p.addTrack (NameRule::freeName (p, NameRule::Kind::track, name, "Audio"), TrackType::audio)->getId(); },
          [] (Project& p, const juce::Uuid& id, const juce::String& name) { return std::make_unique<RenameTrackAction> (p, id, name); },
          [] (Project& p, const juce::Uuid& id) { return p.getTrack (id)->getName(); } },
        { "bus", true,
          [] (Project& p, const juce::String& name)
          { return p.addBus (NameRule::freeName (p, NameRule::Kind::bus, name, "Bus"), BusType::submix)->getId(); },
          [] (Project& p, const juce::Uuid& id, const juce::String& name) { return std::make_unique<RenameBusAction> (p, id, name); },
          [] (Project& p, const juce::Uuid& id) { return p.getBus (id)->getName(); } },
        { "marker", false,
          [] (Project& p, const juce::String& name)
          {
              return p.getMarkerTrack()
                  ->addMarker (NameRule::freeName (p, NameRule::Kind::marker, name, "Marker"), 64.0 + p.getMarkerTrack()->getNumMarkers(),
                               juce::Colours::blue)
                  ->getId();
          },
          [] (Project& p, const juce::Uuid& id, const juce::String& name)
          { return std::make_unique<RenameMarkerAction> (p, id, p.getMarkerTrack()->getMarker (id)->getName(), name); },
          [] (Project& p, const juce::Uuid& id) { return p.getMarkerTrack()->getMarker (id)->getName(); } },
    };
}
} // namespace

// The rule itself, for each kind, over the table: what is stored, what is numbered, what is refused.
TEST (NameRule, EveryKindTakesWhatTheNameShowsAndNumbersOrRefusesTheRest)
{
    FxProject f;
    for (const auto& c : nameRoadCases())
    {
        SCOPED_TRACE (c.label);
        for (const auto kind : { NameRule::Kind::track, NameRule::Kind::bus, NameRule::Kind::vcaGroup, NameRule::Kind::marker })
        {
            SCOPED_TRACE (NameRule::describe (kind));
            const bool isBus = kind == NameRule::Kind::bus;
            const auto numbered = NameRule::choose (f.project, kind, c.sent, NameRule::WhenTaken::number);
            EXPECT_EQ (numbered.name, storedForNumberingRoad (c, isBus));
            EXPECT_EQ (numbered.isRefused(), numbered.name.isEmpty());

            const auto refusing = NameRule::choose (f.project, kind, c.sent, NameRule::WhenTaken::refuse);
            EXPECT_EQ (refusing.name, c.oneNameWithFx ? juce::String() : storedForNumberingRoad (c, isBus));
        }
    }

    // The refusals say why.
    const auto lookAlike = NameRule::choose (f.project, NameRule::Kind::bus, kavrodaw::test::codePoints ({ 0x041c }) + "aster",
                                             NameRule::WhenTaken::number);
    EXPECT_TRUE (lookAlike.refusal.contains ("reads as \"Master\"")) << lookAlike.refusal;
    const auto invisible = NameRule::choose (f.project, NameRule::Kind::track, kavrodaw::test::codePoints ({ 0x3000, 0x200b }),
                                             NameRule::WhenTaken::number);
    EXPECT_TRUE (invisible.refusal.contains ("not blank")) << invisible.refusal;
    EXPECT_TRUE (invisible.refusal.contains ("invisible characters")) << invisible.refusal;
}

// The undo and the redo of a rename hold the name to the rule as the first perform does: a
// road outside the history (the chat's sample pattern) may have given the name meanwhile.
TEST (NameRule, UndoAndRedoOfARenameNumberANameTakenMeanwhile)
{
    for (const auto& road : renameRoads())
    {
        SCOPED_TRACE (road.kind);
        for (const auto& c : nameRoadCases())
        {
            SCOPED_TRACE (c.label);
            FxProject f;
            const auto id = road.makeOutsideHistory (f.project, "Kicks");
            const auto wanted = storedForNumberingRoad (c, road.isBus);

            // The rename takes what the rule makes of the name, or is refused and leaves no step.
            ASSERT_EQ (f.executor.perform (road.rename (f.project, id, c.sent)), wanted.isNotEmpty());
            EXPECT_EQ (road.nameOf (f.project, id), wanted.isNotEmpty() ? wanted : juce::String ("Kicks"));
            EXPECT_TRUE (holdsTheRule (f.project));
            if (wanted.isEmpty())
            {
                EXPECT_FALSE (f.undoManager.canUndo());
                continue;
            }

            // Its old name is given to a new thing spelt with an invisible character: the undo numbers it.
            const auto interloper = road.makeOutsideHistory (f.project, kavrodaw::test::withCharacter ("Kicks", 2, 0x200b));
            EXPECT_EQ (road.nameOf (f.project, interloper), "Kicks");
            ASSERT_TRUE (f.executor.undo());
            EXPECT_EQ (road.nameOf (f.project, id), "Kicks 2");
            EXPECT_TRUE (holdsTheRule (f.project));

            // The name it had is given meanwhile too: the redo numbers it after that.
            const auto second = road.makeOutsideHistory (f.project, c.sent);
            EXPECT_EQ (road.nameOf (f.project, second), wanted);
            ASSERT_TRUE (f.executor.redo());
            EXPECT_EQ (road.nameOf (f.project, id), c.shows + (c.oneNameWithFx ? " 3" : " 2"));
            EXPECT_TRUE (holdsTheRule (f.project));
        }
    }
}

// The case on the chat's road: rename "Kicks" to "Lead", a new "Kicks" is made outside
// the history, Ctrl+Z: the track renamed back is "Kicks 2", and "Kicks" reaches the new one.
TEST (NameRule, ARenamedTrackUndoneBesideANewTrackOfItsNameIsNumbered)
{
    Project project;
    juce::UndoManager undo;
    ActionExecutor executor { undo };
    const auto renamed = project.addTrack ("Kicks", TrackType::audio)->getId();
    ASSERT_TRUE (executor.perform (std::make_unique<RenameTrackAction> (project, renamed, "Lead")));
    const auto made = project.addTrack (NameRule::freeName (project, NameRule::Kind::track, "Kicks", "Audio"), TrackType::audio)->getId();
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "Kicks 2", "Kicks" }));
    const auto idNamed = [&] (const juce::String& name)
    {
        const auto* track = project.getTrackByName (name);
        return track != nullptr ? track->getId() : juce::Uuid::null();
    };
    EXPECT_EQ (idNamed ("Kicks"), made);
    EXPECT_EQ (idNamed ("kicks 2"), renamed);
}

// Every undo and redo that brings a thing back whole (a removed track, a removed group, a
// removed marker, a redone add) gives it its name only while no other thing has it.
TEST (NameRule, AThingBroughtBackWholeIsNumberedWhenItsNameWasTakenMeanwhile)
{
    FxProject f;
    auto& p = f.project;
    const auto zw = [] (const juce::String& name) { return kavrodaw::test::withCharacter (name, 1, 0xfeff); };
    const auto outside = [&] (NameRule::Kind kind, const juce::String& name) { return NameRule::freeName (p, kind, zw (name), "X"); };

    // A removed track comes back.
    const auto keys = p.addTrack ("Keys", TrackType::midi)->getId();
    ASSERT_TRUE (f.executor.perform (std::make_unique<RemoveTracksAction> (p, std::vector<juce::Uuid> { keys })));
    p.addTrack (outside (NameRule::Kind::track, "KEYS"), TrackType::midi);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (p.getTrack (keys)->getName(), "Keys 2");

    // A redone track add comes back.
    ASSERT_TRUE (f.executor.perform (std::make_unique<AddTrackAction> (p, "Pad", TrackType::midi)));
    const auto pad = p.getTracks().back()->getId();
    ASSERT_TRUE (f.executor.undo());
    p.addTrack (outside (NameRule::Kind::track, "pad"), TrackType::midi);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (p.getTrack (pad)->getName(), "Pad 2");

    // A deleted VCA group comes back.
    const auto group = p.getVCAGroups().front()->getId();
    ASSERT_TRUE (f.executor.perform (std::make_unique<DeleteVCAGroupUndoAction> (p, group)));
    p.addVCAGroup (outside (NameRule::Kind::vcaGroup, "fx"));
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (p.getVCAGroup (group)->getName(), "FX 2");

    // A removed marker comes back, and a redone marker add.
    auto& lane = *p.getMarkerTrack();
    const auto verse = lane.addMarker ("Verse", 8.0, juce::Colours::green)->getId();
    ASSERT_TRUE (f.executor.perform (std::make_unique<RemoveMarkerAction> (p, verse)));
    lane.addMarker (outside (NameRule::Kind::marker, "VERSE"), 12.0, juce::Colours::green);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (lane.getMarker (verse)->getName(), "Verse 2");

    const Marker bridge ("Bridge", 20.0, juce::Colours::green);
    auto element = bridge.toValueTree();
    element.setProperty ("id", juce::Uuid().toString(), nullptr);
    ASSERT_TRUE (f.executor.perform (std::make_unique<AddMarkerAction> (p, element)));
    ASSERT_TRUE (f.executor.undo());
    lane.addMarker (outside (NameRule::Kind::marker, "bridge"), 24.0, juce::Colours::green);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (lane.getMarker (juce::Uuid (element["id"].toString()))->getName(), "Bridge 2");

    // A bus put back whole (as the agents' create_bus redo does).
    const auto fxBus = p.getBuses().front()->getId();
    ASSERT_TRUE (p.removeBus (fxBus));
    p.addBus (outside (NameRule::Kind::bus, "Fx"), BusType::auxSend);
    ASSERT_NE (p.insertBus (p.takeRetiredBus (fxBus), 0), nullptr);
    EXPECT_EQ (p.getBus (fxBus)->getName(), "FX 2");

    EXPECT_TRUE (holdsTheRule (p));
}

// A file holds what an older build or another program wrote: every name read from it is held
// to the rule as it opens (the first of a name keeps it, a later one is numbered, a bus that
// reads as the master is numbered, a blank name gets the reader's own), each change is told,
// and the file is not touched.
TEST (NameRule, AFileOpenedGivesEveryNameTheRuleAndSaysWhatItRenamed)
{
    TempFolder folder;
    for (const auto& c : nameRoadCases())
    {
        SCOPED_TRACE (c.label);
        const auto file = folder.file ("names.kdaw");
        {
            FxProject f;
            f.project.addTrack ("placeholder", TrackType::audio);
            f.project.addBus ("placeholder", BusType::auxSend);
            f.project.addVCAGroup ("placeholder");
            f.project.getMarkerTrack()->addMarker ("placeholder", 100.0, juce::Colours::blue);
            ASSERT_TRUE (f.project.save (file));
        }
        // The name goes into the file as it was sent: the rule never saw it.
        const auto sent = c.sent.replace ("&", "&amp;").replace ("\"", "&quot;");
        ASSERT_TRUE (file.replaceWithText (file.loadFileAsString().replace ("\"placeholder\"", "\"" + sent + "\"")));
        juce::MemoryBlock before;
        ASSERT_TRUE (file.loadFileAsData (before));

        Project opened;
        ASSERT_TRUE (opened.load (file));
        EXPECT_TRUE (holdsTheRule (opened));
        EXPECT_FALSE (opened.isDirty());

        const auto opensAs = [&] (bool isBus, const char* blankName) -> juce::String
        {
            if (c.shows.isEmpty())
                return blankName;
            return c.oneNameWithFx || (isBus && c.readsAsMaster) ? c.shows + " 2" : c.shows;
        };
        ASSERT_EQ (opened.getNumTracks(), 2);
        EXPECT_EQ (opened.getTracks()[0]->getName(), "FX");
        EXPECT_EQ (opened.getTracks()[1]->getName(), opensAs (false, "Untitled Track"));
        ASSERT_EQ (opened.getBuses().size(), 2u);
        EXPECT_EQ (opened.getBuses()[1]->getName(), opensAs (true, "Untitled Bus"));
        ASSERT_EQ (opened.getNumVCAGroups(), 2);
        EXPECT_EQ (opened.getVCAGroups()[1]->getName(), opensAs (false, "VCA Group"));
        ASSERT_EQ (opened.getMarkerTrack()->getNumMarkers(), 2);
        EXPECT_EQ (opened.getMarkerTrack()->getMarker (1)->getName(), opensAs (false, "Untitled Marker"));

        // Each rename is told, naming what the thing is called now; a name kept as it shows is not.
        const auto told = opened.getNamesSettledOnLoad().joinIntoString ("\n");
        const bool renamed = c.shows.isEmpty() || c.oneNameWithFx || c.readsAsMaster;
        EXPECT_EQ (told.isNotEmpty(), renamed) << told;
        if (renamed)
            EXPECT_TRUE (told.contains (NameRule::quoted (opensAs (true, "Untitled Bus")))) << told;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, before) << "opening changes nothing on disk";
    }
}
// A file opened with "Keys", "KEYS" and "Keys 2" made the third "Keys 2 2": the second took its
// name as its number. Buses "Master" and "Master 2" both came to read "Master 2". And a name cut
// to the longest a name can be was told without saying which it was.
TEST (NameRule, AFileOpenedNumbersPastEveryNameItKeepsAndNamesANameItCut)
{
    TempFolder folder;
    const auto file = folder.file ("clashes.kdaw");
    const auto longName = juce::String::repeatedString ("y", 1100);
    {
        Project project ("Clashes");
        project.addTrack ("Keys", TrackType::midi);
        project.addTrack ("placeholder-keys", TrackType::midi);
        project.addTrack ("Keys 2", TrackType::midi);
        project.addTrack ("placeholder-long", TrackType::audio);
        project.addBus ("placeholder-master", BusType::submix);
        project.addBus ("Master 2", BusType::submix);
        ASSERT_TRUE (project.save (file));
    }
    // Written as a hand-edited file may hold them: the rule never saw these.
    ASSERT_TRUE (file.replaceWithText (file.loadFileAsString()
                                           .replace ("\"placeholder-keys\"", "\"KEYS\"")
                                           .replace ("\"placeholder-long\"", "\"" + longName + "\"")
                                           .replace ("\"placeholder-master\"", "\"Master\"")));
    Project opened;
    ASSERT_TRUE (opened.load (file));
    std::vector<juce::String> tracks, buses;
    for (const auto& t : opened.getTracks())
        tracks.push_back (t->getName());
    for (const auto& b : opened.getBuses())
        buses.push_back (b->getName());
    EXPECT_EQ (tracks, (std::vector<juce::String> { "Keys", "KEYS 3", "Keys 2", longName.substring (0, 1024) }));
    EXPECT_EQ (buses, (std::vector<juce::String> { "Master 3", "Master 2" }));
    EXPECT_TRUE (holdsTheRule (opened));

    const auto told = opened.getNamesSettledOnLoad();
    EXPECT_EQ (told.size(), 3) << told.joinIntoString ("\n");
    EXPECT_TRUE (told.joinIntoString ("\n").contains ("A track named \"" + juce::String::repeatedString ("y", 32) + "...\": the name was cut to 1024"))
        << told.joinIntoString ("\n");
}

// A note about a name met again names the thing that has it as that thing is written, not the
// spelling that met it: the open notice read "a track is already named "KEYS"" beside "Keys".
TEST (NameRule, ANoteNamesWhatHoldsTheNameAsItIsWritten)
{
    TempFolder folder;
    const auto file = folder.file ("clash.kdaw");
    {
        Project project;
        project.addTrack ("Keys", TrackType::audio);
        project.addTrack ("second", TrackType::audio);
        project.addBus ("verb", BusType::auxSend);
        project.addBus ("third", BusType::auxSend);
        ASSERT_TRUE (project.save (file));
    }
    const auto zeroWidthKeys = juce::String ("KEYS") + juce::String::charToString ((juce::juce_wchar) 0x200b);
    ASSERT_TRUE (file.replaceWithText (file.loadFileAsString().replace ("\"second\"", "\"" + zeroWidthKeys + "\"")
                                           .replace ("\"third\"", "\"Verb\"")));
    Project opened;
    ASSERT_TRUE (opened.load (file));
    EXPECT_EQ (opened.getNamesSettledOnLoad().joinIntoString ("\n"),
               "A track is already named \"Keys\", so \"KEYS\" is named \"KEYS 2\"\n"
               "A bus is already named \"verb\", so \"Verb\" is named \"Verb 2\"");

    // A new name that meets a taken one says the same.
    EXPECT_EQ (NameRule::forTrack (opened, "keys").note, "a track is already named \"Keys\", so this one is named \"keys 3\"");
    EXPECT_EQ (NameRule::forTrack (opened, "Pads", {}, { "PADS" }).note, "a track is already named \"PADS\", so this one is named \"Pads 2\"");
}
} // namespace kavrodaw::model::test
