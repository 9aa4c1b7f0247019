#include "ChatTestSupport.h"

#include "ai/chat/BuiltInCommands.h"
#include "ai/chat/SamplePatternCommand.h"
#include "app/AppSettings.h"
#include "model/Bus.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "app/NameText.h"
#include "support/NameRoads.h"
#include "support/UnloadablePlugin.h"

namespace kavrodaw::test
{
namespace
{
using CommandTest = ChatTest;

juce::var sampleMapping (const juce::String& id, const juce::String& role, const juce::File& file, const juce::String& genre = {})
{
    return juce::JSON::parse ("{\"id\":\"" + id + "\",\"sample_name\":\"" + role + " one\",\"sample_path\":"
                              + juce::JSON::toString (file.getFullPathName()) + ",\"roles\":[\"" + role + "\"],\"genres\":[\"" + genre + "\"]}");
}

/** The hits of each bar of a track's clips (bars of 4 beats). */
std::vector<int> hitsPerBar (const model::Track& track, int bars)
{
    std::vector<int> hits ((size_t) bars, 0);
    for (const auto& clip : track.getClips())
        ++hits[(size_t) juce::jlimit (0, bars - 1, (int) std::floor (clip->getRange().startBeat / 4.0))];
    return hits;
}

TEST_F (CommandTest, ADrumLoopUsingSamplesBuildsOneAudioTrackPerRole)
{
    // Without an engine no sample can be cached, so nothing is built.
    AppSettings::setGlobalSampleMappings ({ sampleMapping ("k", "kick", info.audioFile), sampleMapping ("s", "snare", info.audioFile),
                                            sampleMapping ("h", "hats", info.audioFile) });
    const int before = trackCount();
    auto answer = run ("create a drum loop using samples");
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "No usable sample mappings found for kick/snare/hats. Add mappings in Sample pool with roles.");
    EXPECT_EQ (trackCount(), before);

    useEngine();
    answer = run ("create a drum loop using samples");
    EXPECT_TRUE (answer.success) << answer.message;
    EXPECT_TRUE (answer.message.startsWith ("Generated 8-bar sample drum loop: created 3 track(s), added ")) << answer.message;
    EXPECT_TRUE (answer.message.endsWith ("Suggested BPM: choose based on desired substyle."));
    ASSERT_EQ (trackCount(), before + 3);
    for (const auto* name : { "Kick", "Snare", "Hats" })
    {
        const auto* track = project->getTrackByName (name);
        ASSERT_NE (track, nullptr) << name;
        EXPECT_TRUE (track->isAudioTrack());
        for (const auto& clip : track->getClips())
        {
            EXPECT_LT (clip->getRange().startBeat, 32.0);
            EXPECT_EQ (clip->getAudioData()->sourceFilePath, info.audioFile.getFullPathName());
        }
    }

    // A second request reuses the tracks.
    answer = run ("create a drum loop using samples with 2 bars");
    EXPECT_TRUE (answer.message.startsWith ("Generated 2-bar sample drum loop: created 0 track(s)")) << answer.message;

    // Bar counts: 0 gives 1, 200 gives 64.
    for (const auto& [text, bars] : std::vector<std::pair<const char*, const char*>> {
             { "make a kick pattern using samples 0 bars", "1" }, { "make a kick pattern using samples 200 bars", "64" },
             { "make a kick pattern using samples 4bars", "8" } })
        EXPECT_TRUE (run (text).message.startsWith (juce::String ("Generated ") + bars + "-bar kick audio pattern using sample 'kick one'"))
            << text;
    EXPECT_NE (project->getTrackByName ("Kicks"), nullptr);

