#include "ai/actions/SamplerPadMap.h"
#include "ai/actions/StockInstruments.h"
#include "ai/tools/ToolGroups.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "ai/ToolHarness.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace kavrodaw::test
{
namespace
{
juce::StringArray trackNames (const model::Project& project)
{
    juce::StringArray names;
    for (const auto& t : project.getTracks())
        names.add (t->getName());
    return names;
}

juce::StringArray resolvedNames (const model::Project& project, const juce::var& names)
{
    juce::StringArray result;
    for (const auto& id : ai::resolveTrackIdsByNames (project, names))
        result.add (project.getTrack (id)->getName());
    return result;
}
} // namespace

TEST (TrackNameResolver, PicksTracksAsTheTableSays)
{
    struct Case
    {
        std::vector<const char*> tracks;
        std::vector<const char*> entries;
        std::vector<const char*> expected;
    };

    const Case cases[] = {
        { { "Drum Bus", "Drums" }, { "Drums" }, { "Drums" } },
        // A track of the very name wins over one whose name holds it, wherever it stands.
        { { "Drums 2", "Drums" }, { "Drums" }, { "Drums" } },
        { { "Sub Bass", "Bass" }, { "Bass" }, { "Bass" } },
        { { "Bass", "Sub Bass" }, { "sub bass" }, { "Sub Bass" } },
        { { "Keys", "Piano Keys" }, { "Piano Keys", "Keys" }, { "Piano Keys", "Keys" } },
        { { " Organ ", "Organ 2" }, { "organ" }, { " Organ " } },
        // Without one, no track: a name that holds the entry, or that it holds, is another name
        // (a numbered sibling holds its base name, a deleted "Bass 2" is no "Bass").
        { { "Drums 2", "Drum Bus" }, { "Drums" }, {} },
        { { "Bass" }, { "Bass 2" }, {} },
        { { "Lead" }, { "Lead Vocal" }, {} },
        { { "Lead" }, { "Lea" }, {} },
        { { "Bass", "Keys" }, { "Bass", "bass " }, { "Bass" } },
        { { "Sub Bass" }, { "Bass", "Sub Bass" }, { "Sub Bass" } },
        { { "Keys", "Bass" }, { "  KEYS  ", "nothing" }, { "Keys" } },
        // No entry selects everything: a word for every track is a name, and so are names
        // holding the word or the letters; only a track of that name is reached.
        { { "Hall Verb", "Keys", "Bass" }, { "Hall" }, {} },
        { { "Keys", "small synth", "Bass" }, { "small synth" }, { "small synth" } },
        { { "Ballad Pad", "Keys" }, { "Ballad" }, {} },
        { { "Hall Verb", "Keys" }, { "Hall Verb" }, { "Hall Verb" } },
        { { "Keys", "Bass" }, { "all" }, {} },
        { { "Keys", "Bass" }, { "Bass", "all drums" }, { "Bass" } },
        { { "Keys", "Bass" }, { "Bass", " Every   Track " }, { "Bass" } },
        { { "Keys", "Bass" }, { "*" }, {} },
        { { "Keys", "All", "Bass" }, { "all" }, { "All" } },
        { { "Keys", "Everything" }, { "everything", "*" }, { "Everything" } },
        // A word that refers back names a track of that very name only, never one holding it.
        { { "Guitar", "Kit" }, { "it" }, {} },
        { { "Guitar", "It" }, { "it" }, { "It" } },
        { { "Guitar", "That Track 2" }, { "that track" }, {} },
        { { "Keys", "Bass" }, { "", "  " }, {} },
        // A nameless track is selected by no entry; a track's own name is never "every track".
        { { "   ", "Bass" }, { "Bass" }, { "Bass" } },
        { { "   ", "Keys" }, { "Bass" }, {} },
        { { "Keys", "All Strings", "Bass" }, { "all strings" }, { "All Strings" } },
        { { "Keys", "Bass" }, { "all strings" }, {} },
    };

    for (const auto& c : cases)
    {
        model::Project project;
        for (const auto* name : c.tracks)
            project.addTrack (name, model::TrackType::audio);

        juce::var entries = juce::Array<juce::var>();
        for (const auto* e : c.entries)
            entries.append (juce::String (e));

        juce::StringArray expected;
        for (const auto* e : c.expected)
            expected.add (e);

        EXPECT_EQ (resolvedNames (project, entries), expected) << c.entries.front();
    }

    model::Project project;
    const auto* keys = project.addTrack ("Keys", model::TrackType::audio);
    // A track is also reached by its id written out whole, in either form.
    for (const auto& id : { keys->getId().toString(), keys->getId().toDashedString().toUpperCase() })
        EXPECT_EQ (ai::resolveTrackIdsByNames (project, juce::Array<juce::var> { id }), std::vector<juce::Uuid> { keys->getId() }) << id;
    EXPECT_TRUE (ai::resolveTrackIdsByNames (project, juce::Array<juce::var> { keys->getId().toString().substring (0, 31) }).empty());
    EXPECT_TRUE (ai::resolveTrackIdsByNames (project, juce::var ("Keys")).empty());
    EXPECT_TRUE (ai::resolveTrackIdsByNames (project, juce::var()).empty());
    EXPECT_TRUE (ai::resolveTrackIdsByNames (project, juce::Array<juce::var>()).empty());
}

// Every tool that takes track names acts on the track it names, also where one track's
// name holds another's, and a name of no track (blank or not) leaves every track alone.
// An agent's calls find the tracks as they are at each call, however the song changed between
// them by another road (the mixer renames, removes and adds tracks): a lookup keeps what it read
// of the tracks from one call to the next, and must never answer from what it kept.
TEST (TrackNameResolver, EachCallFindsTheTracksAsTheyAreNowAfterRenamesRemovalsAndNewTracks)
{
    ToolHarness h;
    h.project->clearTracks();
    auto* keys = h.project->addTrack ("Keys", model::TrackType::midi);
    auto* pad = h.project->addTrack ("Pad", model::TrackType::midi);
    const auto volume = [&h] (const juce::String& name, int db)
    {
        return h.execute ("set_volume", R"({"track_names":[")" + name + R"("],"volume_db":)" + juce::String (db) + "}");
    };
    ASSERT_TRUE (volume ("Keys", -3));
    EXPECT_FLOAT_EQ (keys->getVolumeDb(), -3.0f);

    // Renamed in the mixer: the old name reaches nothing, the new one the same track.
    keys->setName ("Lead");
    EXPECT_FALSE (volume ("Keys", -4));
    EXPECT_TRUE (h.lastRefusal.contains ("No track named \"Keys\"")) << h.lastRefusal;
    ASSERT_TRUE (volume ("Lead", -5));
    EXPECT_FLOAT_EQ (keys->getVolumeDb(), -5.0f);
    EXPECT_FLOAT_EQ (pad->getVolumeDb(), 0.0f);

    // A second track given a name key-equal to it: the name says nothing alone.
    pad->setName ("lead");
    EXPECT_FALSE (volume ("Lead", -6));
    EXPECT_TRUE (h.lastRefusal.contains ("2 tracks are named \"Lead\"")) << h.lastRefusal;
    EXPECT_FLOAT_EQ (keys->getVolumeDb(), -5.0f);

    // Removed, and another track made with its name: the name reaches the new one only.
    const auto keysId = keys->getId();
    ASSERT_TRUE (h.project->removeTrack (keysId));
    ASSERT_TRUE (volume ("lead", -7));
    EXPECT_FLOAT_EQ (pad->getVolumeDb(), -7.0f);
    auto* again = h.project->addTrack ("Keys", model::TrackType::audio);
    ASSERT_TRUE (volume ("Keys", -8));
    EXPECT_FLOAT_EQ (again->getVolumeDb(), -8.0f);
    EXPECT_FALSE (volume (keysId.toString(), -9)) << "the id of a track that went reaches nothing";
    ASSERT_TRUE (volume (again->getId().toString(), -10));
    EXPECT_FLOAT_EQ (again->getVolumeDb(), -10.0f);
}

TEST (TrackTools, ToolsActOnTheNamedTrackWhenNamesHoldEachOther)
{
    struct Row
    {
        std::vector<const char*> tracks;
        const char* named;
        const char* actedOn; // empty: none, the call refused
    };
    const Row rows[] = {
        { { "Bass", "Sub Bass" }, "Sub Bass", "Sub Bass" },
        { { "Sub Bass", "Bass" }, "Bass", "Bass" },
        { { "Keys", "Piano Keys" }, "Piano Keys", "Piano Keys" },
        { { "Piano Keys", "Keys" }, " keys ", "Keys" },
        { { "Organ", "Organ 2" }, "ORGAN", "Organ" },
        { { "Bass", "Sub Bass" }, "   ", "" },
        { { "Bass", "Sub Bass" }, "", "" },
    };

    struct Tool
    {
        const char* name;
        const char* otherArguments;
        std::function<bool (const model::Track&)> changed;
    };
    const Tool tools[] = {
        { "delete_track", "", nullptr },
        { "set_volume", R"(,"volume_db":-12)", [] (const model::Track& t) { return std::abs (t.getVolumeDb() + 12.0f) < 0.01f; } },
        { "mute_tracks", R"(,"mute":true)", [] (const model::Track& t) { return t.isMuted(); } },
        { "generate_midi_pattern", R"(,"style":"bass","seed":3)", [] (const model::Track& t) { return t.getNumClips() > 0; } },
    };

    for (const auto& tool : tools)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (tool.name) + " \"" + row.named + "\" of " + juce::String (row.tracks.front()) + ", "
                          + row.tracks.back());
            ToolHarness h;
            h.project->clearTracks();
            for (const auto* name : row.tracks)
                h.project->addTrack (name, model::TrackType::instrument);

            const auto done = h.execute (tool.name, R"({"track_names":[)" + juce::JSON::toString (juce::String (row.named)) + "]"
                                                         + tool.otherArguments + "}");
            const juce::String expected (row.actedOn);
            EXPECT_EQ (done, expected.isNotEmpty());
            if (expected.isEmpty())
            {
                // Refused with the reason, and no track made for the blank name.
                juce::String why;
                EXPECT_TRUE (h.registry.createFromJson (tool.name, *h.project, nullptr,
                                                        R"({"track_names":[)" + juce::JSON::toString (juce::String (row.named)) + "]"
                                                            + tool.otherArguments + "}", &why)
                             == nullptr);
                EXPECT_TRUE (why.startsWith ("No track named")) << why;
                EXPECT_EQ (trackNames (*h.project).size(), (int) row.tracks.size());
            }

            for (const auto& track : h.project->getTracks())
            {
                const bool named = track->getName() == expected;
                EXPECT_TRUE (tool.changed == nullptr || tool.changed (*track) == named) << track->getName();
            }
            if (tool.changed == nullptr && expected.isNotEmpty())
            {
                EXPECT_EQ (trackNames (*h.project).size(), (int) row.tracks.size() - 1);
                EXPECT_FALSE (trackNames (*h.project).contains (expected));
            }
        }
}

