#include "ai/actions/GenerateMidiAdvancedAction.h"
#include "ai/actions/RoleColours.h"
#include "ai/actions/SamplerPadMap.h"
#include "cloud/CloudTestSupport.h"
#include "model/Project.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace generatetest
{
using model::DAWAction;
using ai::GenerateMidiAdvancedAction;
using Sse = ScriptedResponse::SseEvent;

/** A scripted backend, signed in, under the demo song. */
class GenerateMidi : public BackendTest
{
public:
    GenerateMidi() { storeSession (3600000); }

    /** The job stream of one reply object. */
    static ScriptedResponse job (const juce::String& outputJson)
    {
        return ScriptedResponse::sse ({ { "result", "{\"output\":" + outputJson + "}" }, { "done", "{}" } });
    }

    void answer (ScriptedResponse response) { server.addRoute ("POST", "/inference/runpod/midi_advanced", std::move (response)); }

    GenerateMidiAdvancedAction* created (const juce::String& json)
    {
        action = h.create ("generate_midi_from_prompt", json);
        return dynamic_cast<GenerateMidiAdvancedAction*> (action.get());
    }

    /** The body the backend received last. */
    juce::var lastBody() const
    {
        const auto requests = server.getRequests();
        return requests.empty() ? juce::var() : juce::JSON::parse (requests.back().getBodyAsString());
    }

    /** The notes of the clip the track got last. */
    static const model::Clip& lastClip (model::Track& track) { return *track.getClips().back(); }

    ToolHarness h;
    std::unique_ptr<juce::UndoableAction> action;
};

cloud::MidiBackendResponse reply (const juce::String& outputJson)
{
    return { true, {}, {}, juce::JSON::parse (outputJson) };
}

TEST_F (GenerateMidi, NotesAreClampedAndTheRequestCarriesTheFrame)
{
    h.project->getTempoMap().setTimeSignature (3, 4);
    answer (job (R"({"notes":[{"note":200,"beat":-3,"duration":0,"velocity":0},{"note":"64","beat":5.9,"duration":4,"velocity":300},
                              {"note":61,"beat":6,"duration":1,"velocity":90},7,"x",[1]],"bars_actual":2})"));

    ASSERT_TRUE (h.execute ("generate_midi_from_prompt",
                            R"({"track_names":["Keys"],"description":"  dark rolling line ","key":" F# ","scale":"Dorian","bars":4,"role":"Bass"})"));
    const auto body = lastBody();
    EXPECT_EQ (juce::JSON::toString (body, true),
               juce::JSON::toString (juce::JSON::parse (R"({"description":"dark rolling line","key":"F#","scale":"dorian","bars":4,
                                                            "bpm":120.0,"beats_per_bar":3,"role":"bass"})"), true));
    EXPECT_EQ (h.lastResultText, "Track \"Keys\" has no instrument, so these notes make no sound until one is loaded on it.")
        << "the demo's Keys track holds no instrument";

    const auto& clip = lastClip (h.track ("Keys"));
    EXPECT_DOUBLE_EQ (clip.getRange().getLengthBeats(), 6.0) << "2 bars of 3/4";
    const auto& midi = *clip.getMidiData();
    EXPECT_TRUE (midi.loopEnabled);
    EXPECT_DOUBLE_EQ (midi.loopLength, 6.0);
    ASSERT_EQ (midi.notes.size(), 2u) << "the note at beat 6 is dropped, non-objects skipped";
    EXPECT_EQ (midi.notes[0].noteNumber, 127);
    EXPECT_EQ (midi.notes[0].startBeat, 0.0);
    EXPECT_EQ (midi.notes[0].lengthBeats, 0.0625);
    EXPECT_FLOAT_EQ (midi.notes[0].velocity, 1.0f / 127.0f);
    EXPECT_EQ (midi.notes[1].lengthBeats, 4.0) << "kept whole past the clip end";
    EXPECT_FLOAT_EQ (midi.notes[1].velocity, 1.0f);
}

TEST_F (GenerateMidi, BarsActualIsClampedAndReadWhateverItsType)
{
    struct Case
    {
        const char* barsActual;
        double expectedLength;
    };
    for (const auto& c : { Case { "0", 4.0 }, Case { "100", 256.0 }, Case { "\"2\"", 8.0 }, Case { "null", 4.0 },
                           Case { "1e400", 4.0 } })
    {
        auto* a = created (R"({"track_names":["Keys"],"description":"x","bars":8})");
        ASSERT_NE (a, nullptr);
        a->setSubmitOverride ([&] (const cloud::MidiBackendRequest&)
                              { return reply (juce::String (R"({"notes":[{"note":60}],"bars_actual":)") + c.barsActual + "}"); });
        ASSERT_TRUE (h.executor.perform (std::move (action))) << c.barsActual;
        EXPECT_DOUBLE_EQ (lastClip (h.track ("Keys")).getRange().getLengthBeats(), c.expectedLength) << c.barsActual;
    }
}

TEST_F (GenerateMidi, SectionsNameAndColourClipsAndPlacementFollowsTheTrack)
{
    auto& keys = h.track ("Keys");
    keys.setColor (juce::Colour (ai::newTrackArgb));
    while (! keys.getClips().empty())
        keys.removeClip (keys.getClips().front()->getId());
    keys.addClip (std::make_unique<model::Clip> ("A", model::ClipType::midi, model::TimeRange { 0, 0, 16, 0 }));
    keys.addClip (std::make_unique<model::Clip> ("B", model::ClipType::midi, model::TimeRange { 24, 0, 32, 0 }));
    const auto before = h.tree();

    answer (job (R"({"notes":[{"note":60,"beat":0,"duration":1,"velocity":100}]})"));
    ASSERT_TRUE (h.execute ("generate_midi_from_prompt", R"({"track_names":["Keys"],"section":"Pre_Chorus",
                            "description":"a long description of a rising hook line","role":"lead"})"));
    const auto& clip = lastClip (keys);
    EXPECT_EQ (clip.getName(), "Pre_chorus - a long description of a ");
    EXPECT_EQ (clip.getColor().getARGB(), 0xffc08020u);
    EXPECT_EQ (clip.getRange().startBeat, 32.0) << "after the last clip";
    EXPECT_EQ (keys.getColor(), ai::colorForRole ("lead")) << "the new-track colour gives way to the role's";

    ASSERT_TRUE (h.execute ("generate_midi_from_prompt", R"({"track_names":["Keys"],"section":"interlude",
                            "description":"soft pad","role":"pad","replace_existing":true})"));
    ASSERT_EQ (keys.getNumClips(), 1);
    EXPECT_EQ (keys.getClip (0)->getName(), "Interlude - soft pad");
    EXPECT_EQ (keys.getClip (0)->getColor(), ai::colorForRole ("pad"));
    EXPECT_EQ (keys.getClip (0)->getRange().startBeat, 0.0);

    ASSERT_TRUE (h.executor.undo());
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before) << "clips and the track colour come back";
    ASSERT_TRUE (h.executor.redo());
    EXPECT_EQ (server.getRequestCount(), 2) << "a redo replays the reply";
}

TEST_F (GenerateMidi, TracksMadeForACallBelongToItsUndoStep)
{
    answer (job (R"({"notes":[{"note":60}]})"));
    const auto before = h.tree();
    const int tracksBefore = h.project->getNumTracks();

    // Refused in the factory: no track is made.
    EXPECT_EQ (h.create ("generate_midi_from_prompt", R"({"track_names":["Hook"],"description":"   "})"), nullptr);
    EXPECT_EQ (h.project->getNumTracks(), tracksBefore);

    ASSERT_TRUE (h.execute ("generate_midi_from_prompt", R"({"track_names":["Hook","Bass","Drums"],"description":"riff","start_beat":8})"));
    auto& hook = h.track ("Hook");
    const auto hookId = hook.getId();
    EXPECT_EQ (hook.getNumClips(), 1);
    EXPECT_EQ (hook.getClip (0)->getRange().startBeat, 8.0);
    EXPECT_EQ (lastClip (h.track ("Bass")).getMidiData()->notes.size(), 1u);
    for (const auto& clip : h.track ("Drums").getClips())
        EXPECT_FALSE (clip->isMidi()) << "the audio track is skipped";

    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);
    ASSERT_TRUE (h.executor.redo());
    EXPECT_EQ (h.track ("Hook").getId(), hookId) << "the same track comes back";

    // Only audio targets: "clip_emit_failed", and the track the call named is not left behind.
    auto* a = created (R"({"track_names":["Drums"],"description":"x"})");
    ASSERT_NE (a, nullptr);
    const auto afterRedo = h.tree();
    EXPECT_FALSE (action->perform()) /* kept: a failed action is not recorded */;
    EXPECT_EQ (a->getToolResultKind(), model::DAWAction::ToolResultKind::error);
    EXPECT_TRUE (a->getToolResultText().startsWith (R"({"error":"clip_emit_failed")"));
    EXPECT_EQ (h.tree(), afterRedo);
}

TEST_F (GenerateMidi, FailuresAreErrorObjectsAndChangeNothing)
{
    struct Case
    {
        const char* args;
        std::optional<ScriptedResponse> response;
        const char* code;
        const char* detail;
    };
    const char* plain = R"({"track_names":["Keys"],"description":"x"})";
    const Case cases[] = {
        { plain, ScriptedResponse::json (503, R"({"code":"unavailable","message":"down"})"), "backend_unavailable", nullptr },
        { plain, ScriptedResponse::text (500, "<html>oops\t</html>"), "backend_unavailable", nullptr },
        { plain, job ("[1,2]"), "invalid_backend_response", "backend returned non-object body" },
        { plain, job (R"({"error":"model\tbusy \"now\"","notes":[{"note":1}]})"), "backend_error", "model\tbusy 'now'" },
        { plain, job (R"({"notes":{}})"), "empty_notes", "backend returned no notes" },
        { plain, job (R"({"notes":[1,"a",null]})"), "empty_notes", "all returned notes were filtered out" },
        { plain, ScriptedResponse::sse ({ { "result", "{\"output\":{\"notes\":[{\"note\":1}]}}" } }), "backend_unavailable",
          nullptr },
    };
    for (const auto& c : cases)
    {
        if (c.response.has_value())
            server.setFallback ([response = *c.response] (const RecordedRequest&) { return response; });
        const auto before = h.tree();
        auto* a = created (c.args);
        ASSERT_NE (a, nullptr) << c.args;
        EXPECT_FALSE (action->perform()) /* kept: a failed action is not recorded */ << c.code;
        EXPECT_EQ (h.tree(), before) << c.code;
        EXPECT_EQ (a->getToolResultKind(), model::DAWAction::ToolResultKind::error);

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (a->getToolResultText(), parsed).wasOk()) << a->getToolResultText();
        EXPECT_EQ (parsed["error"].toString(), c.code);
        if (c.detail != nullptr)
        {
            EXPECT_EQ (parsed["detail"].toString(), c.detail);
        }
        EXPECT_FALSE (parsed["actionable"].toString().isEmpty());
        EXPECT_TRUE (a->getToolResultText().startsWith ("{\"error\":\"")) << "written without blanks";
        EXPECT_FALSE (a->getToolResultText().containsAnyOf ("\n\r"));
    }
}