    // A deleted file: the single-role form names it; with no pattern word the request is not a sample command.
    AppSettings::setGlobalSampleMappings ({ sampleMapping ("k", "kick", info.audioFile.getSiblingFile ("gone.wav")) });
    EXPECT_EQ (run ("kick pattern using samples").message,
               "Mapped sample file is missing for role 'kick': " + info.audioFile.getSiblingFile ("gone.wav").getFullPathName());
}

// A sample pattern is one undo step: undo takes away the tracks it made and every clip it
// placed, and leaves the edit before it.
TEST_F (CommandTest, ASamplePatternIsOneUndoStep)
{
    AppSettings::setGlobalSampleMappings ({ sampleMapping ("k", "kick", info.audioFile), sampleMapping ("s", "snare", info.audioFile),
                                            sampleMapping ("h", "hats", info.audioFile) });
    useEngine();
    struct Case
    {
        const char* request;
        std::vector<const char*> tracks;
    };
    for (const auto& c : { Case { "make a kick pattern using samples", { "Kicks" } },
                           Case { "create a drum loop using samples with 2 bars", { "Kick", "Snare", "Hats" } } })
    {
        SCOPED_TRACE (c.request);
        ASSERT_TRUE (run ("set key to d minor").success);
        const auto before = project->toValueTree().getChildWithName ("Tracks").toXmlString();
        const auto steps = executor.getUndoManager().getUndoDescriptions().size();

        const auto answer = run (c.request);
        ASSERT_TRUE (answer.success) << answer.message;
        int clips = 0;
        for (const auto* name : c.tracks)
        {
            const auto* track = project->getTrackByName (name);
            ASSERT_NE (track, nullptr) << name;
            clips += track->getNumClips();
        }
        EXPECT_GT (clips, (int) c.tracks.size());
        EXPECT_EQ (executor.getUndoManager().getUndoDescriptions().size(), steps + 1);

        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (project->toValueTree().getChildWithName ("Tracks").toXmlString(), before);
        EXPECT_EQ (project->getKeyRoot() + " " + project->getKeyScale(), "D minor") << "the edit before stays";

        ASSERT_TRUE (executor.redo());
        int again = 0;
        for (const auto* name : c.tracks)
            if (const auto* track = project->getTrackByName (name))
                again += track->getNumClips();
        EXPECT_EQ (again, clips);
        ASSERT_TRUE (executor.undo());
        ASSERT_TRUE (executor.undo());
    }
}

TEST_F (CommandTest, RoleHitPatternsFollowTheStyle)
{
    model::Track* track = nullptr;
    auto fresh = [&] { track = project->addTrack ("Hats", model::TrackType::audio); };
    for (int round = 0; round < 2; ++round)
    {
        fresh();
        EXPECT_EQ (ai::placeRolePattern (*track, "hats", "trap", "hat", "/x/hat.wav", 8, 0.0), 8 + 12 + 8 + 18 + 8 + 12 + 8 + 18);
        EXPECT_EQ (hitsPerBar (*track, 8), (std::vector<int> { 8, 12, 8, 18, 8, 12, 8, 18 }));
    }

    // Kick, house, one bar: 0 1 2 3 and maybe 0.75; each clip reaches the next hit, or the sample's length.
    for (const double length : { 0.0, 0.25 })
    {
        fresh();
        const int n = ai::placeRolePattern (*track, "kick", "house", "k", "/x/k.wav", 1, length);
        ASSERT_TRUE (n == 4 || n == 5);
        for (const auto& clip : track->getClips())
        {
            const auto range = clip->getRange();
            const double expected = length > 0 ? 0.25 : range.startBeat == 0.75 ? 0.25 : (n == 5 && range.startBeat == 0.0) ? 0.75 : 1.0;
            EXPECT_DOUBLE_EQ (range.endBeat - range.startBeat, expected) << range.startBeat;
        }
    }

    fresh();
    EXPECT_EQ (ai::placeRolePattern (*track, "rim", "", "r", "/x/r.wav", 3, 0.0), 6);
    fresh();
    EXPECT_EQ (ai::placeRolePattern (*track, "snare", "house", "s", "/x/s.wav", 1, 0.0), 2); // one bar: no fill
    EXPECT_EQ (ai::placeRolePattern (*track, "kick", "house", "k", "/x/k.wav", 0, 0.0), 0);
}

TEST_F (CommandTest, ProjectCommandsAnswerWithTheirTexts)
{
    struct Row { const char* text; const char* answer; };
    for (const auto& row : { Row { "set key to f# minor", "Set project key to F# minor." }, Row { "set key to c major", "Set project key to C major." },
                             Row { "set key to a", "Set project key to A minor." } })
        EXPECT_EQ (run (row.text).message, juce::String (row.answer));
    // Each key is one undo step: undo walks back through them to the key before.
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (project->getKeyRoot() + " " + project->getKeyScale(), "C major");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (project->getKeyRoot(), "F#");
    ASSERT_TRUE (executor.redo());
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (project->getKeyRoot() + " " + project->getKeyScale(), "A minor");

    // A root or a scale the project cannot hold is refused, and the key stays.
    const Row refused[] = {
        { "set key to h major", "\"h\" is no key root; say one of C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#, Ab, A, A#, Bb, B." },
        { "set key to lead", "\"lead\" is no key root; say one of C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#, Ab, A, A#, Bb, B." },
        { "set key to f# dorian", "The project key's scale is major, minor or pentatonic." },
    };
    for (const auto& row : refused)
    {
        const auto answer = run (row.text);
        EXPECT_FALSE (answer.success) << row.text;
        EXPECT_EQ (answer.message, juce::String (row.answer));
    }
    EXPECT_EQ (project->getKeyRoot() + " " + project->getKeyScale(), "A minor");

    EXPECT_EQ (run ("set nothing midi from c to d").message, "Set MIDI key failed. Check track/key names.");
    EXPECT_EQ (run ("add plugin reverb to drums").message, "Plugin manager is unavailable.");

    useEngine();
    EXPECT_EQ (run ("add plugin reverb to nowhere").message, "Track not found: nowhere");
    EXPECT_EQ (run ("add plugin frobnicator to drums").message,
               "Plugin not found in scanned list: frobnicator. Run plugin scan/library first.");
    // An instrument onto an audio track goes into the insert chain.
    auto& drums = *project->getTrack (info.drumsTrack);
    const int inserts = drums.getNumPlugins();
    const int free = drums.getInsertChain().freeSlot();
    // A part of several plug-ins' names takes none of them, and the answer names them.
    for (const auto* name : { "Opto Comp", "Comp Bus" })
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = "Other Maker";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = juce::String ("/plugins/") + name + ".vst3";
        d.uniqueId = juce::String (name).hashCode();
        plugins->addPluginToKnownList (d);
    }
    const auto before = drums.getInsertChain().describeTakenSlots();
    const auto several = run ("add plugin comp to drums");
    EXPECT_FALSE (several.success);
    EXPECT_TRUE (several.message.startsWith ("Not added: ")) << several.message;
    for (const auto* name : { "\"Kavro Compressor\"", "\"Opto Comp\"", "\"Comp Bus\"" })
        EXPECT_TRUE (several.message.contains (name)) << several.message;
    EXPECT_TRUE (several.message.endsWith (" Choose one in the mixer's plug-in browser.")) << several.message;
    EXPECT_EQ (drums.getInsertChain().describeTakenSlots(), before);
    EXPECT_EQ (run ("add plugin zovad to drums").message, "Added 'ZOVad' to Drums as effect in slot " + juce::String (free) + ".");
    EXPECT_EQ (drums.getNumPlugins(), inserts + 1);
    EXPECT_EQ (drums.getInsertChain().atSlot (free)->getPluginName(), "ZOVad");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (drums.getNumPlugins(), inserts);