// No entry reaches every track, on any tool that takes track names: "all", "*", "every track"
// are names like any other, as is a longer name that holds the word "all": the track of that
// name, else no track (refused, naming the tracks there are; the pattern tool makes a track for
// a name of no track, but none for a word that says every track), never one whose name holds it
// or is held in it. A tool that may act on every track lists all_tracks, and only it does so.
TEST (TrackTools, NoEntryWidensToEveryTrackOnlyAllTracksTrueDoes)
{
    const std::vector<const char*> tracks { "Bass", "Drums", "All Strings", "Keys" };
    struct Row
    {
        const char* entry;
        std::vector<const char*> actedOn; // empty: no track of the four
        bool saysEveryTrack = false;      // a word for every track: no track is made for it either
    };
    const Row rows[] = {
        { "all", {}, true },
        { "*", {}, true },
        { "every track", {}, true },
        { "All Tracks", {}, true },
        { "all strings", { "All Strings" } },
        { "all string", {} },
        { "All Strings section", {} },
        { "strings (all)", {} },
        { "all-strings", {} },
        { "all drums", {} },
    };

    struct Tool
    {
        const char* name;
        const char* otherArguments;
        std::function<bool (const model::Track&)> changed; // null: the track is deleted
        bool makesMissingTracks = false;
        bool offersEveryTrack = false;
    };
    const Tool toolsTakingNames[] = {
        { "mute_tracks", R"(,"mute":true)", [] (const model::Track& t) { return t.isMuted(); }, false, true },
        { "set_volume", R"(,"volume_db":-12)", [] (const model::Track& t) { return std::abs (t.getVolumeDb() + 12.0f) < 0.01f; }, false, true },
        { "set_pan", R"(,"pan":0.5)", [] (const model::Track& t) { return std::abs (t.getPan() - 0.5f) < 0.01f; }, false, true },
        { "delete_track", "", nullptr },
        { "rename_track", R"(,"new_name":"X")", [] (const model::Track& t) { return t.getName().startsWith ("X"); } },
        { "generate_midi_pattern", R"(,"style":"chords","bars":2,"seed":3)", [] (const model::Track& t) { return t.getNumClips() > 0; }, true },
    };

    for (const auto& tool : toolsTakingNames)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (tool.name) + " [\"" + row.entry + "\"]");
            ToolHarness h;
            h.project->clearTracks();
            std::map<juce::String, juce::Uuid> ids;
            for (const auto* name : tracks)
                ids[name] = h.project->addTrack (name, model::TrackType::instrument)->getId();
            const auto before = h.tree();

            const auto args = R"({"track_names":[)" + juce::JSON::toString (juce::String (row.entry)) + "]" + tool.otherArguments + "}";
            const bool named = ! row.actedOn.empty();
            const bool makes = tool.makesMissingTracks && ! row.saysEveryTrack;
            EXPECT_EQ (h.execute (tool.name, args), named || makes);
            if (! named && ! makes)
            {
                juce::String why;
                EXPECT_EQ (h.registry.createFromJson (tool.name, *h.project, nullptr, args, &why), nullptr);
                EXPECT_TRUE (why.startsWith ("No track named \"" + juce::String (row.entry) + "\"")) << why;
                // The tracks there are, or the nearest of them, are named.
                EXPECT_TRUE (why.contains ("; there is \"") || why.contains ("; there are \"") || why.contains ("; the tracks are \"")) << why;
                if (row.saysEveryTrack)
                {
                    EXPECT_TRUE (why.contains ("never as every track")) << why;
                }
                EXPECT_EQ (h.tree(), before);
            }

            for (const auto* name : tracks)
            {
                const bool expected = std::find_if (row.actedOn.begin(), row.actedOn.end(),
                                                    [&] (const char* n) { return juce::String (n) == name; })
                                      != row.actedOn.end();
                auto* track = h.project->getTrack (ids[name]);
                const bool actedOn = tool.changed == nullptr ? track == nullptr : track != nullptr && tool.changed (*track);
                EXPECT_EQ (actedOn, expected) << name;
            }
            // The pattern tool makes the track a name of no track asks for; the other tools make none.
            const int made = h.project->getNumTracks() - (int) tracks.size() + (tool.changed == nullptr ? (int) row.actedOn.size() : 0);
            EXPECT_EQ (made, ! named && makes ? 1 : 0);
            if (made == 1)
            {
                EXPECT_EQ (h.project->getTrackByIndex ((int) tracks.size())->getName(), juce::String (row.entry));
            }

            // Whatever it did is one undo step.
            if (named || makes)
            {
                ASSERT_TRUE (h.executor.undo());
                EXPECT_EQ (h.tree(), before);
            }
        }

        // Every track, asked for as such: on the tools that list all_tracks, and on no other.
        SCOPED_TRACE (juce::String (tool.name) + " all_tracks");
        ToolHarness h;
        h.project->clearTracks();
        for (const auto* name : tracks)
            h.project->addTrack (name, model::TrackType::instrument);
        const auto before = h.tree();
        const auto schema = h.registry.find (tool.name)->definition["parameters"];
        EXPECT_EQ (schema["properties"].hasProperty ("all_tracks"), tool.offersEveryTrack);
        const auto every = juce::String (R"({"all_tracks":true)") + tool.otherArguments + "}";
        juce::String why;
        auto action = h.registry.createFromJson (tool.name, *h.project, nullptr, every, &why);
        if (! tool.offersEveryTrack)
        {
            EXPECT_EQ (action, nullptr);
            EXPECT_TRUE (why.contains ("track_names")) << why;
            EXPECT_EQ (h.tree(), before);
            continue;
        }
        action.reset();
        ASSERT_TRUE (h.execute (tool.name, every)) << h.lastRefusal;
        for (const auto& track : h.project->getTracks())
            EXPECT_TRUE (tool.changed (*track)) << track->getName();
        ASSERT_TRUE (h.executor.undo());
        EXPECT_EQ (h.tree(), before);
        // Names and all_tracks together, or neither, say no one thing.
        EXPECT_EQ (h.registry.createFromJson (tool.name, *h.project, nullptr,
                                              R"({"all_tracks":true,"track_names":["Bass"])" + juce::String (tool.otherArguments) + "}", &why),
                   nullptr);
        EXPECT_EQ (why, "Give track_names or all_tracks, not both; nothing was changed");
        EXPECT_EQ (h.registry.createFromJson (tool.name, *h.project, nullptr, "{" + juce::String (tool.otherArguments).substring (1) + "}", &why),
                   nullptr);
        EXPECT_TRUE (why.startsWith (juce::String (tool.name) + " needs track_names")) << why;
    }
}

