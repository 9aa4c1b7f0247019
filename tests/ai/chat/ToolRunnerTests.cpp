#include "ChatTestSupport.h"

#include "ai/actions/SamplerPadMap.h"
#include "ai/tools/MappingResolution.h"
#include "app/AppSettings.h"
#include "model/DAWAction.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"

#include <map>

namespace kavrodaw::test
{
namespace
{
using cloud::LLMClient;

/** Registers a tool whose action performs as told and reports the given text and kind. */
class ScriptedAction final : public model::DAWAction
{
public:
    ScriptedAction (model::Project& p, bool succeedToUse, juce::String textToUse, ToolResultKind kindToUse)
        : model::DAWAction ("Scripted"), project (p), succeed (succeedToUse), text (std::move (textToUse)), kind (kindToUse) {}

    bool perform() override
    {
        if (succeed)
            project.setTempo (project.getTempo() + 1.0);
        return succeed;
    }
    bool undo() override
    {
        project.setTempo (project.getTempo() - 1.0);
        return true;
    }
    juce::String getToolResultText() const override { return text; }
    ToolResultKind getToolResultKind() const override { return kind; }

private:
    model::Project& project;
    bool succeed;
    juce::String text;
    ToolResultKind kind;
};

class RunnerTest : public ChatTest
{
protected:
    RunnerTest()
    {
        for (const auto& [name, succeed, text, kind] : std::vector<std::tuple<const char*, bool, const char*, int>> {
                 { "ok_silent", true, "", 0 }, { "ok_text", true, "{\"done\":1}", 0 }, { "fails_silent", false, "", 0 },
                 { "fails_text", false, "no target", 0 }, { "error_kind", true, "{\"error\":\"x\"}", 1 } })
        {
            const bool s = succeed;
            const juce::String t = text;
            const auto k = (model::DAWAction::ToolResultKind) kind;
            processor->getRegistry().registerAction (name, ai::ToolLevel::edit, ai::makeToolDef (name, "test", {}),
                [s, t, k] (model::Project& p, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
                { return std::make_unique<ScriptedAction> (p, s, t, k); });
        }
    }

    /** Runs the calls as one reply on the message thread; returns the result texts in order. */
    juce::StringArray runCalls (const std::vector<ScriptedCall>& calls, const juce::String& request = "x")
    {
        LLMClient::Response reply;
        reply.success = true;
        for (const auto& call : calls)
            reply.functionCalls.push_back ({ call.name, juce::JSON::parse (call.argsJson), call.id });
        last = processor->runLlmToolCalls (reply, request);
        juce::StringArray texts;
        for (const auto& [id, text] : last.toolResults)
            texts.add (text);
        return texts;
    }

    ai::AICommandProcessor::LlmToolRoundOutcome last;
};

TEST_F (RunnerTest, QueuedActionsReportTheirOwnTextsAndOnlySuccessesAreUndoable)
{
    const double tempo = project->getTempo();
    EXPECT_EQ (runCalls ({ { "ok_silent" }, { "ok_text" }, { "fails_silent" }, { "fails_text" }, { "error_kind" } }),
               juce::StringArray ({ "Executed successfully.", "{\"done\":1}", "Failed: fails_silent", "Failed: fails_text -- no target",
                                    "Failed: error_kind -- x" }));
    EXPECT_EQ (last.summary, "Executed 2 AI action(s): ok_silent, ok_text. Skipped 3 action(s): fails_silent (failed), "
                             "fails_text (failed), error_kind (failed)");
    EXPECT_DOUBLE_EQ (project->getTempo(), tempo + 3.0); // the error-kind action did perform
    EXPECT_EQ (executor.getUndoDescription(), "AI: multiple tools");
    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (project->getTempo(), tempo + 1.0); // its change is not in the undo step
    EXPECT_FALSE (executor.getUndoManager().canUndo());

    EXPECT_EQ (runCalls ({ { "fails_silent" } }), juce::StringArray ({ "Failed: fails_silent" }));
    EXPECT_EQ (last.summary, "No AI actions were applied. Skipped: fails_silent (failed)");
    EXPECT_FALSE (last.anyExecuted);

    runCalls ({ { "ok_silent" } });
    EXPECT_EQ (executor.getUndoDescription(), "Scripted");
}

TEST_F (RunnerTest, InlineResultsComeBeforeQueuedOnes)
{
    EXPECT_EQ (runCalls ({ { "ok_text", "{}", "q" }, { "project_load", R"({"path":"/tmp/a.kdaw"})", "i" } }),
               juce::StringArray ({ "Refused: project_load -- Project loading must be done through the UI (File > Open Project...) for safety.",
                                    "{\"done\":1}" }));
    EXPECT_EQ (last.toolResults[0].first, "i");
}

TEST_F (RunnerTest, TransportAndProjectToolsWithoutAndWithAnEngine)
{
    EXPECT_EQ (runCalls ({ { "transport_play" } }), juce::StringArray ({ "Refused: transport_play -- No audio engine available." }));
    EXPECT_EQ (last.summary, "No AI actions were applied. Skipped: transport_play (No audio engine available.)");

    EXPECT_EQ (runCalls ({ { "project_save" }, { "project_export_audio" } }),
               juce::StringArray ({ "Refused: project_save -- Project has not been saved before -- use File > Save As... in the UI to "
                                    "choose a location first.",
                                    "Refused: project_export_audio -- No audio engine available." }));
    EXPECT_FALSE (last.anyExecuted);

    useEngine();
    auto* transport = engine->getTransportController();
    ASSERT_NE (transport, nullptr);
    EXPECT_EQ (runCalls ({ { "set_playhead_position", R"({"beats":16})" }, { "set_playhead_position", R"({"beats":-1})" },
                           { "set_playhead_position", "[]" }, { "transport_record", "{}" }, { "transport_record", "[]" },
                           { "transport_panic" } }).joinIntoString ("|"),
               // The refused calls are answered at once, the performed ones after the batch.
               juce::StringArray ({ "Refused: set_playhead_position -- beats is at least 0 (got -1)",
                                    "Refused: set_playhead_position -- set_playhead_position takes an object of arguments",
                                    "Refused: transport_record -- transport_record needs record",
                                    "Refused: transport_record -- transport_record takes an object of arguments",
                                    "Playhead moved to beat 16.0.", "Panic: transport stopped, all notes off sent." })
                   .joinIntoString ("|"));
    EXPECT_EQ (runCalls ({ { "set_playhead_position", R"({"beats":0})" }, { "transport_record", R"({"record":false})" } }),
               juce::StringArray ({ "Playhead moved to beat 0.0.", "Recording stopped." }));

    const auto info = runCalls ({ { "get_project_info" } })[0];
    EXPECT_TRUE (info.startsWith ("Project: Demo Song\nTempo: 120.0 BPM\nTime signature: 4/4\nKey: C major\nTracks (6):\n"));
    EXPECT_TRUE (info.contains ("  [4] \"Synths\" (audio)")); // a folder track reads as audio
    EXPECT_FALSE (info.endsWith ("\n"));

    // Stop does what its description and its answer say, from wherever play started.
    for (const auto* first : { "transport_play", "transport_pause" })
    {
        SCOPED_TRACE (first);
        EXPECT_EQ (runCalls ({ { "set_playhead_position", R"({"beats":16})" } })[0], "Playhead moved to beat 16.0.");
        (void) runCalls ({ { first } });
        EXPECT_EQ (runCalls ({ { "transport_stop" } })[0], "Playback stopped, playhead at beat 0.");
        EXPECT_EQ (transport->getPositionBeats(), 0.0);
    }

    // Pause pauses what plays; stopped, or paused already, it says that nothing was paused
    // (it answered "Playback paused" while stopped).
    EXPECT_EQ (runCalls ({ { "transport_pause" } })[0], "Failed: transport_pause -- Nothing to pause: the transport is stopped, at beat 0.0.");
    (void) runCalls ({ { "set_playhead_position", R"({"beats":8})" }, { "transport_play" } });
    EXPECT_EQ (runCalls ({ { "transport_pause" } })[0], "Playback paused at beat 8.0.");
    EXPECT_EQ (runCalls ({ { "transport_pause" } })[0], "Failed: transport_pause -- Nothing to pause: the transport is paused already, at beat 8.0.");
    EXPECT_FALSE (transport->isPlaying());
    (void) runCalls ({ { "transport_stop" } });

    const auto state = runCalls ({ { "get_transport_state" } })[0];
    EXPECT_TRUE (state.startsWith ("Transport state:\n  mode: ")) << state;
    EXPECT_TRUE (state.contains ("  tempo: 120.0 BPM\n  time_signature: 4/4\n  loop: "));
}

TEST_F (RunnerTest, ClipListingsHoldTheirLimits)
{
    auto clipLines = [] (const juce::String& text)
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (text))
            n += line.startsWith ("    clip_id=") ? 1 : 0;
        return n;
    };
    const auto one = runCalls ({ { "list_clips", R"({"max_clips_per_track":1})" } })[0];
    EXPECT_EQ (clipLines (one), 5); // one per track with clips
    EXPECT_TRUE (one.contains ("Markers:\n  marker_id="));