    // A plug-in on the blacklist never loads: the chat says so, with the list's reason, and adds nothing.
    juce::PluginDescription shiny;
    shiny.name = "Shiny Reverb";
    shiny.manufacturerName = "Maker C";
    shiny.pluginFormatName = "VST3";
    shiny.fileOrIdentifier = "/plugins/C/Shiny Reverb.vst3";
    plugins->addPluginToKnownList (shiny);
    plugins->blacklistPlugin (shiny.fileOrIdentifier, "Multiple load failures (3): no factory");
    const auto keptOut = run ("add plugin shiny reverb to drums");
    EXPECT_FALSE (keptOut.success);
    EXPECT_EQ (keptOut.message, "Not added: \"Shiny Reverb\" is on the plug-in blacklist (Multiple load failures (3): no factory), so it is "
                                "kept out: it would not load. Allow it again in the plug-in manager to use it.");
    EXPECT_EQ (drums.getNumPlugins(), inserts);

    // "all tracks" is every track, in one undo step, and the answer names the tracks acted on.
    juce::StringArray names;
    for (const auto& t : project->getTracks())
        names.add (t->getName());
    const auto everywhere = run ("add plugin zovad to all tracks");
    EXPECT_TRUE (everywhere.success);
    EXPECT_EQ (everywhere.message, "Added 'ZOVad' to " + names.joinIntoString (", ") + ".");
    EXPECT_EQ (drums.getNumPlugins(), inserts + 1);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (drums.getNumPlugins(), inserts);

    EXPECT_EQ (run ("delete all tracks").message, "Deleted all tracks.");
    EXPECT_EQ (trackCount(), 0);
    const auto again = run ("remove all tracks");
    EXPECT_FALSE (again.success);
    EXPECT_EQ (again.message, "There are no tracks to delete.");
}