TEST (TrackTools, CreateTracksCountsAndNames)
{
    struct Case { int existing; const char* args; int created; };
    for (const auto& c : { Case { 0, R"({"count":100,"track_type":"audio"})", 100 },
                           Case { 0, R"({"count":150,"track_type":"audio"})", -1 },
                           Case { 250, R"({"count":10,"track_type":"audio"})", 6 },
                           Case { 256, R"({"count":1,"track_type":"audio"})", -1 },
                           Case { 0, R"({"count":1e300,"track_type":"midi"})", -1 },
                           Case { 0, R"({"count":4294967297,"track_type":"midi"})", -1 },
                           Case { 0, R"({"count":2.9,"track_type":" MIDI "})", -1 },
                           Case { 0, R"({"count":2.0,"track_type":" MIDI "})", 2 },
                           Case { 0, R"({"count":"3","track_type":"midi"})", 3 },
                           Case { 0, R"({"count":0,"track_type":"audio"})", -1 },
                           Case { 0, R"({"count":-4294967295,"track_type":"audio"})", -1 },
                           Case { 0, R"({"count":2,"track_type":"synth"})", -1 },
                           Case { 0, R"({"track_type":"audio"})", -1 },
                           Case { 0, R"({"count":2})", -1 } })
    {
        ToolHarness h;
        h.project->clearTracks();
        for (int i = 0; i < c.existing; ++i)
            h.project->addTrack ("T", model::TrackType::audio);

        const bool ok = h.execute ("create_tracks", c.args);
        EXPECT_EQ (ok, c.created >= 0) << c.args;
        EXPECT_EQ (h.project->getNumTracks(), c.existing + std::max (0, c.created)) << c.args;
        // Fewer made than asked for: the answer says so.
        if (c.existing == 250)
            EXPECT_TRUE (h.lastResultText.contains ("\nMade 6 of the 10 tracks asked for: a project holds at most 256 tracks."))
                << h.lastResultText;
    }

    ToolHarness h;
    h.project->clearTracks();
    EXPECT_TRUE (h.execute ("create_tracks", R"({"count":3,"track_type":"audio","names":["Lead",""," "]})"));
    EXPECT_EQ (trackNames (*h.project), juce::StringArray ({ "Lead", "Audio 2", "Audio 3" }));
    // A blank name given is not the name asked for: the answer says what each is instead.
    EXPECT_EQ (h.lastResultText, "Created 3 tracks: \"Lead\", \"Audio 2\", \"Audio 3\".\n"
                                 "Track 2: the name given is blank, so it is named \"Audio 2\".\n"
                                 "Track 3: the name given is blank, so it is named \"Audio 3\".");
    EXPECT_EQ (h.executor.getUndoDescription(), "Create tracks");

    // Names given as a plain string are ignored, numbers become text.
    EXPECT_TRUE (h.execute ("create_tracks", R"({"count":2,"track_type":"midi","names":[7]})"));
    EXPECT_EQ (trackNames (*h.project), juce::StringArray ({ "Lead", "Audio 2", "Audio 3", "7", "MIDI 5" }));
}

