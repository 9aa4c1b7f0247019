#include "ai/ToolHarness.h"
#include "app/NameText.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeMidiPorts.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "support/NameRoads.h"

namespace kavrodaw::test
{
namespace nametable
{
/** The demo song with one thing of each kind called "Lead Vox" (a track, a bus, a VCA group
    and a marker) beside its own: every tool that names something meets a taken name there. */
struct NamingBench
{
    NamingBench()
    {
        h.project->addTrack ("Lead Vox", model::TrackType::audio);
        h.project->addBus ("Lead Vox", model::BusType::submix);
        h.project->addVCAGroup ("Lead Vox");
        h.project->getMarkerTrack()->addMarker ("Lead Vox", 24.0, juce::Colours::red);
        verseId = h.project->getMarkerTrack()->getMarkerAt (8.0, 0.01)->getId();
        vocalsId = h.track ("Vocals").getId();
    }

    juce::String markerNameAt (double beat) const
    {
        const auto* marker = h.project->getMarkerTrack()->getMarkerAt (beat, 0.01);
        return marker != nullptr ? marker->getName() : "(none)";
    }

    ToolHarness h;
    juce::Uuid verseId, vocalsId;
};

/** A tool that names one thing: its arguments around a JSON string, and how to read back the
    name it stored. */
struct Road
{
    const char* tool;
    std::function<juce::String (const NamingBench&, const juce::String& name)> args;
    std::function<juce::String (const NamingBench&)> storedName;
};

std::vector<Road> roads()
{
    const auto lastTrack = [] (const NamingBench& b) { return b.h.project->getTracks().back()->getName(); };
    return {
        { "create_tracks", [] (auto&, auto& n) { return R"({"count":1,"track_type":"audio","names":[)" + n + "]}"; }, lastTrack },
        { "rename_track", [] (auto&, auto& n) { return R"({"track_names":["Vocals"],"new_name":)" + n + "}"; },
          [] (const NamingBench& b) { return b.h.track (b.vocalsId).getName(); } },
        { "create_folder_track", [] (auto&, auto& n) { return R"({"name":)" + n + "}"; }, lastTrack },
        { "create_bus", [] (auto&, auto& n) { return R"({"name":)" + n + "}"; },
          [] (const NamingBench& b) { return b.h.project->getBuses().back()->getName(); } },
        { "create_vca_group", [] (auto&, auto& n) { return R"({"name":)" + n + R"(,"track_names":["Bass"]})"; },
          [] (const NamingBench& b) { return b.h.project->getVCAGroups().back()->getName(); } },
        { "add_marker", [] (auto&, auto& n) { return R"({"position_beats":40,"name":)" + n + "}"; },
          [] (const NamingBench& b) { return b.markerNameAt (40.0); } },
        { "rename_marker", [] (const NamingBench& b, auto& n) { return R"({"marker_id":")" + b.verseId.toString() + R"(","new_name":)" + n + "}"; },
          [] (const NamingBench& b) { return b.markerNameAt (8.0); } },
    };
}
} // namespace nametable

using namespace nametable;

// One rule for every tool that names something, read on the name as it is stored: each row is
// a name as JSON text, then what each road (in the order of roads()) stores, "refused" where it
// refuses, or "cut" for the longest name a name can be. A numbered name is said in the answer.
TEST (NameTable, EveryToolThatNamesSomethingHoldsOneRuleOnTheCleanedName)
{
    const auto longName = juce::String::repeatedString ("n", 1025);
    const auto kept = longName.substring (0, 1024);

    struct Row
    {
        const char* label;
        juce::String json;
        std::array<juce::String, 7> stored; // create_tracks, rename_track, folder, bus, VCA, add_marker, rename_marker
    };
    const Row rows[] = {
        { "taken, another case", R"("LEAD VOX")",
          { "LEAD VOX 2", "LEAD VOX 2", "LEAD VOX 2", "refused", "LEAD VOX 2", "LEAD VOX 2", "LEAD VOX 2" } },
        { "a tab for the space", R"("Lead\tVox")",
          { "Lead Vox 2", "Lead Vox 2", "Lead Vox 2", "refused", "Lead Vox 2", "Lead Vox 2", "Lead Vox 2" } },
        { "a control character in a taken name", R"("Lead Vox\u0007")",
          { "Lead Vox 2", "Lead Vox 2", "Lead Vox 2", "refused", "Lead Vox 2", "Lead Vox 2", "Lead Vox 2" } },
        { "a control character alone", R"("\u0007")",
          { "Audio 8", "refused", "Folder 2", "refused", "VCA", "refused", "refused" } },
        { "blank", R"("  \t ")",
          { "Audio 8", "refused", "Folder 2", "refused", "VCA", "refused", "refused" } },
        { "the master bus's name with a control character", R"("Mas\u0007ter")",
          { "Master", "Master", "Master", "refused", "Master", "Master", "Master" } },
        { "the master bus's name, another case", R"(" mASTER ")",
          { "mASTER", "mASTER", "mASTER", "refused", "mASTER", "mASTER", "mASTER" } },
        { "a free name with a control character", R"("Bell\u0007s")",
          { "Bells", "Bells", "Bells", "Bells", "Bells", "Bells", "Bells" } },
        { "1,025 characters", "\"" + longName + "\"",
          { "cut", "cut", "cut", "cut", "cut", "cut", "cut" } },
    };

    const auto allRoads = roads();
    for (const auto& row : rows)
    {
        for (size_t r = 0; r < allRoads.size(); ++r)
        {
            const auto& road = allRoads[r];
            SCOPED_TRACE (juce::String (row.label) + " / " + road.tool);
            NamingBench b;
            const auto before = b.h.tree();
            const auto args = road.args (b, row.json);
            const auto& expected = row.stored[r];

            if (expected == "refused")
            {
                EXPECT_FALSE (b.h.execute (road.tool, args));
                EXPECT_TRUE (b.h.lastRefusal.isNotEmpty());
                EXPECT_EQ (b.h.tree(), before);
                continue;
            }

            ASSERT_TRUE (b.h.execute (road.tool, args)) << b.h.lastRefusal;
            const auto stored = road.storedName (b);
            if (expected == "cut")
            {
                EXPECT_EQ (stored, kept);
                EXPECT_TRUE (b.h.lastResultText.contains ("cut to 1024 characters")) << b.h.lastResultText;
                continue;
            }
            EXPECT_EQ (stored, expected);
            if (expected.containsIgnoreCase ("lead vox 2"))
                EXPECT_TRUE (b.h.lastResultText.contains ("so this one is named \"" + expected + "\"")) << b.h.lastResultText;

            // The name reaches what was named, and undo takes it back.
            ASSERT_TRUE (b.h.executor.undo());
            EXPECT_EQ (b.h.tree(), before);
        }
    }
}

// The same roads over names whose characters show nothing or look like others (format
// characters, every Unicode space, compatibility forms, Cyrillic and Greek look-alikes), sent as
// JSON escapes: what a name shows is what is stored, one name with "FX" is numbered (or, for a new
// bus, refused), a name that shows nothing is refused or given the road's own, and no bus reads
// as the master. Every name stays its own and undo takes each step back.
TEST (NameTable, EveryToolThatNamesSomethingStoresWhatTheNameShows)
{
    const auto allRoads = roads();
    for (const auto& c : nameRoadCases())
    {
        for (const auto& road : allRoads)
        {
            const juce::String tool (road.tool);
            SCOPED_TRACE (juce::String (c.label) + " / " + tool);
            NamingBench b;
            auto& project = *b.h.project;
            project.addTrack ("FX", model::TrackType::audio);
            project.addBus ("FX", model::BusType::auxSend);
            project.addVCAGroup ("FX");
            project.getMarkerTrack()->addMarker ("FX", 32.0, juce::Colours::red);
            const auto before = b.h.tree();

            const bool isBus = tool == "create_bus";
            const bool blankGetsTheRoadsOwn = tool == "create_tracks" || tool == "create_folder_track" || tool == "create_vca_group";
            const auto expected = isBus && c.oneNameWithFx ? juce::String() : storedForNumberingRoad (c, isBus);
            const auto args = road.args (b, jsonString (c.sent));
            if (expected.isEmpty() && ! (c.shows.isEmpty() && blankGetsTheRoadsOwn))
            {
                EXPECT_FALSE (b.h.execute (tool, args));
                EXPECT_TRUE (b.h.lastRefusal.isNotEmpty());
                EXPECT_EQ (b.h.tree(), before);
                continue;
            }

            ASSERT_TRUE (b.h.execute (tool, args)) << b.h.lastRefusal;
            const auto stored = road.storedName (b);
            if (expected.isNotEmpty())
                EXPECT_EQ (stored, expected);
            else
                EXPECT_FALSE (NameText::isBlank (stored)) << stored;
            if (expected.isEmpty() && tool == "create_vca_group")
                EXPECT_TRUE (b.h.lastResultText.contains ("the name given shows nothing, so the group is named \"" + stored + "\""))
                    << b.h.lastResultText;
            if (c.oneNameWithFx)
                EXPECT_TRUE (b.h.lastResultText.contains ("so this one is named \"" + expected + "\"")) << b.h.lastResultText;

            for (const auto& bus : project.getBuses())
                EXPECT_FALSE (NameText::readsAs (bus->getName(), "Master")) << bus->getName();
            ASSERT_TRUE (b.h.executor.undo());
            EXPECT_EQ (b.h.tree(), before);
        }
    }
}

TEST (NameTable, BusRefusalsSayWhy)
{
    NamingBench b;
    struct Case { const char* args; const char* why; };
    for (const auto& c : { Case { R"({"name":"Mas\u0007ter"})", "\"Master\" names the master bus; no bus was created" },
                           Case { R"({"name":"F\u0007X"})", "" },
                           Case { R"({"name":"fx\t"})", "A bus named \"FX\" exists already (bus names are matched ignoring case); no bus was created" },
                           Case { R"({"name":"\u0007"})", "A bus needs a name that is not blank; no bus was created" } })
    {
        SCOPED_TRACE (c.args);
        if (juce::String (c.why).isEmpty())
        {
            ASSERT_TRUE (b.h.execute ("create_bus", c.args));
            EXPECT_NE (b.h.project->getBusByName ("FX"), nullptr);
            continue;
        }
        EXPECT_EQ (b.h.create ("create_bus", c.args), nullptr);
        EXPECT_EQ (b.h.lastRefusal, c.why);
    }

    // Routing by the master's name reaches the master bus, never a bus of that name; a send
    // to it is refused (it would never be heard).
    ASSERT_TRUE (b.h.execute ("route_tracks_to_bus", R"({"track_names":["Drums"],"bus_name":"Master"})"));
    EXPECT_TRUE (b.h.track ("Drums").getRouting().getOutputBusId().isNull());
    EXPECT_EQ (b.h.create ("add_send", R"({"track_names":["Drums"],"bus_name":"Master"})"), nullptr);
    EXPECT_FALSE (b.h.project->getBuses().empty());
    for (const auto& bus : b.h.project->getBuses())
        EXPECT_FALSE (bus->getName().equalsIgnoreCase ("master"));
}

TEST (NameTable, FoldersAndGroupsMadeTwiceAreNumberedAndEachIsReachedByItsName)
{
    NamingBench b;
    auto& h = b.h;
    ASSERT_TRUE (h.execute ("create_folder_track", R"({"name":"Drums"})"));
    EXPECT_EQ (h.lastResultText, "Created the folder track \"Drums 2\".\nFolder track: a track is already named \"Drums\", so this one is named \"Drums 2\".");
    // A blank name is not the name asked for: the answer says what the folder is named instead.
    ASSERT_TRUE (h.execute ("create_folder_track", R"({"name":" \t "})"));
    EXPECT_TRUE (h.lastResultText.endsWith ("Folder track: the name given is blank, so it is named \"" + h.project->getTracks().back()->getName() + "\"."))
        << h.lastResultText;
    ASSERT_TRUE (h.executor.undo());
    ASSERT_TRUE (h.execute ("create_folder_track", R"({"name":"drums"})"));
    EXPECT_EQ (h.project->getTracks().back()->getName(), "drums 3");
    int drums = 0;
    for (const auto& track : h.project->getTracks())
        drums += track->getName().equalsIgnoreCase ("drums") ? 1 : 0;
    EXPECT_EQ (drums, 1);

    ASSERT_TRUE (h.execute ("create_vca_group", R"({"name":"VCA","track_names":["Bass"]})"));
    ASSERT_TRUE (h.execute ("create_vca_group", R"({"name":"vca","track_names":["Keys"]})"));
    EXPECT_EQ (h.lastResultText, "Created the VCA group \"vca 2\" linking \"Keys\" (a VCA group is already named \"VCA\", so this one is named \"vca 2\").");
    ASSERT_TRUE (h.execute ("set_vca_fader", R"({"group_name":"vca 2","value_db":-6})"));
    EXPECT_FLOAT_EQ (h.project->getVCAGroupByName ("vca 2")->getFaderDb(), -6.0f);
    EXPECT_NE (h.project->getVCAGroupByName ("VCA")->getFaderDb(), -6.0f);

    // A duplicate's name is free as well, however often it is made.
    ASSERT_TRUE (h.execute ("duplicate_track", R"({"track_name":"Keys"})"));
    ASSERT_TRUE (h.execute ("duplicate_track", R"({"track_name":"Keys"})"));
    EXPECT_NE (h.project->getTrackByName ("Keys Copy 2"), nullptr);

    // A marker name longer than any name is cut, not saved whole.
    const auto huge = juce::String::repeatedString ("m", 300000);
    ASSERT_TRUE (h.execute ("add_marker", R"({"position_beats":48,"name":")" + huge + R"("})"));
    EXPECT_EQ (b.markerNameAt (48.0).length(), 1024);
}

TEST (NameTable, ANameIsFoundInEitherSpellingOfAnAccentedLetter)
{
    ToolHarness h;
    const auto decomposed = juce::String ("Cafe") + juce::String::charToString (0x301) + " Noir";
    const auto precomposed = juce::String::fromUTF8 ("Caf\xc3\xa9 Noir");
    h.track ("Keys").setName (decomposed);

    ASSERT_TRUE (h.execute ("set_volume", R"({"track_names":[")" + precomposed + R"("],"volume_db":-9})"));
    EXPECT_FLOAT_EQ (h.track (precomposed).getVolumeDb(), -9.0f);
    EXPECT_EQ (h.project->getTrackByName (decomposed), h.project->getTrackByName (precomposed));

    // And the other spelling is the same name to the uniqueness rule.
    ASSERT_TRUE (h.execute ("create_tracks", R"({"count":1,"track_type":"midi","names":["cafe\u0301 noir"]})"));
    EXPECT_EQ (h.project->getTracks().back()->getName(), juce::String::fromUTF8 ("caf\xc3\xa9 noir 2"));
}

// The session builder names its tracks and buses by the same rule, keeps the bounds of the
// tools it stands for, says the tempo it set, and inserts only plug-ins it found.
TEST (NameTable, ASessionBuiltTwiceIsNumberedAndKeepsTheToolsBounds)
{
    plugins::PluginManager manager;
    AudioEngine audio { std::make_unique<FakeMidiBackend> (std::make_shared<FakePorts>()) };
    ToolHarness h (ai::ToolServices { &audio });
    h.pluginManager = &manager;

    const juce::String plan = R"({"genre":"pop","tempo":999,"instruments":[{"name":"Bass","role":"bass"},{"name":"Lead","role":"lead"}],)"
                              R"("busStructure":[{"name":"Drum Bus","type":"submix","receivesFrom":["bass"]},)"
                              R"({"name":"Delay","type":"aux","fxDescription":["delay"]}]})";
    ASSERT_TRUE (h.execute ("create_session_from_prompt", plan)) << h.lastRefusal;
    EXPECT_TRUE (h.lastResultText.contains ("Tempo: 999.0 BPM")) << h.lastResultText;
    EXPECT_DOUBLE_EQ (h.project->getTempoMap().getTempo(), 999.0);
    ASSERT_TRUE (h.execute ("create_session_from_prompt", plan)) << h.lastRefusal;

    juce::StringArray tracks, buses;
    for (const auto& t : h.project->getTracks())
        tracks.add (t->getName());
    for (const auto& bus : h.project->getBuses())
        buses.add (bus->getName());
    EXPECT_EQ (tracks.joinIntoString ("|"), "Drums|Bass|Keys|Vocals|Synths|Pad|Bass 2|Lead|Bass 3|Lead 2");
    EXPECT_EQ (buses.joinIntoString ("|"), "Reverb|Drum Bus|Delay|Drum Bus 2|Delay 2");
    EXPECT_TRUE (h.lastResultText.contains ("  - \"Bass 3\" (role: bass)")) << h.lastResultText;
    EXPECT_TRUE (h.lastResultText.contains ("a bus is already named \"Drum Bus\", so this one is named \"Drum Bus 2\"")) << h.lastResultText;
    // The second session's bass goes to its own Drum Bus.
    EXPECT_EQ (h.track ("Bass 3").getRouting().getOutputBusId(), h.project->getBusByName ("Drum Bus 2")->getId());

    // The stock delay is found; no note is stored as a plug-in.
    for (const auto* name : { "Delay", "Delay 2" })
    {
        const auto& chain = h.project->getBusByName (name)->getPlugins();
        ASSERT_EQ (chain.size(), 1u) << name;
        EXPECT_EQ (chain.front()->getPluginName(), "Kavro Delay");
        EXPECT_TRUE (manager.findPluginForState (*chain.front()).has_value());
    }

    const auto before = h.tree();
    struct Refused { const char* args; const char* why; };
    for (const auto& c : { Refused { R"({"genre":"pop","tempo":0.001,"instruments":[{"name":"Bass","role":"bass"}]})", "tempo" },
                           Refused { R"({"genre":"pop","tempo":5,"instruments":[{"name":"Bass","role":"bass"}]})", "tempo" },
                           Refused { R"({"genre":"pop","tempo":1000,"instruments":[{"name":"Bass","role":"bass"}]})", "tempo" },
                           Refused { R"({"genre":"pop","timeSignatureNum":0,"timeSignatureDen":3,"instruments":[{"name":"Bass","role":"bass"}]})", "timeSignature" },
                           Refused { R"({"genre":"pop","timeSignature":{"num":0,"denom":3},"instruments":[{"name":"Bass","role":"bass"}]})", "timeSignature.num is from 1 to 32 (got 0)" },
                           Refused { R"({"genre":"pop","timeSignature":{"num":6,"denom":3},"instruments":[{"name":"Bass","role":"bass"}]})", "timeSignature.denom is one of 1, 2, 4, 8, 16, 32 (got 3)" },
                           Refused { R"({"genre":"pop","timeSignature":{"num":6,"denum":8},"instruments":[{"name":"Bass","role":"bass"}]})", "\"denum\" is no argument of timeSignature; the nearest is \"denom\"" },
                           Refused { R"({"genre":"pop","time_signature_den":3,"instruments":[{"name":"Bass","role":"bass"}]})", "time signature 4/3" },
                           Refused { R"({"genre":"pop","time_signature":{"num":33,"denom":4},"instruments":[{"name":"Bass","role":"bass"}]})", "time signature 33/4" },
                           Refused { R"({"genre":"pop","timeSignature":"6/0","instruments":[{"name":"Bass","role":"bass"}]})", "time signature 6/0" },
                           Refused { R"({"genre":"pop","timeSignature":"six eight","instruments":[{"name":"Bass","role":"bass"}]})", "timeSignature is a time signature such as \"6/8\"" },
                           Refused { R"({"genre":"pop","timeSig":"6/8","instruments":[{"name":"Bass","role":"bass"}]})", "\"timeSig\" is no argument of create_session_from_prompt" },
                           // A bus entry is read as the schema says: a member it does not know, or a text in
                           // place of an entry, is refused (a typo made a bus, and a text was dropped unsaid).
                           Refused { R"({"genre":"pop","instruments":[{"name":"Bass","role":"bass"}],"busStructure":[{"name":"Verb2","typo":1}]})", "typo" },
                           Refused { R"({"genre":"pop","instruments":[{"name":"Bass","role":"bass"}],"busStructure":["Verb2"]})", "busStructure" },
                           Refused { R"({"genre":"pop","instruments":[{"name":"Bass","role":"bass"}],"vocalTracks":[{"type":"lead"}]})", "name" } })
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (h.create ("create_session_from_prompt", c.args), nullptr);
        EXPECT_TRUE (h.lastRefusal.contains (c.why)) << h.lastRefusal;
    }
    EXPECT_EQ (h.tree(), before);

