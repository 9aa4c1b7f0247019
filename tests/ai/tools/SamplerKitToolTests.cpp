#include "ai/actions/RoleColours.h"
#include "ai/actions/SamplerPadMap.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace kittest
{
/** The demo song with the stock catalogue and a folder of tiny drum samples. */
struct KitBench
{
    KitBench()
    {
        h.pluginManager = &manager;
        folder.createDirectory();
        const auto loop = writeDemoLoop (folder, 0.05);
        for (const auto* name : { "Kick Hard.wav", "Snare Tight.wav", "hat closed.wav", "Ride.wav", "texture.wav" })
            loop.copyFileTo (folder.getChildFile (name));
        folder.getChildFile ("kick fake.wav").replaceWithText ("RIFF but not audio");
    }

    ~KitBench() { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    /** The JSON text of a path, for argument texts. */
    juce::String quoted (const char* name) const { return juce::JSON::toString (path (name)); }

    juce::var answer() const { return juce::JSON::parse (h.lastResultText); }

    std::optional<ai::SamplerPads> pads (const juce::String& track)
    {
        return ai::readSamplerPads (h.track (track));
    }

    ToolHarness h;
    plugins::PluginManager manager;
    juce::File folder = juce::File::createTempFile ("kavro-kit");
};

TEST (SamplerKitTools, KitLoadMakesTrackAndSamplerAndUndoRemovesThem)
{
    KitBench bench;
    const auto before = bench.h.tree();
    const auto args = "{\"samples\":[" + bench.quoted ("Kick Hard.wav") + ",{\"pad_index\":0,\"sample_path\":"
                      + bench.quoted ("Snare Tight.wav") + "}," + bench.quoted ("texture.wav") + ",{\"path\":"
                      + bench.quoted ("Ride.wav") + ",\"gm_role\":\"CRASH\"}]}";
    ASSERT_TRUE (bench.h.execute ("load_samples_into_sampler", args));

    auto& track = bench.h.track ("Sampler");
    EXPECT_EQ (track.getColor().getARGB(), 0xffcf4040u);
    EXPECT_TRUE (track.isInstrumentTrack());

    const auto a = bench.answer();
    EXPECT_EQ (a["track_name"].toString(), "Sampler");
    EXPECT_EQ ((int) a["track_index"], bench.h.project->getNumTracks() - 1);
    EXPECT_TRUE ((bool) a["created_track"]);
    EXPECT_TRUE ((bool) a["created_instrument"]);
    EXPECT_EQ ((int) a["loaded_count"], 4);
    EXPECT_FALSE (a.hasProperty ("failed"));

    // Items A, {pad 0: B}, C, D go to pads 0, 0, 1, 2; B replaces A, the snare pad plays 38.
    const auto* loaded = a["loaded"].getArray();
    ASSERT_NE (loaded, nullptr);
    const int expectedPads[] = { 0, 0, 1, 2 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((int) (*loaded)[i]["pad_index"], expectedPads[i]);
    EXPECT_EQ ((*loaded)[1]["gm_role"].toString(), "snare");
    EXPECT_EQ ((int) (*loaded)[1]["applied_trigger_note"], 38);
    EXPECT_FALSE ((*loaded)[2].hasProperty ("gm_role")) << "texture matches no role";
    EXPECT_EQ ((*loaded)[3]["gm_role"].toString(), "crash") << "a role in capitals is read";

    const auto pads = bench.pads ("Sampler");
    ASSERT_TRUE (pads.has_value());
    EXPECT_EQ ((*pads)[0].path, bench.path ("Snare Tight.wav"));
    EXPECT_EQ ((*pads)[0].triggerNote, 38);
    EXPECT_EQ ((*pads)[1].path, bench.path ("texture.wav"));
    EXPECT_EQ ((*pads)[2].triggerNote, 49);

    ASSERT_TRUE (bench.h.executor.undo());
    EXPECT_EQ (bench.h.tree(), before);
}

TEST (SamplerKitTools, KitLoadOnAnAudioTrackAndItsFailures)
{
    KitBench bench;
    const auto args = "{\"track_name\":\"drums\",\"samples\":[" + bench.quoted ("Kick Hard.wav") + ","
                      + bench.quoted ("kick fake.wav") + ",{\"pad_index\":3,\"sample_path\":\"/nowhere/x.wav\"}]}";
    ASSERT_TRUE (bench.h.execute ("load_samples_into_sampler", args));
    auto& drums = bench.h.track ("Drums");
    EXPECT_TRUE (drums.isInstrumentTrack());
    const auto failed = bench.answer()["failed"];
    ASSERT_EQ (failed.size(), 2);
    EXPECT_EQ (failed[0]["reason"].toString(), "unreadable audio");
    EXPECT_EQ (failed[1]["reason"].toString(), "file not found");
    EXPECT_EQ ((*bench.pads ("Drums"))[1].path, "") << "a file that does not decode is not loaded";

    ASSERT_TRUE (bench.h.executor.undo());
    EXPECT_TRUE (drums.isAudioTrack());
    EXPECT_EQ (drums.getInstrumentPlugin(), nullptr);

    // Nothing loadable: the call fails and the track it would have made is gone again.
    const auto before = bench.h.tree();
    EXPECT_FALSE (bench.h.execute ("load_samples_into_sampler", "{\"track_name\":\"Kit\",\"samples\":[" + bench.quoted ("kick fake.wav") + "]}"));
    EXPECT_EQ (bench.h.tree(), before);
    // The answer blames the files, not the sampler.
    auto nothing = bench.h.create ("load_samples_into_sampler", "{\"track_name\":\"Kit\",\"samples\":[" + bench.quoted ("kick fake.wav")
                                                                    + ",\"/nowhere/x.wav\"]}");
    auto* failing = dynamic_cast<model::DAWAction*> (nothing.get());
    ASSERT_NE (failing, nullptr);
    EXPECT_FALSE (failing->perform());
    EXPECT_EQ (bench.h.tree(), before);
    EXPECT_EQ (failing->getToolResultKind(), model::DAWAction::ToolResultKind::error);
    const auto why = juce::JSON::parse (failing->getToolResultText())["error"].toString();
    EXPECT_TRUE (why.startsWith ("No sample was loaded; nothing was changed: pad 0 ")) << why;
    EXPECT_TRUE (why.contains ("kick fake.wav\": unreadable audio; pad 1 \"/nowhere/x.wav\": file not found")) << why;

    // Arguments outside the schema are refused with the argument named; those inside it that
    // name nothing usable come as answers. Neither changes anything or leaves an undo step.
    bench.h.undoManager.clearUndoHistory();
    const std::pair<const char*, const char*> refusals[] = {
        { "[1]", "load_samples_into_sampler takes an object of arguments" },
        { R"({"samples":[]})", "samples holds 1 to 16 entries (got 0)" },
        { R"({"samples":[{"pad_index":16,"sample_path":"/a.wav"}]})", "samples[0].pad_index is from 0 to 15 (got 16)" },
        { R"({"samples":[{"sample_path":"/a.wav"},true]})", "samples[1] is a text or an object" },
    };
    for (const auto& [json, message] : refusals)
    {
        EXPECT_EQ (bench.h.create ("load_samples_into_sampler", json), nullptr) << json;
        EXPECT_EQ (bench.h.lastRefusal, message);
    }
    ASSERT_TRUE (bench.h.execute ("load_samples_into_sampler", R"({"samples":[{"sample_path":""}]})"));
    EXPECT_EQ (bench.answer()["error"].toString(), "no valid sample entries (need pad_index 0..15 and a non-empty path)");
    EXPECT_FALSE (bench.h.undoManager.canUndo());
}

TEST (SamplerKitTools, DescribeReadsThePadsBack)
{
    KitBench bench;
    EXPECT_TRUE (bench.h.execute ("describe_sampler_track", "{}"));
    EXPECT_EQ (bench.h.lastResultText, R"({"error": "No Kavro Sampler found in project"})");
    EXPECT_TRUE (bench.h.execute ("describe_sampler_track", R"({"track_name":"Bass"})"));
    EXPECT_EQ (bench.answer()["error"].toString(), "Track 'Bass' does not host a Kavro Sampler or sampler is not instantiated");
    EXPECT_FALSE (bench.h.execute ("describe_sampler_track", R"({"track_name":"Nobody"})"));
    EXPECT_TRUE (bench.h.lastRefusal.startsWith ("No track named \"Nobody\"")) << bench.h.lastRefusal;

    ASSERT_TRUE (bench.h.execute ("load_samples_into_sampler",
                                  "{\"track_name\":\"Kit\",\"samples\":[{\"pad_index\":4,\"sample_path\":" + bench.quoted ("texture.wav")
                                      + ",\"gm_role\":\"kick\"}," + bench.quoted ("hat closed.wav") + "]}"));
    ASSERT_TRUE (bench.h.execute ("describe_sampler_track", "{}"));
    const auto a = bench.answer();
    EXPECT_EQ (a["track_name"].toString(), "Kit");
    EXPECT_EQ ((int) a["num_pads"], 16);
    EXPECT_EQ ((int) a["loaded_pad_count"], 2);
    ASSERT_EQ (a["pads"].size(), 2);
    EXPECT_EQ (a["pads"][0]["role_guess"].toString(), "closed_hat");
    EXPECT_EQ ((int) a["pads"][0]["pad_index"], 0);
    EXPECT_EQ ((int) a["pads"][1]["pad_index"], 4);
    EXPECT_EQ ((int) a["pads"][1]["trigger_note"], 36);
    EXPECT_EQ (a["pads"][1]["sample_name"].toString(), "texture");
    EXPECT_EQ (a["pads"][1]["role_guess"].toString(), "unknown") << "the guess reads the name, not the role given";
    EXPECT_EQ (a["pads"][1]["tags"].toString(), "") << "no library";

    ASSERT_TRUE (bench.h.execute ("describe_sampler_track", R"({"track_name":"kit","include_empty_pads":true})"));
    const auto all = bench.answer()["pads"];
    ASSERT_EQ (all.size(), 16);
    EXPECT_FALSE ((bool) all[5]["loaded"]);
    EXPECT_TRUE ((int) all[5]["trigger_note"] > 0);
}

TEST (SamplerKitTools, TheLibrarysTagsGuessRolesAndDescribeThePads)
{
    // "texture" says nothing of its sound; the library knows it as a snare.
    KitBench bench;
    library::SampleLibraryDatabase library;
    ASSERT_TRUE (library.open (bench.h.appData.getRoot().getChildFile ("sample_library.db")));
    library::SampleRecord texture;
    texture.path = bench.path ("texture.wav");
    texture.name = "texture";
    texture.tags = juce::String ("snare, crisp");
    ASSERT_GT (library.upsertSample (texture), 0);
    bench.h.registry.setSampleLibrary (&library, nullptr);

    ASSERT_TRUE (bench.h.execute ("load_samples_into_sampler", "{\"track_name\":\"Kit\",\"samples\":[" + bench.quoted ("texture.wav")
                                                                   + "," + bench.quoted ("Ride.wav") + "]}"));
    const auto loaded = bench.answer()["loaded"];
    EXPECT_EQ (loaded[0]["gm_role"].toString(), "snare");
    EXPECT_EQ ((int) loaded[0]["applied_trigger_note"], 38);
    EXPECT_EQ (loaded[1]["gm_role"].toString(), "ride") << "outside the library the name alone decides";

    ASSERT_TRUE (bench.h.execute ("describe_sampler_track", R"({"track_name":"Kit"})"));
    const auto pads = bench.answer()["pads"];
    ASSERT_EQ (pads.size(), 2);
    EXPECT_EQ (pads[0]["tags"].toString(), "snare, crisp");
    EXPECT_EQ (pads[0]["role_guess"].toString(), "snare");
    EXPECT_EQ ((int) pads[0]["trigger_note"], 38);
    EXPECT_EQ (pads[1]["tags"].toString(), "");
    EXPECT_EQ (pads[1]["role_guess"].toString(), "ride");

    // With the catalogue closed the tags are empty again and the name decides.
    library.close();
    ASSERT_TRUE (bench.h.execute ("describe_sampler_track", R"({"track_name":"Kit"})"));
    EXPECT_EQ (bench.answer()["pads"][0]["tags"].toString(), "");
    EXPECT_EQ (bench.answer()["pads"][0]["role_guess"].toString(), "unknown");
}

TEST (SamplerKitTools, DrumPatternPlaysTheSamplersOwnNotes)
{
    KitBench bench;
    EXPECT_EQ (bench.h.create ("generate_drum_pattern_for_sampler", R"({"track_name":"Bass"})"), nullptr);
    EXPECT_EQ (bench.h.create ("generate_drum_pattern_for_sampler", "{}"), nullptr);

    // Kick on the snare's note and snare one above: the pattern follows the pads.
    ASSERT_TRUE (bench.h.execute ("load_samples_into_sampler", "{\"track_name\":\"Kit\",\"samples\":[" + bench.quoted ("Kick Hard.wav")
                                                                   + "," + bench.quoted ("Snare Tight.wav") + "]}"));
    ai::withPadSampler (bench.h.track ("Kit"), [] (stock::KavroSamplerPlugin& sampler)
    {
        sampler.setTriggerNoteForPad (0, 38);
        sampler.setTriggerNoteForPad (1, 40);
    });

    ASSERT_TRUE (bench.h.execute ("generate_drum_pattern_for_sampler", R"({"style":" Trap ","bars":1,"seed":7,"swing":1})"));
    const auto a = bench.answer();
    EXPECT_EQ (a["style"].toString(), "trap");
    EXPECT_EQ ((int) a["bars"], 1);
    EXPECT_EQ ((int) a["drum_map"]["kick"], 38);
    EXPECT_EQ ((int) a["drum_map"]["snare"], 40);
    EXPECT_EQ ((int) a["drum_map"]["clap"], 39);
    ASSERT_EQ (a["overrides"].size(), 2);
    EXPECT_EQ (a["overrides"][0]["role"].toString(), "kick");

    auto& kit = bench.h.track ("Kit");
    const auto* clip = kit.getClips().back().get();
    EXPECT_EQ (clip->getName(), "AI Drum trap 1b");
    EXPECT_EQ (clip->getRange().getLengthBeats(), 4.0);
    juce::Array<int> notesPlayed;
    for (const auto& n : clip->getMidiData()->notes)
        notesPlayed.addIfNotAlreadyThere (n.noteNumber);
    EXPECT_TRUE (notesPlayed.contains (38));
    EXPECT_FALSE (notesPlayed.contains (36)) << "no General MIDI kick left";

    const auto firstId = clip->getId();
    const auto firstNotes = clip->getMidiData()->notes;
    ASSERT_TRUE (bench.h.executor.undo());
    ASSERT_TRUE (bench.h.executor.redo());
    EXPECT_NE (kit.getClips().back()->getId(), firstId);
    EXPECT_EQ (kit.getClips().back()->getMidiData()->notes.size(), firstNotes.size());
    for (size_t i = 0; i < firstNotes.size(); ++i)
        EXPECT_EQ (kit.getClips().back()->getMidiData()->notes[i].noteNumber, firstNotes[i].noteNumber);

    // A second call goes after the first clip; a kit on General MIDI notes has no overrides.
    EXPECT_EQ (bench.h.create ("generate_drum_pattern_for_sampler", R"({"track_name":"kit","bars":40})"), nullptr);
    ASSERT_TRUE (bench.h.execute ("generate_drum_pattern_for_sampler", R"({"track_name":"kit","bars":32})"));
    EXPECT_EQ (kit.getClips().back()->getRange().startBeat, 4.0);
    EXPECT_EQ ((int) bench.answer()["bars"], 32);
}

TEST (SampleLibraryTools, AnswerNotAvailableWithoutALibrary)
{
    ToolHarness h;
    const auto before = h.tree();
    const std::tuple<const char*, const char*, const char*> calls[] = {
        { "search_sample_library", R"({"query":"kick"})", "Sample library database not available" },
        { "find_similar_samples", R"({"sample_id":3})", "Sample library or embedding index not available" },
        { "recommend_samples_for_track", R"({"role":"kick","count":1})", "Sample library database not available" },
        { "create_drum_kit_from_library", R"({"style":"dnb","roles":[]})", "Sample library database not available" },
        { "clap_search_samples", R"({"query":"  "})", "Sample library database not available" },
    };
    for (const auto& [tool, args, message] : calls)
    {
        ASSERT_TRUE (h.execute (tool, args)) << tool;
        EXPECT_EQ (juce::JSON::parse (h.lastResultText)["error"].toString(), message) << tool;
    }
    EXPECT_EQ (h.create ("clap_search_samples", "[]"), nullptr);
    EXPECT_EQ (h.lastRefusal, "clap_search_samples takes an object of arguments");
    EXPECT_EQ (h.create ("search_sample_library", "[1]"), nullptr);
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_EQ (h.tree(), before);
}
} // namespace kittest
} // namespace kavrodaw::test