// Tracks an agent made without naming an output went to an id that named no bus (a fresh random
// one, the same for the call's tracks): the song stored it, and a route to the master afterwards
// was a step that changed nothing heard. They go to the master mix (the null id), as a track
// made by hand does, and routing them there is no step; one asked for a bus goes to it.
TEST (TrackTools, TracksMadeWithoutAnOutputGoToTheMasterMix)
{
    ToolHarness h;
    h.project->clearTracks();
    auto* bus = h.project->addBus ("Drums", model::BusType::submix);
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":3,"track_type":"midi","names":["A","B","C"]})"));
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":1,"track_type":"audio","names":["D"],"output_bus":"Drums"})"));
    for (const auto* name : { "A", "B", "C" })
        EXPECT_TRUE (h.project->getTrackByName (name)->getRouting().getOutputBusId().isNull()) << name;
    EXPECT_EQ (h.project->getTrackByName ("D")->getRouting().getOutputBusId(), bus->getId());

    const auto steps = h.executor.getUndoManager().getUndoDescriptions().size();
    ASSERT_TRUE (h.execute ("route_tracks_to_bus", R"({"track_names":["A"],"bus_name":"Master"})"));
    EXPECT_EQ (h.executor.getUndoManager().getUndoDescriptions().size(), steps) << h.lastResultText;
}