TEST_F (GenerateMidi, LongDetailsAreCutAndEscaped)
{
    const auto detail = juce::String ("\"") + juce::String::repeatedString ("ab\\", 100);
    const auto text = GenerateMidiAdvancedAction::makeErrorJson ("backend_error", detail, "line\none");
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
    const auto cut = parsed["detail"].toString();
    EXPECT_TRUE (cut.startsWith ("'ab\\\\ab"));
    EXPECT_TRUE (cut.endsWith ("..."));
    EXPECT_EQ (parsed["actionable"].toString(), "line one");
    // 253 characters of the original (its quote made single), then the escape doubling.
    const auto kept = detail.substring (0, 253).replaceCharacter ('"', '\'');
    EXPECT_EQ (cut, kept.replace ("\\", "\\\\") + "...");
}

TEST_F (GenerateMidi, APreparedActionMakesNoRequestWhenPerformed)
{
    answer (job (R"({"notes":[{"note":62,"beat":1,"duration":2,"velocity":64}]})"));
    auto prepared = h.registry.createPrepared ("generate_midi_from_prompt", *h.project, nullptr,
                                               juce::JSON::parse (R"({"track_names":["Keys"],"description":"answer"})"), nullptr);
    ASSERT_NE (prepared, nullptr);
    ASSERT_EQ (server.getRequestCount(), 1) << "fetched on the caller's thread";

    ASSERT_TRUE (h.executor.perform (std::move (prepared)));
    ASSERT_TRUE (h.executor.undo());
    ASSERT_TRUE (h.executor.redo());
    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (lastClip (h.track ("Keys")).getMidiData()->notes.front().noteNumber, 62);
}