// The chat's "add plugin" answered "Added ..." for a catalogued plug-in that cannot be made
// (an LV2 URI no bundle provides): the song got an insert that plays nothing and an undo
// step. It is refused as the agents' add_plugin refuses it, naming the plug-in, the targets
// and why, on each of its roads, and the song and its history stay as they were.
TEST_F (CommandTest, APluginThatCannotBeMadeIsRefusedOnEveryRoadAndLeavesNoStep)
{
    useEngine();
    plugins->addPluginToKnownList (unloadableEcho());

    undoManager.clearUndoHistory();
    const auto before = project->toValueTree().toXmlString();
    const juce::String everyTrack = "track \"Drums\", the track \"Bass\", the track \"Keys\", the track \"Vocals\", "
                                    "the track \"Synths\", the track \"Pad\"";
    for (const auto& [request, target] : { std::pair<const char*, juce::String> { "add plugin broken echo to drums", "track \"Drums\"" },
                                           { "add plugin Broken Echo to all tracks", everyTrack },
                                           { "add plugin broken echo to master", "master bus" } })
    {
        SCOPED_TRACE (request);
        const auto answer = run (request);
        EXPECT_FALSE (answer.success);
        EXPECT_TRUE (answer.message.startsWith ("Nothing added: \"Broken Echo\" by Nobody could not be loaded for the " + target + ": "))
            << answer.message;
        EXPECT_TRUE (answer.message.endsWith (". The song is unchanged.")) << answer.message;
        EXPECT_EQ (project->toValueTree().toXmlString(), before);
        EXPECT_FALSE (undoManager.canUndo());
    }

    // A plug-in that loads is added as ever.
    EXPECT_TRUE (run ("add plugin kavro delay to drums").message.startsWith ("Added 'Kavro Delay' to Drums as effect in slot "));
}

// Solo and mute for every track are the chat's own commands, never the model's: "unsolo all"
// clears every solo and says how many, "solo all" solos every track, and each answer names
// the tracks as they are called, not as typed.
TEST_F (CommandTest, SoloAndMuteForEveryTrackAreAnsweredHereNamingTheTracks)
{
    const auto listed = [this] (bool soloed)
    {
        juce::StringArray names;
        for (const auto& t : project->getTracks())
            if (soloed ? t->isSoloed() : t->isMuted())
                names.add (t->getName());
        return names.joinIntoString (",");
    };

    struct Row
    {
        const char* request;
        bool succeeds;
        const char* answer;
        const char* soloed;
        const char* muted;
    };
    const Row rows[] = {
        { "solo all", true, "Soloed all 6 tracks.", "Drums,Bass,Keys,Vocals,Synths,Pad", "" },
        { "unsolo all", true, "Unsoloed 6 tracks: Drums, Bass, Keys, Vocals, Synths, Pad.", "", "" },
        { "unsolo all", false, "No track is soloed; nothing was changed.", "", "" },
        { "solo BASS", true, "Soloed Bass.", "Bass", "" },
        { "Unsolo everything", true, "Unsoloed 1 track: Bass.", "", "" },
        { "solo the keys track", true, "Soloed Keys.", "Keys", "" },
        { "unsolo the drums", false, "No solo was changed: Drums is not soloed.", "Keys", "" },
        { "unsolo cowbell", false, "No track name holds \"cowbell\"; no solo was changed.", "Keys", "" },
        { "unsolo KEYS", true, "Unsoloed 1 track: Keys.", "", "" },
        { "mute all", true, "Muted all 6 tracks.", "", "Drums,Bass,Keys,Vocals,Synths,Pad" },
        { "unmute all", true, "Unmuted all 6 tracks.", "", "" },
        // Every track is unmuted already: nothing changes, and the answer says so.
        { "unmute all tracks", true, "Nothing was changed: the project already was as \"Unmute all tracks\" asks; no undo step was recorded.", "", "" },
    };

    project->getTrack (info.bassTrack)->setSoloed (true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request);
        const auto soloedBefore = listed (true);
        const auto answer = run (row.request);
        EXPECT_EQ (answer.success, row.succeeds);
        EXPECT_EQ (answer.message, juce::String (row.answer));
        EXPECT_EQ (listed (true), juce::String (row.soloed));
        EXPECT_EQ (listed (false), juce::String (row.muted));
        if (row.succeeds && juce::String (row.request).startsWithIgnoreCase ("unsolo"))
        {
            // One undo gives every track its solo back; a redo takes them away again.
            ASSERT_TRUE (executor.undo());
            EXPECT_EQ (listed (true), soloedBefore);
            ASSERT_TRUE (executor.redo());
            EXPECT_EQ (listed (true), juce::String (row.soloed));
        }
    }
    EXPECT_TRUE (chatRequests().empty()) << "no request went to the language model";
}