TEST (TrackTools, CreateDeleteDuplicateAndReorderUndoToTheSameTracks)
{
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "create_tracks", R"({"count":2,"track_type":"instrument","names":["Lead"]})" } });
    EXPECT_TRUE (h.executor.undo());

    // Deleting keeps the whole track: clips, routing, folder link and id come back.
    h.track ("Keys").getRouting().setOutputBusId (h.info.reverbBus);
    expectUndoRedoRoundTrip (h, { { "delete_track", R"({"track_names":["Keys","Pad"]})" } });
    EXPECT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Pad").getParentTrackId(), h.info.folderTrack);
    EXPECT_EQ (h.track ("Keys").getNumClips(), 1);

    const auto afterDuplicate = expectUndoRedoRoundTrip (h, { { "duplicate_track", R"({"track_name":"keys"})" } });
    auto& copy = h.track ("Keys Copy");
    EXPECT_EQ (copy.getIndex(), h.track ("Keys").getIndex() + 1);
    EXPECT_EQ (copy.getType(), model::TrackType::instrument);
    // The whole channel, as Duplicate Track makes it by hand, and the answer says what it holds.
    const auto& keys = h.track ("Keys");
    EXPECT_EQ (copy.getNumClips(), keys.getNumClips());
    EXPECT_EQ (copy.getRouting().getOutputBusId(), keys.getRouting().getOutputBusId());
    EXPECT_EQ (copy.getParentTrackId(), keys.getParentTrackId());
    EXPECT_EQ ((copy.getInstrumentPlugin() != nullptr), (keys.getInstrumentPlugin() != nullptr));
    EXPECT_TRUE (h.lastResultText.startsWith ("Made \"Keys Copy\" after \"Keys\": a copy of its channel with ")) << h.lastResultText;
    EXPECT_TRUE (h.lastResultText.contains ("1 clip")) << h.lastResultText;
    EXPECT_TRUE (h.executor.undo());

    expectUndoRedoRoundTrip (h, { { "reorder_track", R"({"track_name":"Drums","to_index":99})" } });
    EXPECT_EQ (h.project->getTrackByIndex (h.project->getNumTracks() - 1)->getId(), h.info.drumsTrack);
    EXPECT_EQ (h.executor.getUndoDescription(), "Move track");
    EXPECT_EQ (h.lastResultText, "Moved \"Drums\" to the last place, index " + juce::String (h.project->getNumTracks() - 1)
                                     + " (to_index 99 is past it).");
}

TEST (TrackTools, RefusedCalls)
{
    ToolHarness h;
    const auto last = h.project->getTrackByIndex (h.project->getNumTracks() - 1)->getName();
    for (const auto& [tool, args] : std::vector<std::pair<const char*, juce::String>> {
             { "delete_track", R"({"track_names":"Keys"})" },
             { "delete_track", R"({"track_names":["Hall Verb"]})" },
             { "delete_track", R"({"track_names":[]})" },
             { "reorder_track", R"({"track_name":")" + last + R"(","to_index":99})" },
             { "route_track_to_bus", R"({"track_name":"Keys","bus_name":"Reverb"})" } })
        EXPECT_EQ (h.create (tool, args), nullptr) << tool << " " << args;

    ToolHarness single;
    single.project->clearTracks();
    single.project->addTrack ("Only", model::TrackType::audio);
    EXPECT_EQ (single.create ("reorder_track", R"({"track_name":"Only","to_index":3})"), nullptr);

    // A name that names no track, or is longer than any track's name can be, is refused with
    // its reason; the long one before the tool runs (a name holding "all" would else select
    // every track), and nothing changes.
    const auto huge = juce::String::repeatedString ("all ", 250000);
    struct Refusal
    {
        const char* tool;
        juce::String args;
        const char* reason;
    };
    const Refusal refusals[] = {
        { "duplicate_track", R"({"track_name":"Nothing Like It"})", "No track named \"Nothing Like It\"; the tracks are " },
        { "reorder_track", R"({"track_name":"Nothing Like It","to_index":0})", "No track named \"Nothing Like It\"" },
    };
    const auto before = h.tree();
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (juce::String (r.tool) + " " + r.args.substring (0, 40));
        EXPECT_EQ (h.create (r.tool, r.args), nullptr);
        EXPECT_TRUE (h.lastRefusal.startsWith (r.reason)) << h.lastRefusal;
        EXPECT_LT (h.lastRefusal.length(), 1024);
    }
    for (const auto& [tool, args] : { std::pair { "duplicate_track", R"({"track_name":")" + huge + R"("})" },
                                      std::pair { "reorder_track", R"({"track_name":")" + huge + R"(","to_index":0})" } })
    {
        EXPECT_EQ (h.create (tool, args), nullptr) << tool;
        EXPECT_EQ (h.lastRefusal, "track_name is at most 1024 characters long (got 1000000)");
    }
    EXPECT_EQ (h.tree(), before);

    juce::var hugeList;
    hugeList.append (huge);
    EXPECT_TRUE (ai::resolveTrackIdsByNames (*h.project, hugeList).empty()) << "a name past the limit selects nothing";
}