TEST_F (GenerateMidi, AnOverrideAnswersInsteadOfTheBackend)
{
    auto* a = created (R"({"track_names":["Keys"],"description":"from the chat","key":"Eb"})");
    ASSERT_NE (a, nullptr);
    int calls = 0;
    juce::String askedKey;
    a->setSubmitOverride ([&] (const cloud::MidiBackendRequest& request)
    {
        ++calls;
        askedKey = request.body["key"].toString();
        return reply (R"({"notes":[{"note":70,"beat":0.5,"duration":1,"velocity":127}]})");
    });
    a->prepareOffMessageThread (nullptr); // the override's owner fetched already: nothing more to do
    ASSERT_TRUE (h.executor.perform (std::move (action)));
    ASSERT_TRUE (h.executor.undo());
    ASSERT_TRUE (h.executor.redo());
    EXPECT_EQ (askedKey, "Eb");
    EXPECT_EQ (lastClip (h.track ("Keys")).getMidiData()->notes.front().noteNumber, 70);
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_EQ (calls, 1);
}

TEST (DrumMaps, RolesFromNamesAndTags)
{
    using ai::GmRole;
    const std::tuple<const char*, const char*, GmRole> cases[] = {
        { "808 Snare", "", GmRole::snare },     { "Sub 808", "", GmRole::eightOhEight }, { "hihat_closed", "", GmRole::closedHat },
        { "hihat", "", GmRole::unknown },       { "hihat", "open", GmRole::openHat },   { "Hi Tom", "", GmRole::hiTom },
        { "Mid Tom", "", GmRole::midTom },      { "Floor Tom", "", GmRole::lowTom },    { "loop_01", "kick, dark", GmRole::kick },
        { "loop_01", "", GmRole::unknown },     { "Rim Shot", "", GmRole::perc },       { "Big Impact", "", GmRole::fx },
        { "ride bell", "", GmRole::ride },      { "CRASH", "", GmRole::crash },         { "Pedal Hat", "", GmRole::pedalHat },
    };
    for (const auto& [name, tags, role] : cases)
        EXPECT_EQ (ai::guessRoleFromText (name, tags), role) << name << " / " << tags;
}