// The chat's words for every track are a track's name where a track is called so, as an
// agent's are: "mute all" beside a track called "All" muted every track, and "delete all
// tracks" beside a track called "All Tracks" deleted every track.
TEST_F (CommandTest, WordsForEveryTrackThatATrackIsCalledReachOnlyThatTrack)
{
    project->addTrack ("All", model::TrackType::midi);
    project->addTrack ("Everything", model::TrackType::midi);
    const auto muted = [this]
    {
        juce::StringArray names;
        for (const auto& t : project->getTracks())
            if (t->isMuted())
                names.add (t->getName());
        return names.joinIntoString (",");
    };
    struct Row
    {
        const char* request;
        const char* answer;
        const char* muted;
    };
    const Row rows[] = {
        { "mute all", "Muted the track \"All\", which is called so; \"mute every track\" is every track.", "All" },
        { "please unmute ALL", "Unmuted the track \"All\", which is called so; \"unmute every track\" is every track.", "" },
        { "mute everything", "Muted the track \"Everything\", which is called so; \"mute every track\" is every track.", "Everything" },
        { "mute every track", "Muted all 8 tracks.", "Drums,Bass,Keys,Vocals,Synths,Pad,All,Everything" },
        { "unmute all tracks", "Unmuted all 8 tracks.", "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request);
        const auto answer = run (row.request);
        EXPECT_TRUE (answer.success);
        EXPECT_EQ (answer.message, juce::String (row.answer));
        EXPECT_EQ (muted(), juce::String (row.muted));
        // One undo takes back what the request changed, and only that.
        const auto after = muted();
        ASSERT_TRUE (executor.undo());
        ASSERT_TRUE (executor.redo());
        EXPECT_EQ (muted(), after);
    }

    // "unsolo" alone is every track, beside a track called "All" too (it was read as that name,
    // and the other solos stayed).
    project->getTrack (info.bassTrack)->setSoloed (true);
    const auto unsoloed = run ("unsolo");
    EXPECT_TRUE (unsoloed.success);
    EXPECT_EQ (unsoloed.message, juce::String ("Unsoloed 1 track: Bass."));
    EXPECT_FALSE (project->getTrack (info.bassTrack)->isSoloed());

    // A delete of every track beside a track called by those words deletes nothing, and says why.
    project->addTrack ("All Tracks", model::TrackType::audio);
    const int before = trackCount();
    const auto answer = run ("delete all tracks");
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "A track is called \"All Tracks\", so \"delete all tracks\" may mean that track or every track: nothing was "
                               "deleted. Name the track to delete it alone, or rename it first to delete every track.");
    EXPECT_EQ (trackCount(), before);
    EXPECT_TRUE (chatRequests().empty()) << "no request went to the language model";
}

TEST_F (CommandTest, MixerCommandsMakeOneUndoStepEach)
{
    auto answer = run ("create aux bus fx and add send from drums to fx at -6 db");
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (answer.message, "Created aux bus 'fx' and added a send from 'Drums' to 'fx' (-6.0 dB).");
    EXPECT_EQ (executor.getUndoDescription(), "Create bus with send");

    answer = run ("add send from drums to fx at -6 db");
    EXPECT_EQ (answer.message, "Added send from 'Drums' to 'fx' (-6.0 dB).");
    EXPECT_EQ (run ("add send from keys to FX at minus six").message, "Added send from 'Keys' to 'fx' (0.0 dB).");
    EXPECT_EQ (run ("add send from keys to nowhere").message,
               "Could not add a send from 'keys' to 'nowhere': No bus named \"nowhere\"; the buses are \"Reverb\", \"fx\"; nothing was changed.");
    EXPECT_EQ (run ("create bus grp").message, "Created submix bus 'grp'.");
    // A second bus no name could tell apart is not made, and the answer says why.
    EXPECT_EQ (run ("create bus GRP").message, "A bus named \"grp\" exists already (bus names are matched ignoring case); no bus was created.");

    // The bus is made; the send is not, and the answer says why.
    answer = run ("create bus late and add send from nobody to late");
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Created submix bus 'late', but could not add a send from 'nobody' to 'late' (0.0 dB): "
                               "No track named \"nobody\"; the tracks are " + ai::quotedNames (ai::trackNamesOf (*project)) + "; nothing was changed.");
    EXPECT_NE (project->getBusByName ("late"), nullptr);
}