TEST (TrackPropertyTools, MuteSoloRenameAndArm)
{
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "mute_tracks", R"({"track_names":["Bass"],"mute":true,"exclusive":true})" } });
    EXPECT_TRUE (h.track ("Drums").isMuted());
    EXPECT_FALSE (h.track ("Bass").isMuted());
    EXPECT_TRUE (h.executor.undo());

    expectUndoRedoRoundTrip (h, { { "rename_track", R"({"track_names":["Drums","Bass","Keys"],"new_name":"  Lead "})" } });
    EXPECT_EQ (h.project->getTrackByIndex (0)->getName(), "Lead 1");
    EXPECT_EQ (h.project->getTrackByIndex (1)->getName(), "Lead 2");
    EXPECT_EQ (h.project->getTrackByIndex (2)->getName(), "Lead 3");
    EXPECT_TRUE (h.executor.undo());

    EXPECT_TRUE (h.execute ("rename_track", R"({"track_names":["Keys","keys "],"new_name":"Lead"})"));
    EXPECT_EQ (h.project->getTrackByIndex (2)->getName(), "Lead");
    EXPECT_TRUE (h.executor.undo());

    h.track ("Vocals").setArmed (true);
    expectUndoRedoRoundTrip (h, { { "arm_track", R"({"track_names":["Vocals","Bass"],"armed":false})" } });
    EXPECT_EQ (h.executor.getUndoDescription(), "Disarm tracks");
    EXPECT_TRUE (h.executor.undo());
    EXPECT_TRUE (h.track ("Vocals").isArmed());
    EXPECT_FALSE (h.track ("Bass").isArmed());

    h.track ("Keys").setSoloed (true);
    h.track ("Keys").setMuted (true);
    EXPECT_TRUE (h.execute ("solo_tracks", R"({"track_names":["Keys"],"solo":false})"));
    EXPECT_EQ (h.executor.getUndoDescription(), "Unsolo tracks");
    EXPECT_EQ (h.lastResultText, "Unsoloed \"Keys\".");
    EXPECT_EQ (h.create ("mute_tracks", R"({"track_names":["Keys"]})"), nullptr);
    EXPECT_EQ (h.lastRefusal, "mute_tracks needs mute");
    EXPECT_TRUE (h.execute ("mute_tracks", R"({"track_names":["Keys"],"mute":false})"));
    EXPECT_EQ (h.executor.getUndoDescription(), "Unmute tracks");

    // The exclusive mode is refused, saying so, whatever solo says.
    for (const auto* refused : { R"({"track_names":["Keys"],"solo":true,"exclusive":true})",
                                 R"({"track_names":["Keys"],"solo":false,"exclusive":true})" })
    {
        EXPECT_EQ (h.create ("solo_tracks", refused), nullptr);
        EXPECT_TRUE (h.lastRefusal.startsWith ("solo_tracks does not take exclusive true")) << h.lastRefusal;
    }
    EXPECT_EQ (h.create ("rename_track", R"({"track_names":["Keys"],"new_name":"   "})"), nullptr);
}
} // namespace kavrodaw::test


namespace kavrodaw::test
{
namespace
{
    /** The loudest sample the track's instrument plays for a note, over a second. */
    float peakOfNote (model::Track& track, plugins::PluginManager& manager, int note)
    {
        if (! track.isInstrumentHostLoaded() && ! track.loadInstrumentPlugin (manager, 44100.0, 512))
            return 0.0f;
        track.prepareInstrumentPlugin (44100.0, 512);
        float peak = 0.0f;
        for (int block = 0; block < 86; ++block)
        {
            juce::AudioBuffer<float> audio (2, 512);
            audio.clear();
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            if (block == 40)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            track.processInstrumentPluginBlock (audio, midi);
            peak = std::max (peak, audio.getMagnitude (0, audio.getNumSamples()));
        }
        return peak;
    }
} // namespace

TEST (TrackTools, ANewDrumTrackGetsThePadSamplerWithItsKitAndAnInstrumentTrackTheSynthAndBothSound)
{
    ToolHarness h;
    plugins::PluginManager manager;
    h.pluginManager = &manager;
    h.project->clearTracks();

    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":3,"track_type":"instrument","names":["Drums","Lead","Kick 2"]})"));
    EXPECT_EQ (h.lastResultText, "Created 3 tracks: \"Drums\", \"Lead\", \"Kick 2\".") << "nothing went wrong";
    auto& drums = h.track ("Drums");
    auto& lead = h.track ("Lead");
    ASSERT_NE (drums.getInstrumentPlugin(), nullptr);
    ASSERT_NE (lead.getInstrumentPlugin(), nullptr);
    EXPECT_EQ (drums.getInstrumentPlugin()->getPluginName(), "Kavro Sampler");
    EXPECT_EQ (h.track ("Kick 2").getInstrumentPlugin()->getPluginName(), "Kavro Sampler");
    EXPECT_NE (lead.getInstrumentPlugin()->getPluginName(), "Kavro Sampler");

    // The kit: the factory kick on the first pad, played by the General MIDI kick.
    const auto pads = ai::readSamplerPads (drums);
    ASSERT_TRUE (pads.has_value());
    EXPECT_TRUE ((*pads)[0].path.endsWith ("Kick Punch.wav")) << (*pads)[0].path;
    EXPECT_EQ ((*pads)[0].triggerNote, 36);
    EXPECT_FALSE (drums.getInstrumentPlugin()->getState().isEmpty()) << "the kit is in the saved state";

    // Both sound: louder than -30 dBFS.
    EXPECT_GT (peakOfNote (drums, manager, 36), 0.0316f);
    EXPECT_GT (peakOfNote (lead, manager, 60), 0.0316f);

    // A MIDI track has no instrument of its own: the pattern written to it brings one.
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":1,"track_type":"midi","names":["Sequence"]})"));
    EXPECT_EQ (h.track ("Sequence").getInstrumentPlugin(), nullptr);
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Sequence"],"style":"bass","seed":3})"));
    EXPECT_EQ (h.lastResultText, "Wrote a 4-bar bass pattern on \"Sequence\", played by ZOVad.");
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Lead"],"style":"lead","seed":3,"bars":1})"));
    EXPECT_EQ (h.lastResultText, "Wrote a 1-bar lead pattern on \"Lead\", played by " + lead.getInstrumentPlugin()->getPluginName() + ".");

    // A pattern tool that makes its track gives it the instrument its notes need, whatever its name.
    const struct
    {
        const char* track;
        const char* style;
        const char* instrument;
    } made[] = { { "Percussion", "drum", "Kavro Sampler" }, { "Groove", "trap", "Kavro Sampler" }, { "Beat Synth", "chords", "ZOVad" } };
    for (const auto& m : made)
    {
        ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":[")" + juce::String (m.track) + R"("],"style":")" + m.style
                                                             + R"(","seed":3})"));
        ASSERT_NE (h.track (m.track).getInstrumentPlugin(), nullptr) << m.track;
        EXPECT_EQ (h.track (m.track).getInstrumentPlugin()->getPluginName(), juce::String (m.instrument)) << m.track;
        EXPECT_TRUE (h.lastResultText.contains (juce::String ("played by ") + m.instrument)) << h.lastResultText;
    }

    // A name no track has makes a track, and the answer says so, naming the track nearest to it:
    // "Drum" beside "Drums" is a new track, not the drums. The same call again writes on it.
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Drum"],"style":"drum","seed":3,"bars":1})"));
    EXPECT_TRUE (h.lastResultText.startsWith ("No track was named \"Drum\", so the instrument track \"Drum\" was made (there is \"Drums\")\n"
                                              "Wrote a 1-bar"))
        << h.lastResultText;
    EXPECT_TRUE (drums.getClips().empty());
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Drum"],"style":"drum","seed":3,"bars":1})"));
    EXPECT_FALSE (h.lastResultText.contains ("was made")) << h.lastResultText;

    // Without a plug-in manager the call still makes its tracks and says what is missing.
    h.pluginManager = nullptr;
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":1,"track_type":"instrument","names":["Toms"]})"));
    EXPECT_EQ (h.lastResultText, "Created the track \"Toms\".\nTrack \"Toms\": the stock sampler is not available");

    // And notes written where nothing can play them say so.
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":1,"track_type":"midi","names":["Bare"]})"));
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Bare"],"style":"bass","seed":3})"));
    EXPECT_EQ (h.lastResultText, "Wrote a 4-bar bass pattern on \"Bare\".\n"
                                 "Track \"Bare\" has no instrument, so these notes make no sound until one is loaded on it.");
}