TEST (DrumMaps, RemapMovesGeneralMidiNotesOntoThePadsOnce)
{
    ai::SamplerPads pads;
    pads[0] = { "/k/Kick.wav", 38 };
    pads[1] = { "/k/Snare Tight.wav", 40 };
    pads[2] = { "/k/kick 2.wav", 50 };
    pads[3] = { "/k/Clap.wav", 39 };
    const auto map = ai::buildPadMap (pads, nullptr);
    ASSERT_EQ (map.entries.size(), 3u) << "the lowest pad of a role wins";
    EXPECT_EQ (juce::JSON::toString (ai::buildDrumMapBodyObject (map), true),
               R"({"kick": 38, "snare": 40, "clap": 39})");

    auto notes = juce::JSON::parse (R"([{"note":36},{"note":38},{"note":39},{"note":42},5,{"note":"x"}])");
    ai::applyPadRemap (notes, map);
    EXPECT_EQ (juce::JSON::toString (notes, true), R"([{"note": 38}, {"note": 40}, {"note": 39}, {"note": 42}, 5, {"note": "x"}])");

    EXPECT_TRUE (ai::buildDrumMapBodyObject (ai::buildPadMap ({}, nullptr)).isVoid());
}

TEST (RoleColours, WordsDecideInOrder)
{
    const std::pair<const char*, juce::uint32> cases[] = {
        { "drum bass", 0xffcf4040 }, { "808 Kit", 0xffcf4040 }, { "Sub", 0xffcf8020 },   { "keys and chords", 0xff20a070 },
        { "arpeggio pad", 0xff7840cf }, { "Lead Vox", 0xff40c040 }, { "vocal", 0xffcf3080 }, { "Riser FX", 0xffcf6020 },
        { "", 0xff6080a0 },          { "arp", 0xffb0c020 },
    };
    for (const auto& [text, argb] : cases)
        EXPECT_EQ (ai::colorForRole (text).getARGB(), argb) << text;
    EXPECT_EQ (ai::colorForSection (" Breakdown ").getARGB(), 0xff208040u);
    EXPECT_EQ (ai::colorForSection ("pre_chorus").getARGB(), 0xffc08020u);
    EXPECT_EQ (ai::colorForSection ("interlude").getARGB(), 0u);
}
} // namespace generatetest
} // namespace kavrodaw::test