// The chat's "create bus" holds the name to the rule as an agent's create_bus does: what the
// name shows is stored and answered, one name with a bus there is refused, a name that shows
// nothing makes no bus, and none reads as the master bus.
TEST_F (CommandTest, ABusNamedInTheChatIsTheNameItShows)
{
    project->addBus ("FX", model::BusType::auxSend);
    for (const auto& c : nameRoadCases())
    {
        SCOPED_TRACE (c.label);
        const auto before = project->getBuses().size();
        const auto answer = run ("create bus " + c.sent);
        const auto expected = c.oneNameWithFx ? juce::String() : storedForNumberingRoad (c, true);
        if (expected.isEmpty())
        {
            EXPECT_EQ (project->getBuses().size(), before) << answer.message;
            continue;
        }
        EXPECT_TRUE (answer.success) << answer.message;
        EXPECT_EQ (answer.message, "Created submix bus '" + expected + "'.");
        ASSERT_EQ (project->getBuses().size(), before + 1);
        EXPECT_EQ (project->getBuses().back()->getName(), expected);
    }
    for (const auto& bus : project->getBuses())
        EXPECT_FALSE (NameText::readsAs (bus->getName(), "Master")) << bus->getName();
}

// One request that makes a bus and a send is one undo step; the bus keeps the case it was
// typed in, and the answer names the track as it is called.
TEST_F (CommandTest, ABusWithItsSendIsOneUndoStepAndKeepsItsCase)
{
    auto& keys = *project->getTrack (info.keysTrack);
    const auto sendsTo = [] (const model::Track& track, const model::Bus* bus)
    {
        for (const auto& send : track.getRouting().getAllSends())
            if (bus != nullptr && send.destinationBusId == bus->getId())
                return true;
        return false;
    };
    const int buses = project->getNumBuses();

    const auto answer = run ("Create Bus Verb and add send from KEYS to Verb AT -3 dB");
    EXPECT_TRUE (answer.success) << answer.message;
    EXPECT_EQ (answer.message, "Created submix bus 'Verb' and added a send from 'Keys' to 'Verb' (-3.0 dB).");
    const auto* verb = project->getBusByName ("Verb");
    ASSERT_NE (verb, nullptr);
    EXPECT_EQ (verb->getName(), "Verb");
    EXPECT_TRUE (sendsTo (keys, verb));

    // One Ctrl+Z takes both away; one redo brings both back.
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (project->getNumBuses(), buses);
    EXPECT_EQ (project->getBusByName ("Verb"), nullptr);
    EXPECT_TRUE (keys.getRouting().getAllSends().empty() || ! sendsTo (keys, verb));
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (project->getNumBuses(), buses + 1);
    EXPECT_TRUE (sendsTo (keys, project->getBusByName ("Verb")));

    // A track made with its pattern in one request: one step, and the name as typed.
    const int tracks = trackCount();
    const auto made = run ("create a midi track called Bass Line and generate a 4 bar bass pattern on it");
    EXPECT_EQ (made.message, "Created MIDI track 'Bass Line' and generated a 4-bar minor bass pattern on it.");
    const auto* line = project->getTrackByName ("Bass Line");
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->getName(), "Bass Line");
    EXPECT_EQ (line->getNumClips(), 1);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackCount(), tracks);
    EXPECT_EQ (project->getNumBuses(), buses + 1) << "the bus request is a step of its own";
}