TEST (StockInstruments, DrumNamesAreTheWordsOfAKit)
{
    const struct
    {
        const char* name;
        bool drums;
    } cases[] = { { "Drums", true }, { "drum bus", true }, { "Kick 2", true }, { "HiHat", true }, { "Perc", true },
                  { "Beat", true },  { "Lead", false },    { "Bass", false },  { "Keys", false }, { "Chat", false },
                  { "Instrument 3", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ai::isDrumTrackName (c.name), c.drums);
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// Every name an agent gives can address its track or bus again, alone: a blank or taken bus
// name is refused with the reason, a taken track name gets the next free number, and a name
// longer than a lookup takes is shortened to what one takes. Each change is said in the answer.
TEST (AgentNames, EveryNameGivenCanBeAddressedAgain)
{
    ToolHarness h;
    const auto before = h.tree();

    struct Refused
    {
        const char* args;
        const char* why;
    };
    ASSERT_TRUE (h.execute ("create_bus", R"({"name":"FX","bus_type":"aux"})"));
    const auto afterFirst = h.tree();
    for (const auto& c : { Refused { R"({"name":""})", "A bus needs a name that is not blank; no bus was created" },
                           Refused { R"({"name":"   "})", "A bus needs a name that is not blank; no bus was created" },
                           Refused { R"({"name":"FX"})", "A bus named \"FX\" exists already (bus names are matched ignoring case); no bus was created" },
                           Refused { R"({"name":" fx "})", "A bus named \"FX\" exists already (bus names are matched ignoring case); no bus was created" },
                           Refused { R"({"name":"reverb"})", "A bus named \"Reverb\" exists already (bus names are matched ignoring case); no bus was created" },
                           Refused { R"({"name":"Master"})", "\"Master\" names the master bus; no bus was created" } })
    {
        EXPECT_EQ (h.create ("create_bus", c.args), nullptr) << c.args;
        EXPECT_EQ (h.lastRefusal, c.why) << c.args;
    }
    EXPECT_EQ (h.tree(), afterFirst);
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);
    EXPECT_FALSE (h.undoManager.canUndo());

    // Renamed onto a track's name, any case: the next free number, said, and each reached by its name.
    h.track ("Bass").setName ("Five");
    h.track ("Keys").setName ("Six");
    ASSERT_TRUE (h.execute ("rename_track", R"({"track_names":["Six"],"new_name":"five"})"));
    EXPECT_EQ (h.lastResultText, "Renamed \"Six\" to \"five 2\" (a track is already named \"Five\", so this one is named \"five 2\").");
    ASSERT_TRUE (h.execute ("set_volume", R"({"track_names":["five 2"],"volume_db":-7})"));
    EXPECT_FLOAT_EQ (h.track ("five 2").getVolumeDb(), -7.0f);
    EXPECT_NE (h.track ("Five").getVolumeDb(), -7.0f);
    // A track keeps its own name in another case without a number.
    ASSERT_TRUE (h.execute ("rename_track", R"({"track_names":["Five"],"new_name":"FIVE"})"));
    EXPECT_EQ (h.lastResultText, "Renamed \"Five\" to \"FIVE\".");
    EXPECT_EQ (h.track ("FIVE").getName(), "FIVE");

    // New tracks: a taken name, the same name twice in one call.
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":3,"track_type":"midi","names":["Drums","Lead","lead"]})"));
    EXPECT_EQ (h.lastResultText, "Created 3 tracks: \"Drums 2\", \"Lead\", \"lead 2\".\n"
                                 "Track 1: a track is already named \"Drums\", so this one is named \"Drums 2\".\n"
                                 "Track 3: a track is already named \"Lead\", so this one is named \"lead 2\".");
    EXPECT_NE (h.project->getTrackByName ("Drums 2"), nullptr);
    EXPECT_NE (h.project->getTrackByName ("Lead"), nullptr);
    EXPECT_NE (h.project->getTrackByName ("lead 2"), nullptr);
    // A duplicate's name is free too.
    ASSERT_TRUE (h.execute ("duplicate_track", R"({"track_name":"Lead"})"));
    ASSERT_TRUE (h.execute ("duplicate_track", R"({"track_name":"Lead"})"));
    EXPECT_NE (h.project->getTrackByName ("Lead Copy"), nullptr);
    EXPECT_NE (h.project->getTrackByName ("Lead Copy 2"), nullptr);

    // A name longer than a lookup takes: shortened to the longest it takes, said, and found by it.
    const auto longName = juce::String::repeatedString ("n", 2000);
    const auto kept = juce::String::repeatedString ("n", 1024);
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":1,"track_type":"audio","names":[")" + longName + R"("]})"));
    EXPECT_TRUE (h.lastResultText.endsWith ("\nTrack 1: the name was cut to 1024 characters, the longest a name can be.")) << h.lastResultText;
    ASSERT_TRUE (h.execute ("set_pan", R"({"track_names":[")" + kept + R"("],"pan":0.5})"));
    EXPECT_FLOAT_EQ (h.track (kept).getPan(), 0.5f);
    // Once more: shortened, then numbered within the length.
    ASSERT_TRUE (h.execute ("rename_track", R"({"track_names":["Vocals"],"new_name":")" + longName + R"("})"));
    const auto numbered = juce::String::repeatedString ("n", 1022) + " 2";
    // A long name is shown by its start and its end, so the two read apart.
    const auto shown = [] (const juce::String& name) { return name.substring (0, 48) + "..." + name.getLastCharacters (12); };
    EXPECT_EQ (h.lastResultText, "Renamed \"Vocals\" to \"" + shown (numbered)
                                     + "\" (the name was cut to 1024 characters, the longest a name can be; a track is already named \""
                                     + shown (kept) + "\", so this one is named \"" + shown (numbered) + "\").");
    EXPECT_NE (shown (numbered), shown (kept));
    ASSERT_TRUE (h.execute ("set_pan", R"({"track_names":[")" + numbered + R"("],"pan":-0.5})"));
    EXPECT_FLOAT_EQ (h.track (numbered).getPan(), -0.5f);
    ASSERT_TRUE (h.execute ("create_bus", R"({"name":")" + longName + R"("})"));
    EXPECT_EQ (h.lastResultText, "Created the submix bus \"" + shown (kept)
                                     + "\" (the name was cut to 1024 characters, the longest a name can be).");
    EXPECT_TRUE (h.execute ("add_send", R"({"track_names":["Drums"],"bus_name":")" + kept + R"("})"));
}
TEST (TrackPropertyTools, EditsOfTracksOwnSettingsAreToldAsSuchNamingTheTracksTheyChange)
{
    ToolHarness h;
    const auto idsOf = [&] (std::initializer_list<const char*> names)
    {
        std::set<juce::Uuid> ids;
        for (auto* n : names)
            ids.insert (h.track (n).getId());
        return ids;
    };
    std::set<juce::Uuid> allButBass;
    for (const auto& t : h.project->getTracks())
        if (t->getName() != "Bass")
            allButBass.insert (t->getId());

    const struct
    {
        const char* tool;
        const char* args;
        std::set<juce::Uuid> told;
    } cases[] = {
        { "mute_tracks", R"({"track_names":["Keys","Bass"],"mute":true})", idsOf ({ "Keys", "Bass" }) },
        { "mute_tracks", R"({"track_names":["Bass"],"mute":true,"exclusive":true})", allButBass },
        { "solo_tracks", R"({"track_names":["Keys"],"solo":true})", idsOf ({ "Keys" }) },
        { "rename_track", R"({"track_names":["Drums"],"new_name":"Kit"})", idsOf ({ "Drums" }) },
        { "arm_track", R"({"track_names":["Vocals"],"armed":true})", idsOf ({ "Vocals" }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
        for (const bool undoing : { false, true })
        {
            SCOPED_TRACE (undoing ? "undo" : "perform");
            h.project->markClean();
            const auto content = h.project->getContentChangeCount();
            const auto settings = h.project->getTrackSettingsChangeCount();
            ASSERT_TRUE (undoing ? h.executor.undo() : h.execute (c.tool, c.args));
            EXPECT_TRUE (h.project->isDirty());
            EXPECT_EQ (h.project->getContentChangeCount(), content) << "told as an edit of anything";
            const auto told = h.project->getTracksWithSettingsChangedSince (settings);
            EXPECT_EQ (std::set<juce::Uuid> (told.begin(), told.end()), c.told);
        }
    }
}
} // namespace kavrodaw::test