    const auto all = runCalls ({ { "list_clips", R"({"max_clips_per_track":500})" } })[0];
    EXPECT_GT (clipLines (all), 5);

    // An index no track has lists nothing: refused, naming the indexes there are (it answered
    // an empty list as if the track had no clips).
    const auto count = project->getNumTracks();
    const auto none = runCalls ({ { "list_clips", R"({"track_index":99})" } })[0];
    EXPECT_EQ (none, "Refused: list_clips -- track_index 99 names no track: the tracks are 0 to " + juce::String (count - 1)
                         + "; nothing was listed");
    // One past what the field holds is refused by the schema's bound before the tool runs.
    EXPECT_EQ (runCalls ({ { "list_clips", R"({"track_index":1e308})" } })[0],
               "Refused: list_clips -- track_index is at most 2147483647 (got 1e308)");
}

TEST_F (RunnerTest, MappingListingsBecomeTheRoundsSummary)
{
    AppSettings::setGlobalPresetMappings ({ juce::JSON::parse (R"({"id":"a","plugin_name":"Synth","preset_name":"Saw","roles":["lead"],"genres":["trance","edm"]})"),
                                            juce::JSON::parse (R"({"id":"b","plugin_name":"Old","preset_name":"Sub","roles":["bass"]})") });
    project->setProjectPresetMappings ({ juce::JSON::parse (R"({"id":"b","plugin_name":"New","preset_name":"Deep","roles":["bass"]})") });

    const auto global = runCalls ({ { "list_preset_mappings", R"({"scope":"  GLOBAL "})" } })[0];
    EXPECT_EQ (global, "Preset mappings (global):\n- id=a plugin=Synth preset=Saw roles=lead genres=trance|edm\n"
                       "- id=b plugin=Old preset=Sub roles=bass genres=");
    EXPECT_EQ (last.summary, global);

    EXPECT_EQ (runCalls ({ { "list_preset_mappings", R"({"scope":"all"})" } })[0],
               "Refused: list_preset_mappings -- scope is one of global, project, effective (got \"all\")");
    EXPECT_EQ (runCalls ({ { "list_preset_mappings", R"({"scope":"effective"})" } })[0],
               "Preset mappings (effective):\n- id=a plugin=Synth preset=Saw roles=lead genres=trance|edm\n"
               "- id=b plugin=New preset=Deep roles=bass genres=");
    EXPECT_EQ (runCalls ({ { "list_sample_mappings" } })[0], "Sample mappings (effective):\n- none");
    EXPECT_EQ (runCalls ({ { "list_available_plugins" } })[0], "No plugin manager available.");
}

TEST_F (RunnerTest, MappingsScoreMergeAndDecode)
{
    const auto mapping = juce::JSON::parse (R"({"roles":["bass"],"genres":["trance"],"plugin_id":"x","preset_name":"deep sub"})");
    struct Row { const char* json; const char* role; const char* genre; const char* preset; int score; };
    const Row rows[] = {
        { R"({"roles":["bass"],"genres":["trance"],"plugin_id":"x","preset_name":"deep sub"})", "bass", "trance", "", 88 },
        { R"({"roles":["bass"],"genres":["trance"],"plugin_id":"x","preset_name":"deep sub"})", "bass", "trance", "deep sub", 168 },
        { R"({"roles":["bass"],"genres":["trance"],"plugin_id":"x","preset_name":"deep sub"})", "bass", "trance", "deep", 133 },
        { R"({"roles":["bass"],"weight":2.9})", "bass", "", "", 52 },
        { R"({"roles":["bass"],"weight":-3.5})", "bass", "", "", 47 },
        { R"({"genres":["trance"],"preset_name":""})", "lead", "trance", "anything", 76 },
        { R"({"roles":["Bass"]})", "bass", "", "", 1 },
        { R"({"moods":["dark"],"weight":1e300})", "", "", "", 1000000 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (ai::scorePresetMapping (juce::JSON::parse (row.json), row.role, row.genre, {}, row.preset), row.score) << row.json;
    EXPECT_EQ (ai::scorePresetMapping ("text", "bass", {}, {}, {}), std::numeric_limits<int>::min());
    EXPECT_EQ (ai::scorePresetMapping (mapping, "bass", "trance", "dark", {}), 88);

    AppSettings::setGlobalPresetMappings ({ juce::JSON::parse (R"({"id":"a"})"), juce::JSON::parse (R"({"id":"b","v":1})") });
    project->setProjectPresetMappings ({ juce::JSON::parse (R"({"id":"b","v":2})"), juce::JSON::parse (R"({"id":"c"})"),
                                         juce::JSON::parse (R"({"v":3})") });
    const auto merged = ai::buildEffectiveMappings (*project);
    ASSERT_EQ (merged.size(), 4);
    EXPECT_EQ ((int) merged[1]["v"], 2);
    EXPECT_EQ (merged[2]["id"].toString(), "c");

    for (const auto& [text, name] : std::vector<std::pair<const char*, const char*>> {
             { "use the 'hyper saw' preset on the lead", "the hyper saw" }, { "load it with warm pad preset", "warm pad" },
             { "use a preset", "a" }, { "make it loud", "" } })
        EXPECT_EQ (ai::extractRequestedPresetName (text), juce::String (name)) << text;

    juce::MemoryBlock state ("abc", 3);
    auto* object = new juce::DynamicObject();
    object->setProperty ("state_data_base64", " " + state.toBase64Encoding() + " ");
    const juce::var holder (object);
    EXPECT_EQ (ai::decodeStateFromMapping (object), state);
    object->setProperty ("state_data_base64", "YWJj"); // plain base-64 without the byte count
    EXPECT_EQ (ai::decodeStateFromMapping (object).getSize(), 0u);
    EXPECT_EQ (ai::decodeStateFromMapping (nullptr).getSize(), 0u);
}

TEST_F (RunnerTest, AnInstrumentComesFromTheBestInstalledMappingElseFromTheScore)
{
    // The track of that very name decides, never one whose name holds it or is held in it:
    // only an instrument or MIDI track without an instrument is given one.
    auto* bass = project->getTrack (info.bassTrack);
    auto* keys = project->getTrack (info.keysTrack);
    EXPECT_EQ (ai::findTrackWantingInstrument (*project, " KEYS "), keys);
    EXPECT_EQ (ai::findTrackWantingInstrument (*project, "bass"), bass);
    EXPECT_EQ (ai::findTrackWantingInstrument (*project, "the bass line"), nullptr);
    EXPECT_EQ (ai::findTrackWantingInstrument (*project, "vocals"), nullptr); // audio
    EXPECT_EQ (ai::findTrackWantingInstrument (*project, "s"), nullptr);      // "Drums" comes before "Bass"

    plugins::PluginDescription pad, deepBass;
    pad.name = "Alpha Pad";
    pad.fileOrIdentifier = "id.pad";
    deepBass.name = "Deep Bass";
    deepBass.fileOrIdentifier = "id.bass";
    const juce::Array<plugins::PluginDescription> candidates { pad, deepBass };
    const auto byName = [] (const juce::String& word)
    { return [word] (const plugins::PluginDescription& d) { return d.name.contains (word) ? 5 : 0; }; };

    const juce::MemoryBlock state ("abc", 3);
    struct Row { juce::String mapping; const char* scoreWord; const char* plugin; bool withState; const char* hint; };
    const Row rows[] = {
        { {}, "", "Alpha Pad", false, "" },             // no mapping, equal scores: the first
        { {}, "Bass", "Deep Bass", false, "" },         // no mapping: the best score
        { R"({"roles":["bass"],"plugin_id":"id.bass","preset_name":"Sub One","state_data_base64":")" + state.toBase64Encoding() + "\"}",
          "Pad", "Deep Bass", true, "Sub One" },        // an installed mapping beats the score
        { R"({"roles":["bass"],"plugin_name":"DEEP BASS"})", "Pad", "Deep Bass", false, "" },
        { R"({"roles":["bass"],"plugin_id":"id.missing","preset_name":"Gone"})", "Pad", "Alpha Pad", false, "" },
    };
    for (const auto& row : rows)
    {
        AppSettings::setGlobalPresetMappings (row.mapping.isEmpty() ? juce::Array<juce::var>() : juce::Array<juce::var> { juce::JSON::parse (row.mapping) });
        const auto choice = ai::chooseInstrument (*project, candidates, "bass", {}, {}, byName (row.scoreWord));
        ASSERT_TRUE (choice.has_value()) << row.mapping;
        EXPECT_EQ (choice->description.name, juce::String (row.plugin)) << row.mapping;
        EXPECT_EQ (choice->state, row.withState ? state : juce::MemoryBlock()) << row.mapping;
        EXPECT_EQ (choice->presetHint, juce::String (row.hint)) << row.mapping;
    }
    EXPECT_FALSE (ai::chooseInstrument (*project, {}, "bass", {}, {}, byName ("")).has_value());

    // The mapping's state goes onto the track with the instrument.
    AppSettings::setGlobalPresetMappings ({ juce::JSON::parse (rows[2].mapping) });
    const auto choice = ai::chooseInstrument (*project, candidates, "bass", {}, {}, byName (""));
    ASSERT_TRUE (choice.has_value());
    ai::loadChosenInstrument (*project, *keys, nullptr, *choice);
    ASSERT_NE (keys->getInstrumentPlugin(), nullptr);
    EXPECT_EQ (keys->getInstrumentPlugin()->getPluginName(), "Deep Bass");
    EXPECT_EQ (keys->getInstrumentPlugin()->getState(), state);
    EXPECT_FALSE (keys->getInstrumentPlugin()->isBypassed());
    EXPECT_EQ (ai::findTrackWantingInstrument (*project, "keys"), nullptr);
}

TEST_F (RunnerTest, SynthDesignRefusesWithoutItsServiceAndChangesNothing)
{
    useEngine();
    const juce::String refused ("Refused: design_synth_from_description -- ");
    EXPECT_EQ (runCalls ({ { "design_synth_from_description", "[]" } })[0],
               refused + "design_synth_from_description takes an object of arguments");
    EXPECT_EQ (runCalls ({ { "design_synth_from_description", R"({"description":"  ","track_names":["Keys"]})" } })[0],
               refused + "Error: 'description' is required and must be non-empty.");
    EXPECT_EQ (runCalls ({ { "design_synth_from_description", R"({"description":"warm","track_names":["nope"]})" } })[0],
               refused + "No track named \"nope\"; the tracks are " + ai::quotedNames (ai::trackNamesOf (*project)) + "; nothing was changed");
    const auto unconfigured = runCalls ({ { "design_synth_from_description", R"({"description":"warm","track_names":["Keys"]})" } })[0];
    EXPECT_TRUE (unconfigured.startsWith (refused + "Error: Unavailable: RunPod API key not configured. Configure RunPod API key"))
        << unconfigured;
    EXPECT_TRUE (last.summary.startsWith ("No AI actions were applied. Skipped: design_synth_from_description (Error: ")) << last.summary;
    EXPECT_FALSE (executor.getUndoManager().canUndo());
}

TEST_F (RunnerTest, PatternCallsAreCompletedFromTheRequestAndGetAnInstrument)
{
    useEngine();
    auto* keys = project->getTrack (info.keysTrack);
    ASSERT_EQ (keys->getInstrumentPlugin(), nullptr);
    const int clips = keys->getNumClips();

    // "track_name" becomes "track_names"; the request's role and genre replace the model's.
    const auto texts = runCalls ({ { "generate_midi_pattern", R"({"track_name":"Keys","pattern_role":"lead","bars":2})" } },
                                 "make a house bassline");
    ASSERT_EQ (texts.size(), 1);
    EXPECT_FALSE (texts[0].startsWith ("Failed")) << texts[0];
    EXPECT_EQ (keys->getNumClips(), clips + 1);
    ASSERT_NE (keys->getInstrumentPlugin(), nullptr);
    // A pitched pattern is played by the stock synthesizer (never by the pad sampler, which
    // holds no samples), and the answer names it.
    EXPECT_EQ (keys->getInstrumentPlugin()->getPluginName(), "ZOVad");
    EXPECT_TRUE (texts[0].contains ("played by ZOVad")) << texts[0];

    // A drum pattern on a MIDI track with no instrument: the pad sampler with its kit.
    auto* groove = project->addTrack ("Groove", model::TrackType::midi);
    const auto drums = runCalls ({ { "generate_midi_pattern", R"({"track_names":["Groove"],"bars":1})" } });
    ASSERT_NE (groove->getInstrumentPlugin(), nullptr) << drums[0];
    EXPECT_EQ (groove->getInstrumentPlugin()->getPluginName(), "Kavro Sampler");
    const auto pads = ai::readSamplerPads (*groove);
    ASSERT_TRUE (pads.has_value());
    EXPECT_TRUE ((*pads)[0].path.endsWith ("Kick Punch.wav")) << (*pads)[0].path;

    // A track that has an instrument keeps it.
    const auto loaded = keys->getInstrumentPlugin()->getPluginId();
    runCalls ({ { "generate_midi_pattern", R"({"track_names":["Keys"]})" } }, "drums please");
    EXPECT_EQ (keys->getInstrumentPlugin()->getPluginId(), loaded);
}

TEST_F (RunnerTest, AListedSynthsParametersComeFromATemporaryInstance)
{
    useEngine();
    EXPECT_EQ (runCalls ({ { "list_serum_parameters", R"({"track_name":"nope"})" } })[0],
               "Refused: list_serum_parameters -- No track named \"nope\"; the tracks are " + ai::quotedNames (ai::trackNamesOf (*project))
                   + "; nothing was changed");
    EXPECT_EQ (runCalls ({ { "list_serum_parameters", R"({"track_name":"bass"})" } })[0],
               "Refused: list_serum_parameters -- No instrument plugin on track: bass");

    const auto added = run ("add plugin zovad to bass");
    ASSERT_TRUE (added.success) << added.message;
    EXPECT_EQ (added.message, "Added 'ZOVad' to Bass as instrument.");
    const auto listed = runCalls ({ { "list_serum_parameters", R"({"track_name":"BASS"})" } })[0];
    EXPECT_TRUE (listed.startsWith ("Parameters for ")) << listed;
    EXPECT_TRUE (listed.contains (" total):\n0: ")) << listed;
    EXPECT_TRUE (listed.endsWith ("]\n"));
}
// Swapping a track's instrument from the chat, by its own command or by the model's tool, is
// undone to the instrument as it was heard: the settings turned on it since it was last saved,
// not those it was saved with.
TEST_F (RunnerTest, UndoingAnInstrumentSwapGivesBackTheInstrumentAsItWasHeard)
{
    useEngine();
    auto* keys = project->getTrack (info.keysTrack);
    ASSERT_NE (keys, nullptr);
    const auto added = run ("add plugin zovad to keys");
    ASSERT_EQ (added.message, "Added 'ZOVad' to Keys as instrument.");
    const auto playing = [&] (const char* name)
    {
        engine->rebuildProcessors();
        return pumpUntil ([&] { return keys->getInstrumentHost() != nullptr && keys->getInstrumentHost()->isLoaded()
                                       && keys->getInstrumentHost()->getPluginName() == name; });
    };
    ASSERT_TRUE (playing ("ZOVad"));

    struct Road
    {
        const char* name;
        std::function<void()> swap;
    };
    const Road roads[] = {
        { "the chat's command", [&] { EXPECT_EQ (run ("add plugin kavro sampler to keys").message, "Added 'Kavro Sampler' to Keys as instrument."); } },
        { "the model's tool", [&] { EXPECT_EQ (runCalls ({ { "add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Sampler"})" } })[0],
                                               "Added \"Kavro Sampler\" to the track \"Keys\" as its instrument."); } },
    };
    float cutoff = 0.2f;
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        // The filter turned on the live synth; its stored state still holds the old setting.
        cutoff += 0.2f;
        keys->getInstrumentHost()->setParameter ("Filter", cutoff);
        ASSERT_NEAR (keys->getInstrumentHost()->getParameterValue ("Filter"), cutoff, 1.0e-4f);

        road.swap();
        ASSERT_TRUE (playing ("Kavro Sampler"));
        ASSERT_TRUE (executor.undo());
        ASSERT_TRUE (playing ("ZOVad"));
        EXPECT_NEAR (keys->getInstrumentHost()->getParameterValue ("Filter"), cutoff, 1.0e-4f) << "the synth came back as last saved";
    }
}

} // namespace
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The model's calls through the chat name tracks as an agent's do: a delete of "All" retried
// after it went deletes no other track, and no word among the names reaches every track, on a
// delete, a rename, a level or a mute; each refusal names the tracks there are.
TEST_F (RunnerTest, ARetriedDeleteOfAllAndTheWordsForEveryTrackReachNoOtherTrack)
{
    project->clearTracks();
    for (const auto* name : { "All", "Bass", "Lead" })
        project->addTrack (name, model::TrackType::instrument);

    EXPECT_EQ (runCalls ({ { "delete_track", R"({"track_names":["All"]})" } })[0], "Deleted the track \"All\".");
    const auto retried = runCalls ({ { "delete_track", R"({"track_names":["All"]})" } })[0];
    EXPECT_TRUE (retried.startsWith ("Refused: delete_track -- No track named \"All\"; the tracks are \"Bass\", \"Lead\"")) << retried;
    ASSERT_EQ (project->getNumTracks(), 2);

    for (const auto& [tool, args] : std::vector<std::pair<const char*, juce::String>> {
             { "delete_track", R"({"track_names":["all"]})" },
             { "rename_track", R"({"track_names":["*"],"new_name":"X"})" },
             { "set_volume", R"({"track_names":["every track"],"volume_db":-30})" },
             { "mute_tracks", R"({"track_names":["everything"],"mute":true})" },
             { "solo_tracks", R"({"track_names":["all tracks"],"solo":true})" } })
    {
        SCOPED_TRACE (tool);
        const auto answer = runCalls ({ { tool, args } })[0];
        EXPECT_TRUE (answer.startsWith ("Refused: " + juce::String (tool) + " -- No track named")) << answer;
        EXPECT_TRUE (answer.contains ("\"Bass\", \"Lead\"")) << answer;
        EXPECT_TRUE (answer.contains ("never as every track")) << answer;
    }
    for (const auto& track : project->getTracks())
    {
        EXPECT_TRUE (track->getName() == "Bass" || track->getName() == "Lead") << track->getName();
        EXPECT_FALSE (track->isMuted() || track->isSoloed());
        EXPECT_FLOAT_EQ (track->getVolumeDb(), 0.0f);
    }
    // Every track, asked for as such, where a tool offers it.
    (void) runCalls ({ { "mute_tracks", R"({"all_tracks":true,"mute":true})" } }); // what it did is read from the tracks
    for (const auto& track : project->getTracks())
        EXPECT_TRUE (track->isMuted()) << track->getName();
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The calls of one answer are each looked up when they run, after the ones before them: a
// call naming a track an earlier call deleted or renamed is refused as any call naming no
// track is, and one naming a track an earlier call made reaches it.
TEST_F (RunnerTest, EachCallOfAnAnswerFindsTheTracksAsTheCallsBeforeItLeftThem)
{
    const auto reset = [this]
    {
        project->clearTracks();
        for (const auto* name : { "All", "Bass", "Lead" })
            project->addTrack (name, model::TrackType::instrument);
    };
    // The answers by call: "a" the first call, "b" the second.
    const auto run = [this] (const ScriptedCall& a, const ScriptedCall& b)
    {
        (void) runCalls ({ { a.name, a.argsJson, "a" }, { b.name, b.argsJson, "b" } });
        std::map<juce::String, juce::String> byId;
        for (const auto& [id, text] : last.toolResults)
            byId[id] = text;
        EXPECT_EQ (byId.size(), 2u);
        juce::StringArray texts;
        texts.add (byId["a"]);
        texts.add (byId["b"]);
        return texts;
    };
    const auto track = [this] (const juce::String& name) -> model::Track*
    {
        for (const auto& t : project->getTracks())
            if (t->getName() == name)
                return t.get();
        return nullptr;
    };

    reset();
    auto texts = run ({ "delete_track", R"({"track_names":["Bass"]})" }, { "set_volume", R"({"track_names":["Bass"],"volume_db":-20})" });
    ASSERT_EQ (texts.size(), 2);
    EXPECT_EQ (texts[0], "Deleted the track \"Bass\".");
    EXPECT_TRUE (texts[1].startsWith ("Refused: set_volume -- No track named \"Bass\"")) << texts[1];
    EXPECT_EQ (last.failures.size(), 1);

    reset();
    texts = run ({ "rename_track", R"({"track_names":["Lead"],"new_name":"Solo"})" }, { "mute_tracks", R"({"track_names":["Lead"],"mute":true})" });
    ASSERT_EQ (texts.size(), 2);
    EXPECT_EQ (texts[0], "Renamed \"Lead\" to \"Solo\".");
    EXPECT_TRUE (texts[1].startsWith ("Refused: mute_tracks -- No track named \"Lead\"")) << texts[1];
    ASSERT_NE (track ("Solo"), nullptr);
    EXPECT_FALSE (track ("Solo")->isMuted());

    reset();
    texts = run ({ "create_tracks", R"({"count":1,"track_type":"midi","names":["Fresh Synth"]})" },
                 { "set_volume", R"({"track_names":["Fresh Synth"],"volume_db":-12})" });
    ASSERT_EQ (texts.size(), 2);
    EXPECT_FALSE (texts[0].startsWith ("Refused") || texts[0].startsWith ("Failed")) << texts[0];
    EXPECT_FALSE (texts[1].startsWith ("Refused") || texts[1].startsWith ("Failed")) << texts[1];
    ASSERT_NE (track ("Fresh Synth"), nullptr);
    EXPECT_FLOAT_EQ (track ("Fresh Synth")->getVolumeDb(), -12.0f);
    EXPECT_TRUE (last.failures.isEmpty()) << last.failures.joinIntoString (" | ");

    reset();
    texts = run ({ "delete_track", R"({"track_names":["All"]})" }, { "delete_track", R"({"track_names":["All"]})" });
    ASSERT_EQ (texts.size(), 2);
    EXPECT_EQ (texts[0], "Deleted the track \"All\".");
    EXPECT_TRUE (texts[1].startsWith ("Refused: delete_track -- No track named \"All\"; the tracks are \"Bass\", \"Lead\"")) << texts[1];
    EXPECT_EQ (project->getNumTracks(), 2);
    EXPECT_TRUE (last.summary.startsWith ("Executed 1 AI action(s): delete_track")) << last.summary;
    // The answer's step undoes what was done, and only that.
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (project->getNumTracks(), 3);
}
} // namespace kavrodaw::test