// What the chat's wordings say is what they do: every track deleted whatever the tracks are
// called, "it" after "create … called X" is X (a track or the bus just made), and a bus that
// is not there is named. Each request is one undo step that takes all it did away.
TEST_F (CommandTest, ChatWordingsMakeNameAndSendWhatTheySay)
{
    useEngine();
    const auto state = [this]
    {
        juce::StringArray lines;
        for (const auto& t : project->getTracks())
        {
            juce::String line = t->getName() + " clips=" + juce::String (t->getNumClips()) + " sends="
                                + juce::String ((int) t->getRouting().getAllSends().size());
            if (const auto* instrument = t->getInstrumentPlugin())
                line << " instrument=" << instrument->getPluginName();
            lines.add (line);
        }
        for (const auto& b : project->getBuses())
            lines.add ("bus " + b->getName());
        return lines.joinIntoString ("\n");
    };
    const auto sendsTo = [this] (const char* trackName, const char* busName)
    {
        const auto* track = project->getTrackByName (trackName);
        const auto* bus = project->getBusByName (busName);
        if (track == nullptr || bus == nullptr)
            return false;
        for (const auto& send : track->getRouting().getAllSends())
            if (send.destinationBusId == bus->getId())
                return true;
        return false;
    };
    const auto madeMidiTrackWithChords = [this] (const char* name)
    {
        return [this, name] (const Answer&)
        {
            const auto* track = project->getTrackByName (name);
            ASSERT_NE (track, nullptr);
            EXPECT_TRUE (track->isMidiTrack());
            EXPECT_EQ (track->getNumClips(), 1);
            ASSERT_NE (track->getInstrumentPlugin(), nullptr) << "what plays the chords comes with them";
            EXPECT_EQ (track->getInstrumentPlugin()->getPluginName(), "ZOVad");
            for (const auto* pronoun : { "it", "that track", "the new track" })
                EXPECT_EQ (project->getTrackByName (pronoun), nullptr) << pronoun;
        };
    };

    struct Row
    {
        const char* request;
        bool succeeds;
        std::function<void (const Answer&)> check;
    };
    const Row rows[] = {
        { "create a midi track called Choir and generate chords on it", true, madeMidiTrackWithChords ("Choir") },
        { "create a midi track called Strings and generate a chord pattern on that track", true, madeMidiTrackWithChords ("Strings") },
        { "create a midi track named Organ and generate 2 bars of chords on the new track", true, madeMidiTrackWithChords ("Organ") },
        { "generate chords on it", false,
          [this] (const Answer& a)
          {
              EXPECT_TRUE (a.message.startsWith ("Which track")) << a.message;
              EXPECT_EQ (project->getTrackByName ("it"), nullptr);
          } },
        { "create bus Verb Bus and add send from Bass to it", true,
          [&] (const Answer& a)
          {
              EXPECT_EQ (a.message, "Created submix bus 'Verb Bus' and added a send from 'Bass' to 'Verb Bus' (0.0 dB).");
              EXPECT_TRUE (sendsTo ("Bass", "Verb Bus"));
              EXPECT_EQ (project->getBusByName ("it"), nullptr);
          } },
        { "create aux bus Echo and add send from Keys to the new bus at -6 db", true,
          [&] (const Answer&) { EXPECT_TRUE (sendsTo ("Keys", "Echo")); } },
        { "add send from drums to FX L", false,
          [&] (const Answer& a)
          {
              EXPECT_TRUE (a.message.contains ("No bus named \"FX L\"")) << a.message;
              EXPECT_TRUE (a.message.contains ("drums")) << a.message;
          } },
        { "delete all tracks", true,
          [this] (const Answer& a)
          {
              EXPECT_EQ (a.message, "Deleted all tracks.");
              EXPECT_EQ (trackCount(), 0);
          } },
    };

    // A track called "All" is one of every track, not the one "all tracks" means.
    project->addTrack ("All", model::TrackType::instrument);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request);
        const auto before = state();
        const auto answer = run (row.request);
        EXPECT_EQ (answer.success, row.succeeds) << answer.message;
        row.check (answer);

        if (! row.succeeds)
        {
            EXPECT_EQ (state(), before) << "nothing was changed";
            continue;
        }
        // One Ctrl+Z takes everything the request did away; one redo brings it back.
        const auto after = state();
        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (state(), before);
        ASSERT_TRUE (executor.redo());
        EXPECT_EQ (state(), after);
    }
}

// The chat's pattern request names its track as the tools do: a target writes on the track of
// that whole name only, never on one whose name holds it, and no target writes on every track:
// a word that says every track is refused, naming the tracks, and makes no track.
TEST_F (CommandTest, APatternOnANameHoldingAllGoesOnThatTrackOnly)
{
    struct Row
    {
        const char* target;
        std::vector<const char*> written; // empty: none of the four (the pattern tool makes a track of that name)
        bool refused = false;
    };
    const Row rows[] = {
        { "all", {}, true },
        { "*", {}, true },
        { "every track", {}, true },
        { "all strings", { "All Strings" } },
        { "all string", {} },
        { "All Strings section", {} },
        { "strings (all)", {} },
        { "all-strings", {} },
        { "all drums", {} },
    };
    const std::vector<const char*> names { "Bass", "Drums", "All Strings", "Keys" };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.target);
        project->clearTracks();
        for (const auto* name : names)
            project->addTrack (name, model::TrackType::instrument);

        const auto answer = run (juce::String ("generate a 2 bar chord pattern on ") + row.target);
        EXPECT_EQ (answer.success, ! row.refused) << answer.message;
        if (row.refused)
        {
            EXPECT_TRUE (answer.message.contains ("No track named \"" + juce::String (row.target) + "\"")) << answer.message;
            EXPECT_TRUE (answer.message.contains ("never as every track")) << answer.message;
            EXPECT_EQ (trackCount(), (int) names.size());
            for (const auto* name : names)
                EXPECT_EQ (project->getTrackByName (name)->getNumClips(), 0) << name;
            continue;
        }
        // One track written: the answer names it as it is named, not as it was typed.
        if (row.written.size() == 1)
        {
            EXPECT_TRUE (answer.message.endsWith (juce::String ("pattern on ") + row.written[0] + ".")) << answer.message;
        }
        for (const auto* name : names)
        {
            const bool expected = std::find_if (row.written.begin(), row.written.end(),
                                                [&] (const char* n) { return juce::String (n) == name; })
                                  != row.written.end();
            EXPECT_EQ (project->getTrackByName (name)->getNumClips(), expected ? 1 : 0) << name;
        }
        EXPECT_EQ (trackCount(), (int) names.size() + (row.written.empty() ? 1 : 0));
        if (row.written.empty())
        {
            EXPECT_EQ (project->getTrackByIndex ((int) names.size())->getNumClips(), 1);
        }
    }
}

