#include "app/Logger.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/ClapTestSupport.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "support/MessagePump.h"
#include "ai/ToolHarness.h"

#include <map>
#include <memory>
#include <tuple>
#include <thread>

namespace kavrodaw::test
{
namespace librarytools
{
/** A catalogue of eight samples (and thirty loops) on disk, its embedding
    index, both handed to the harness's registry, and the log lines. The
    project runs at 128 BPM in C. */
struct LibraryBench
{
    struct Row
    {
        const char* name;
        const char* tags;
        std::optional<double> bpm;
        const char* key;
        const char* source;
    };

    LibraryBench()
    {
        // A line posted from a worker may reach the sink after the bench is gone: the
        // lines live as long as the sink does.
        Logger::setSink ([lines = logged] (const juce::String& line) { lines->add (line); });
        h.project->setTempo (128.0);
        EXPECT_TRUE (db.open (h.appData.getRoot().getChildFile ("sample_library.db")));

        const Row rows[] = {
            { "Bass 808 Trap", "808, bass", 140.0, "F#m", "Trap Pack" },
            { "Hat Closed", "hat, closed", 128.0, "", "Trap Pack" },
            { "Kick Dusty", "kick", std::nullopt, "", "LoFi Pack" },
            { "Kick Punchy", "kick, punchy", 128.0, "Am", "Trap Pack" },
            { "Pad Warm", "pad", 128.0, "C", "Synth Pack" },
            { "Perc Shaker", "perc", std::nullopt, "", "LoFi Pack" },
            { "Snare Crack", "snare", 140.0, "", "Trap Pack" },
            { "Snare Room", "snare", 90.0, "", "LoFi Pack" },
        };
        for (const auto& row : rows)
        {
            library::SampleRecord record;
            record.name = row.name;
            record.path = folder.getChildFile (juce::String (row.name) + ".wav").getFullPathName();
            record.durationMs = 250;
            record.source = row.source;
            record.tags = juce::String (row.tags);
            record.bpm = row.bpm;
            if (juce::String (row.key).isNotEmpty())
                record.key = juce::String (row.key);
            ids[row.name] = db.upsertSample (record);
        }
        EXPECT_TRUE (db.updateLoudness (ids["Kick Punchy"], -8.5f));

        std::vector<library::SampleRecord> loops;
        for (int i = 1; i <= 30; ++i)
        {
            library::SampleRecord record;
            record.name = "Loop " + juce::String (i).paddedLeft ('0', 2);
            record.path = folder.getChildFile (record.name + ".wav").getFullPathName();
            record.source = "Loops";
            loops.push_back (record);
        }
        EXPECT_EQ (db.upsertSamples (loops), 30);

        h.registry.setSampleLibrary (&db, &index);
    }

    ~LibraryBench() { Logger::setSink ({}); }

    juce::var call (const juce::String& tool, const juce::String& args)
    {
        EXPECT_TRUE (h.execute (tool, args)) << tool << " " << args;
        return juce::JSON::parse (h.lastResultText);
    }

    juce::String error (const juce::String& tool, const juce::String& args) { return call (tool, args)["error"].toString(); }

    /** The names of an answer's list, joined with commas; "null" for the JSON value null. */
    static juce::String names (const juce::var& list)
    {
        if (list.isVoid())
            return "null";
        juce::StringArray result;
        for (const auto& item : *list.getArray())
            result.add (item["name"].toString());
        return result.joinIntoString (",");
    }

    static juce::String keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        for (const auto& property : object.getDynamicObject()->getProperties())
            keys.add (property.name.toString());
        return keys.joinIntoString (",");
    }

    bool loggedLine (const juce::String& text) const
    {
        for (const auto& line : *logged)
            if (line.endsWith (text))
                return true;
        return false;
    }