    ASSERT_TRUE (h.execute ("create_session_from_prompt", R"({"genre":"pop","tempo":20,"time_signature":{"num":7,"denom":8},"instruments":[{"name":"Keys","role":"chords"}]})"));
    EXPECT_TRUE (h.lastResultText.contains ("Tempo: 20.0 BPM")) << h.lastResultText;
    EXPECT_EQ (h.project->getTempoMap().getTimeSignature(), std::make_pair (7, 8));

    // The key asked for is the project's, and the answer says it; its undo puts the key back.
    h.project->setMusicalKey ("A", "minor");
    ASSERT_TRUE (h.execute ("create_session_from_prompt", R"({"genre":"pop","key":"D","scale":"major","instruments":[{"name":"Organ","role":"chords"}]})"));
    EXPECT_TRUE (h.lastResultText.contains ("Key: D major")) << h.lastResultText;
    EXPECT_EQ (h.project->getKeyRoot() + " " + h.project->getKeyScale(), "D major");
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.project->getKeyRoot() + " " + h.project->getKeyScale(), "A minor");
    // No key asked for: the project's stays, and the answer names none.
    ASSERT_TRUE (h.execute ("create_session_from_prompt", R"({"genre":"pop","instruments":[{"name":"Organ","role":"chords"}]})"));
    EXPECT_FALSE (h.lastResultText.contains ("Key:")) << h.lastResultText;
    EXPECT_EQ (h.project->getKeyRoot() + " " + h.project->getKeyScale(), "A minor");

    // A time signature written as text is read, never left at 4/4 under a success.
    ASSERT_TRUE (h.execute ("create_session_from_prompt", R"({"genre":"pop","timeSignature":"6/8","instruments":[{"name":"Pad","role":"pad"}]})"));
    EXPECT_EQ (h.project->getTempoMap().getTimeSignature(), std::make_pair (6, 8));
}
} // namespace kavrodaw::test