TEST_F (CommandTest, GenerateCommandsWritePatternsOrLeaveTheRequestToTheModel)
{
    project->addTrack ("drums", model::TrackType::midi);
    const auto answer = run ("generate a 4 bar trap beat on vocals"); // an audio track
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "MIDI generation failed. Track may not be MIDI/instrument.");

    project->getTrack (info.drumsTrack)->setName ("Drum Loop Audio");
    EXPECT_EQ (run ("generate a 4 bar trap beat on drums").message, "Generated 4-bar minor trap pattern on drums.");
    EXPECT_EQ (executor.getUndoDescription().isNotEmpty(), true);

    EXPECT_EQ (ai::parseSeedFromText ("seed 12 with 4 bars"), 12);
    EXPECT_EQ (ai::parseSeedFromText ("seed:5"), -1);
    EXPECT_EQ (ai::parseSeedFromText ("seed x"), 0);
    EXPECT_EQ (ai::parseBarsFromText ("32 bars", 4), 16);
    EXPECT_EQ (ai::parseBarsFromText ("8-bar", 4), 4);
    EXPECT_EQ (ai::parseStyleFromText ("a trap beat"), "trap");
    EXPECT_EQ (ai::parseStyleFromText ("therapy"), "rap");

    const int before = trackCount();
    const auto compound = run ("create a midi track called Bass Line and generate a 4 bar bass pattern on it");
    EXPECT_EQ (compound.message, "Created MIDI track 'Bass Line' and generated a 4-bar minor bass pattern on it.");
    EXPECT_EQ (trackCount(), before + 1); // the bar count is not a track count

    // The answer says, in words, what was made and what was not.
    const auto audio = run ("create an audio track called Vox Bed and generate a 2 bar bass pattern on it");
    EXPECT_FALSE (audio.success);
    EXPECT_EQ (audio.message, "Created audio track 'Vox Bed', but could not generate a pattern on it.");
    const auto several = run ("create 2 midi tracks called Pads and generate a 2 bar chords pattern on it");
    EXPECT_EQ (several.message, "Created 2 MIDI tracks and generated a 2-bar minor chords pattern on 'Pads'.");

    // Declined: these reach the model.
    script ({ modelReply ({}, "model") });
    for (const auto* text : { "generate drums on track 1 then add reverb", "find kick samples and generate a beat on drums",
                              "load samples onto the kit and generate a beat on drums", "generate a beat on the sampler",
                              "generate 2 bars of melody on lead synth please now again" })
        EXPECT_EQ (run (text).message, "model") << text;
}
} // namespace
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The chat's own commands answered "Tempo set to 120 BPM." at 120 BPM and recorded a step.
TEST_F (CommandTest, ALocalCommandThatChangesNothingSaysSoAndRecordsNoStep)
{
    project->setTempo (120.0);
    project->markClean();
    const auto unchanged = run ("set tempo to 120");
    EXPECT_TRUE (unchanged.success);
    EXPECT_EQ (unchanged.message, "Nothing was changed: the project already was as \"Set tempo\" asks; no undo step was recorded.");
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_FALSE (project->isDirty());

    EXPECT_EQ (run ("set tempo to 121").message, "Tempo set to 121 BPM.");
    EXPECT_TRUE (undoManager.canUndo());
    EXPECT_TRUE (project->isDirty());
}
} // namespace kavrodaw::test