    ToolHarness h;
    juce::File folder = h.appData.getRoot().getChildFile ("Samples");
    library::SampleLibraryDatabase db;
    library::EmbeddingIndex index;
    std::map<juce::String, juce::int64> ids;
    std::shared_ptr<juce::StringArray> logged = std::make_shared<juce::StringArray>();
};

TEST (SampleLibraryTools, SearchFiltersByTextTempoKeyAndTagWithBoundValues)
{
    LibraryBench b;
    const std::pair<const char*, const char*> cases[] = {
        { R"({"query":"kick"})", "Kick Dusty,Kick Punchy" },
        { R"({"query":"trap","bpm_min":125,"bpm_max":135})", "Hat Closed,Kick Punchy" },
        { R"({"query":"","key":"Am"})", "Kick Punchy" },
        { R"({"query":"","key":"  "})", "Bass 808 Trap,Hat Closed,Kick Dusty,Kick Punchy,Loop 01,Loop 02,Loop 03,Loop 04,Loop 05,Loop 06,Loop 07,Loop 08,Loop 09,Loop 10,Loop 11,Loop 12,Loop 13,Loop 14,Loop 15,Loop 16" },
        { R"({"query":"","tag":"snare"})", "Snare Crack,Snare Room" },
        { R"({"query":"kick","max_results":1})", "Kick Dusty" },
        // Nothing written is the JSON value null, not an empty list.
        { R"({"query":"nothing like it"})", "null" },
        { R"({"query":"trap","bpm_min":150,"bpm_max":100})", "null" },
        // Outside text reaches the catalogue only as values.
        { R"({"query":"'; DROP TABLE samples; --"})", "null" },
        { R"({"query":"\" OR 1=1 OR \"","tag":"%"})", "null" },
        { R"({"query":"","key":"Am' OR '1'='1"})", "null" },
        { R"({"query":"kick*","tag":"_"})", "null" },
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ (LibraryBench::names (b.call ("search_sample_library", args)), expected) << args;
    EXPECT_EQ (b.db.getCount(), 38);
    for (const auto* args : { R"({"query":"kick","max_results":0})", R"({"query":"kick","max_results":-3})",
                              R"({"query":"kick","bpm_min":18446744073709551616})", R"({"query":"kick","bpm_max":1000})" })
        EXPECT_EQ (b.h.create ("search_sample_library", args), nullptr) << args;

    // A row with every value and a row with few: known values only, in order.
    const auto kicks = b.call ("search_sample_library", R"({"query":"kick"})");
    EXPECT_EQ (LibraryBench::keysOf (kicks[0]), "id,name,path,duration_ms,tags,source");
    EXPECT_EQ (LibraryBench::keysOf (kicks[1]), "id,name,path,duration_ms,bpm,key,tags,loudness_lufs,source");
    EXPECT_EQ ((juce::int64) kicks[1]["id"], b.ids["Kick Punchy"]);
    EXPECT_EQ (kicks[1]["path"].toString(), b.folder.getChildFile ("Kick Punchy.wav").getFullPathName());
    EXPECT_EQ ((int) kicks[1]["duration_ms"], 250);
    EXPECT_DOUBLE_EQ ((double) kicks[1]["bpm"], 128.0);
    EXPECT_EQ (kicks[1]["key"].toString(), "Am");
    EXPECT_EQ (kicks[1]["tags"].toString(), "kick, punchy");
    EXPECT_DOUBLE_EQ ((double) kicks[1]["loudness_lufs"], -8.5);
    EXPECT_EQ (kicks[1]["source"].toString(), "Trap Pack");
    EXPECT_FALSE (b.h.lastResultText.containsChar ('\n'));
    EXPECT_TRUE (b.loggedLine ("search_sample_library: 2 results for 'kick'"));

    // Read-only: no undo step, nothing changed.
    EXPECT_FALSE (b.h.undoManager.canUndo());
    EXPECT_EQ (b.h.create ("search_sample_library", "[\"kick\"]"), nullptr);
}

TEST (SampleLibraryTools, SimilarSamplesComeNearestFirstWithoutTheReferenceOrRemovedRows)
{
    LibraryBench b;
    const auto vector = [] (float x, float y, float z)
    {
        library::EmbeddingIndex::Vector v {};
        v[0] = x;
        v[1] = y;
        v[2] = z;
        return v;
    };
    b.index.addEmbedding (b.ids["Kick Punchy"], vector (1.0f, 0.0f, 0.0f), "kick");
    b.index.addEmbedding (b.ids["Kick Dusty"], vector (1.0f, 0.3f, 0.0f), "kick");
    b.index.addEmbedding (b.ids["Hat Closed"], vector (0.2f, 1.0f, 0.0f), "hat");
    b.index.addEmbedding (b.ids["Snare Crack"], vector (0.0f, 0.0f, 1.0f), "snare");
    b.index.addEmbedding (b.ids["Snare Room"], vector (1.0f, 0.1f, 0.0f), "snare");
    ASSERT_TRUE (b.db.removeById (b.ids["Snare Room"])); // still in the index

    const auto byId = "{\"sample_id\":" + juce::String (b.ids["Kick Punchy"]);
    const auto similar = b.call ("find_similar_samples", byId + "}");
    EXPECT_EQ (LibraryBench::names (similar), "Kick Dusty,Hat Closed,Snare Crack");
    EXPECT_EQ (LibraryBench::keysOf (similar[0]), "id,name,path,duration_ms,distance,tags,source");
    EXPECT_EQ (LibraryBench::keysOf (similar[1]), "id,name,path,duration_ms,distance,bpm,tags,source");
    EXPECT_NEAR ((double) similar[0]["distance"], 1.0 - 1.0 / std::sqrt (1.09), 1e-5);
    EXPECT_LT ((double) similar[0]["distance"], (double) similar[1]["distance"]);
    EXPECT_NEAR ((double) similar[2]["distance"], 1.0, 1e-5);
    EXPECT_TRUE (b.loggedLine ("find_similar_samples: 4 results for sample ID " + juce::String (b.ids["Kick Punchy"])));

    // The count bounds the index's hits: the nearest is gone, so one of two is written.
    EXPECT_EQ (LibraryBench::names (b.call ("find_similar_samples", byId + ",\"count\":2}")), "Kick Dusty");
    EXPECT_EQ (b.h.create ("find_similar_samples", byId + ",\"count\":0}"), nullptr);

    const auto byPath = juce::JSON::toString (b.folder.getChildFile ("Kick Punchy.wav").getFullPathName());
    EXPECT_EQ (LibraryBench::names (b.call ("find_similar_samples", "{\"sample_path\":" + byPath + "}")),
               "Kick Dusty,Hat Closed,Snare Crack");

    // A known sample without a vector finds nothing and says so; an id nobody has names no sample.
    EXPECT_EQ (b.error ("find_similar_samples", "{\"sample_id\":" + juce::String (b.ids["Pad Warm"]) + "}"),
               "Nothing in the sample library matched the sample with id " + juce::String (b.ids["Pad Warm"])
                   + " (it may not have been analysed yet)");
    EXPECT_EQ (b.error ("find_similar_samples", R"({"sample_id":99999})"), "No sample with id 99999 is in the sample library");

    // A reference that is not there is an error, never an answer.
    const std::pair<const char*, const char*> missing[] = {
        { R"({"sample_path":"/nowhere/else.wav"})", "No sample at \"/nowhere/else.wav\" is in the sample library" },
        { R"({"sample_id":0})", "No sample with id 0 is in the sample library" },
        { "{}", "Name the reference sample by sample_id or sample_path" },
    };
    for (const auto& [args, why] : missing)
    {
        auto answer = b.h.create ("find_similar_samples", args);
        auto* action = dynamic_cast<model::DAWAction*> (answer.get());
        ASSERT_NE (action, nullptr) << args;
        EXPECT_EQ (action->getToolResultKind(), model::DAWAction::ToolResultKind::error) << args;
        EXPECT_EQ (juce::JSON::parse (action->getToolResultText())["error"].toString(), why) << args;
    }
    EXPECT_EQ (b.h.create ("find_similar_samples", R"({"sample_id":-4.7})"), nullptr);

    b.h.registry.setSampleLibrary (&b.db, nullptr);
    EXPECT_EQ (b.error ("find_similar_samples", byId + "}"), "Sample library or embedding index not available");
    EXPECT_FALSE (b.h.undoManager.canUndo());
}

TEST (SampleLibraryTools, RecommendationsLoosenKeyThenTempoOnlyWhileNothingFits)
{
    LibraryBench b;
    // 128 BPM in C: the kick keyed Am fits once the key goes; the kick without a
    // tempo would need the tempo to go as well, which the first kick spares.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"role":"kick"})", "Kick Punchy" },
        { R"({"role":"perc"})", "Perc Shaker" },          // only after the tempo range went too
        { R"({"role":""})", "Pad Warm" },                 // no tag filter: tempo and key alone
        { R"({"role":"snare","count":1})", "Snare Crack" }, // both snares lie outside 118..138: the range went
        { R"({"role":"clap"})", "null" },
        { R"({"role":"kick","count":20})", "Kick Punchy" },
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ (LibraryBench::names (b.call ("recommend_samples_for_track", args)), expected) << args;
    for (const auto* args : { R"({"role":"kick","count":0})", R"({"role":"kick","count":-2})", R"({"role":"kick","count":1e300})" })
        EXPECT_EQ (b.h.create ("recommend_samples_for_track", args), nullptr) << args;
    EXPECT_TRUE (b.loggedLine ("recommend_samples_for_track: 1 kick samples at 128.0 BPM"));

    // The track name is read by nobody.
    EXPECT_EQ (LibraryBench::names (b.call ("recommend_samples_for_track", R"({"role":"kick","track_name":"Bass"})")), "Kick Punchy");

    // Called from a worker while the message loop runs, as the chat and an agent call it.
    b.h.project->setTempo (140.0);
    juce::String fromWorker;
    std::atomic<bool> done { false };
    std::thread worker ([&]
    {
        auto action = b.h.registry.create ("recommend_samples_for_track", *b.h.project, nullptr,
                                           juce::JSON::parse (R"({"role":"snare"})"));
        if (auto* ai = dynamic_cast<model::DAWAction*> (action.get()))
            fromWorker = ai->getToolResultText();
        done = true;
    });
    EXPECT_TRUE (pumpUntil ([&done] { return done.load(); }));
    worker.join();
    EXPECT_EQ (LibraryBench::names (juce::JSON::parse (fromWorker)), "Snare Crack");
}

TEST (SampleLibraryTools, DrumKitsFillEachRoleAndNameAlternatives)
{
    LibraryBench b;
    const auto kit = b.call ("create_drum_kit_from_library", R"({"style":"trap"})");
    EXPECT_EQ (LibraryBench::keysOf (kit), "kick,snare,hat") << "no clap in the library";
    EXPECT_EQ (kit["kick"]["name"].toString(), "Kick Punchy");
    EXPECT_EQ (LibraryBench::keysOf (kit["kick"]), "id,name,path,bpm,tags,source") << "one row: no alternatives";
    EXPECT_EQ (kit["snare"]["name"].toString(), "Snare Crack");
    EXPECT_EQ (kit["hat"]["name"].toString(), "Hat Closed");
    EXPECT_TRUE (b.loggedLine ("create_drum_kit_from_library: assembled kit with 4 roles at 128 BPM, style: trap"));

    // A style no sample mentions: each role from its tag alone; without a tempo,
    // two snares give one alternative; a role named twice is written once.
    const auto tagOnly = b.call ("create_drum_kit_from_library", R"({"style":"polka","bpm":0,"roles":["snare","kick","snare"]})");
    EXPECT_EQ (LibraryBench::keysOf (tagOnly), "snare,kick");
    EXPECT_EQ (tagOnly["snare"]["name"].toString(), "Snare Crack");
    ASSERT_EQ (tagOnly["snare"]["alternatives"].size(), 1);
    EXPECT_EQ (tagOnly["snare"]["alternatives"][0]["name"].toString(), "Snare Room");
    EXPECT_EQ (LibraryBench::keysOf (tagOnly["snare"]["alternatives"][0]), "id,name,path");
    EXPECT_EQ (LibraryBench::keysOf (tagOnly["kick"]), "id,name,path,tags,source,alternatives") << "Kick Dusty has no tempo";
    EXPECT_TRUE (b.loggedLine ("assembled kit with 3 roles at 0 BPM, style: polka"));

    EXPECT_EQ (b.error ("create_drum_kit_from_library", R"({"style":"x","roles":[]})"),
               "roles names no drum role; no kit was made");
    EXPECT_TRUE (b.loggedLine ("assembled kit with 0 roles at 128 BPM, style: x"));
    // Roles that no sample matches make no kit, and the answer says so.
    EXPECT_EQ (b.error ("create_drum_kit_from_library", R"({"style":"x","roles":["cowbell","gong"]})"),
               "No sample in the library matched any of the roles cowbell, gong; no kit was made");
    EXPECT_EQ (b.h.create ("create_drum_kit_from_library", R"({"style":"trap","roles":"kick"})"), nullptr);
    EXPECT_EQ (b.h.lastRefusal, "roles is a list");
    EXPECT_EQ (LibraryBench::keysOf (b.call ("create_drum_kit_from_library", R"({"style":"trap","roles":["", " ", "perc"]})")), "perc");
    EXPECT_FALSE (b.h.undoManager.canUndo());
}

TEST (SampleLibraryTools, DrumKitsTakeAtMostTheRolesTheToolOffersAndRefuseLongerListsBeforeAnyQuery)
{
    LibraryBench b;
    const auto rolesOf = [] (int n)
    {
        juce::StringArray roles;
        for (int i = 0; i < n; ++i)
            roles.add ("\"" + juce::StringArray { "kick", "snare", "hat", "clap", "perc" }[i % 5] + "\"");
        return R"({"style":"trap","roles":[)" + roles.joinIntoString (",") + "]}";
    };

    EXPECT_EQ (LibraryBench::keysOf (b.call ("create_drum_kit_from_library", rolesOf (5))), "kick,snare,hat,perc");

    for (const int asked : { 6, 1000 })
    {
                const auto refusal = b.error ("create_drum_kit_from_library", rolesOf (asked));
        EXPECT_EQ (refusal, "A drum kit has at most 5 roles (kick, snare, hat, clap, perc); " + juce::String (asked)
                                + " were asked for. Ask for at most 5.");
        EXPECT_FALSE (b.loggedLine ("assembled kit with " + juce::String (asked) + " roles at 128 BPM, style: trap")) << "no kit is assembled from a refused list";
    }
}

TEST (SampleLibraryTools, TextSearchRanksByTheEmbeddingAndFallsBackToKeywords)
{
    LibraryBench b;
    // Four dimensions stand for four sounds; each description points at one.
    const std::map<juce::String, std::vector<float>> words {
        { "trap kick", { 1, 0, 0, 0, 0 } }, { "dusty", { 0, 0, 0, 0, 1 } }, { "loop", { 0, 0, 0, 1, 0 } } };
    auto embedder = std::make_unique<TestClapEmbedder> (5);
    embedder->textHook = [words] (const juce::String& text)
    {
        const auto it = words.find (text);
        return it != words.end() ? it->second : std::vector<float> (5, 0.0f);
    };
    b.index.setClapEmbedder (std::move (embedder));
    b.index.addClapEmbedding (b.ids["Kick Punchy"], { 1, 0, 0, 0, 0 }, "");
    b.index.addClapEmbedding (b.ids["Kick Dusty"], { 1, 1, 0, 0, 0 }, "");
    b.index.addClapEmbedding (b.ids["Hat Closed"], { 0, 1, 0, 0, 0 }, "");
    b.index.addClapEmbedding (b.ids["Snare Room"], { 0.1f, 0, 0, 0, 1 }, "");
    b.index.addClapEmbedding (b.ids["Perc Shaker"], { 1, 0.1f, 0, 0, 0 }, "");
    ASSERT_TRUE (b.db.removeById (b.ids["Snare Room"]));
    ASSERT_TRUE (b.db.removeById (b.ids["Perc Shaker"]));

    const auto answer = b.call ("clap_search_samples", R"({"query":"  trap kick "})");
    EXPECT_EQ (answer["query"].toString(), "trap kick");
    EXPECT_EQ (answer["method"].toString(), "clap");
    EXPECT_EQ ((int) answer["count"], 2);
    EXPECT_EQ (LibraryBench::names (answer["results"]), "Kick Punchy,Kick Dusty") << "removed rows skipped, the hat too far";
    EXPECT_EQ (LibraryBench::keysOf (answer["results"][0]), "id,name,path,duration_ms,bpm,key,tags,source,distance");
    EXPECT_NEAR ((double) answer["results"][0]["distance"], 0.0, 1e-6);
    EXPECT_NEAR ((double) answer["results"][1]["distance"], 1.0 - std::sqrt (0.5), 1e-5);
    EXPECT_TRUE (b.loggedLine ("clap_search_samples: 'trap kick' method=clap count=2"));

    // max_results is from 1 to 25; outside that it is refused.
    EXPECT_EQ ((int) b.call ("clap_search_samples", R"({"query":"trap kick","max_results":1})")["count"], 1);
    for (const auto* args : { R"({"query":"trap kick","max_results":0})", R"({"query":"loop","max_results":100})" })
        EXPECT_EQ (b.h.create ("clap_search_samples", args), nullptr) << args;
    const auto loops = b.call ("clap_search_samples", R"({"query":"loop","max_results":25})");
    EXPECT_EQ (loops["method"].toString(), "fts") << "no sound lies near the words";
    EXPECT_EQ ((int) loops["count"], 25);
    EXPECT_EQ (loops["results"][24]["name"].toString(), "Loop 25");
    EXPECT_FALSE (loops["results"][0].hasProperty ("distance"));

    // Every embedding hit was removed from the catalogue: the keywords answer.
    const auto dusty = b.call ("clap_search_samples", R"({"query":"dusty"})");
    EXPECT_EQ (dusty["method"].toString(), "fts");
    EXPECT_EQ (LibraryBench::names (dusty["results"]), "Kick Dusty");

    const auto none = b.call ("clap_search_samples", R"({"query":"zither"})");
    EXPECT_EQ (b.h.lastResultText, R"({"query": "zither", "method": "fts", "count": 0, "results": null})");
    EXPECT_EQ (b.error ("clap_search_samples", R"({"query":" \t "})"), "query must not be empty");

    // An embedder that is not ready, or no index at all: keywords, no distances.
    b.index.setClapEmbedder (std::make_unique<TestClapEmbedder> (5, false));
    for (auto* index : { &b.index, static_cast<library::EmbeddingIndex*> (nullptr) })
    {
        b.h.registry.setSampleLibrary (&b.db, index);
        const auto keywords = b.call ("clap_search_samples", R"({"query":"trap kick"})");
        EXPECT_EQ (keywords["method"].toString(), "fts");
        EXPECT_EQ (LibraryBench::names (keywords["results"]), "Kick Punchy");
        EXPECT_FALSE (keywords["results"][0].hasProperty ("distance"));
    }
    EXPECT_FALSE (b.h.undoManager.canUndo());
}

TEST (SampleLibraryTools, AClosedCatalogueIsNotAvailableAndErrorsStillPerform)
{
    LibraryBench b;
    b.db.close();
    const std::tuple<const char*, const char*, const char*> calls[] = {
        { "search_sample_library", R"({"query":"kick"})", "Sample library database not available" },
        { "find_similar_samples", R"({"sample_id":1})", "Sample library or embedding index not available" },
        { "recommend_samples_for_track", R"({"role":"kick"})", "Sample library database not available" },
        { "create_drum_kit_from_library", R"({"style":"trap"})", "Sample library database not available" },
        { "clap_search_samples", R"({"query":"kick"})", "Sample library database not available" },
    };
    for (const auto& [tool, args, message] : calls)
    {
        auto action = b.h.create (tool, args);
        auto* ai = dynamic_cast<model::DAWAction*> (action.get());
        ASSERT_NE (ai, nullptr) << tool;
        EXPECT_TRUE (ai->perform());
        EXPECT_EQ (ai->getToolResultKind(), model::DAWAction::ToolResultKind::error) << "an error, never a success";
        EXPECT_EQ (juce::JSON::parse (ai->getToolResultText())["error"].toString(), message) << tool;
        EXPECT_TRUE (ai->undo());
    }
}
} // namespace librarytools
} // namespace kavrodaw::test
