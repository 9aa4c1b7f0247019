#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "app/CallCancellation.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/TempAppData.h"

#include <limits>

using namespace kavrodaw;
using kavrodaw::library::LibraryQuery;
using kavrodaw::library::SampleLibraryDatabase;
using kavrodaw::library::SampleRecord;

namespace
{
struct Row
{
    const char* name;
    std::optional<double> bpm;
    std::optional<juce::String> key;
    std::optional<juce::String> tags;
    juce::int64 durationMs;
    const char* source;
};

class Catalogue : public ::testing::Test
{
protected:
    test::TempAppData appData;
    juce::File file = appData.getRoot().getChildFile ("sample_library.db");
    SampleLibraryDatabase db;

    void SetUp() override { ASSERT_TRUE (db.open (file)); }

    juce::int64 add (const Row& row)
    {
        SampleRecord r;
        r.name = juce::CharPointer_UTF8 (row.name);
        r.path = "/lib/" + r.name + ".wav";
        r.bpm = row.bpm;
        r.key = row.key;
        r.tags = row.tags;
        r.durationMs = row.durationMs;
        r.source = row.source;
        return db.upsertSample (r);
    }

    juce::StringArray names (const LibraryQuery& q) const
    {
        juce::StringArray result;
        for (const auto& r : db.query (q))
            result.add (r.name);
        return result;
    }
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();
} // namespace

TEST_F (Catalogue, UpsertKeepsTheRowAndWhatAnalysisStoredUnlessTheRecordCarriesIt)
{
    SampleRecord r;
    r.path = "/lib/Kick.wav";
    r.name = "Kick";
    r.bpm = 90.0;
    r.key = "Dbmin";
    r.tags = "kick";
    const auto id = db.upsertSample (r);
    ASSERT_GT (id, 0);
    ASSERT_TRUE (db.updateLoudness (id, -12.5f));
    ASSERT_TRUE (db.updateFavorite (id, true));
    ASSERT_TRUE (db.updateExtendedMetadata (id, "{\"mood\":\"dark\"}"));
    ASSERT_TRUE (db.updateSampleFormat (id, 48000, 24));
    ASSERT_TRUE (db.updateRmsAndCrest (id, -18.0f, 4.0f));

    SampleRecord again;
    again.path = r.path;
    again.name = "Kick renamed";
    again.durationMs = 750;
    again.mtime = 42;
    again.sizeBytes = 1234;
    again.source = "splice";
    EXPECT_EQ (db.upsertSample (again), id);

    auto stored = db.getById (id);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->name, "Kick renamed");
    EXPECT_EQ (stored->durationMs, 750);
    EXPECT_EQ (stored->mtime, 42);
    EXPECT_EQ (stored->sizeBytes, 1234);
    EXPECT_EQ (stored->source, "splice");
    EXPECT_EQ (stored->bpm, 90.0);
    EXPECT_EQ (stored->key, juce::String ("C#m")); // stored in the canonical spelling
    EXPECT_EQ (stored->tags, juce::String ("kick"));
    EXPECT_EQ (stored->loudnessLufs, -12.5f);
    EXPECT_TRUE (stored->favorite);
    EXPECT_EQ (stored->extendedMetadata, "{\"mood\":\"dark\"}");
    EXPECT_EQ (stored->sampleRate, 48000);
    EXPECT_EQ (stored->bitsPerSample, 24);
    EXPECT_EQ (stored->rmsDb, -18.0f);
    EXPECT_EQ (stored->crestFactor, 4.0f);

    again.bpm = 100.0;
    again.tags = "perc";
    EXPECT_EQ (db.upsertSample (again), id);
    EXPECT_EQ (db.getById (id)->bpm, 100.0);
    EXPECT_EQ (db.getById (id)->tags, juce::String ("perc"));

    LibraryQuery q;
    q.searchText = "renamed";
    EXPECT_EQ (names (q), juce::StringArray ({ "Kick renamed" })); // the trigger re-indexed the row
    EXPECT_EQ (db.upsertSamples ({}), 0);
}

TEST_F (Catalogue, AnalysisResultsNeverReplaceAStoredTempoOrKey)
{
    struct Case
    {
        std::optional<double> storedBpm;
        std::optional<juce::String> storedKey;
        std::optional<double> givenBpm;
        std::optional<juce::String> givenKey;
        std::optional<double> expectedBpm;
        std::optional<juce::String> expectedKey;
    };
    const Case cases[] = {
        { 90.0, juce::String ("C"), 120.0, juce::String ("Am"), 90.0, juce::String ("CM") },
        { 0.0, std::nullopt, 120.0, juce::String ("A minor"), 120.0, juce::String ("Am") },
        { std::nullopt, std::nullopt, 120.0, std::nullopt, 120.0, std::nullopt },
        { std::nullopt, std::nullopt, notANumber, std::nullopt, std::nullopt, std::nullopt },
        { 0.0, juce::String ("Gm"), std::nullopt, std::nullopt, 0.0, juce::String ("Gm") },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        const auto name = "case " + std::to_string (n++);
        const auto id = add ({ name.c_str(), c.storedBpm, c.storedKey, juce::String ("old"), 0, "user" });
        ASSERT_TRUE (db.updateAnalysis (id, {}, {}, {})); // changes nothing
        ASSERT_TRUE (db.updateAnalysis (id, c.givenBpm, c.givenKey, std::nullopt));
        const auto stored = db.getById (id);
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (stored->bpm, c.expectedBpm);
        EXPECT_EQ (stored->key, c.expectedKey);
        EXPECT_EQ (stored->tags, juce::String ("old"));
    }

    EXPECT_TRUE (db.updateAnalysis (987654, 120.0, {}, {})); // an unknown id is not an error
}

TEST_F (Catalogue, EmbeddingsAreStoredAsRawFloatsAndReadBackByWholeFloats)
{
    const auto id = add ({ "pad", {}, {}, {}, 0, "user" });
    std::vector<float> values (128);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i) * 0.5f - 3.0f;

    ASSERT_TRUE (db.updateEmbedding (id, values.data(), 128));
    test::RawConnection raw (file);
    EXPECT_EQ (raw.value ("SELECT length(embedding) || embedding_type FROM samples"), "512mfcc");
    EXPECT_EQ (db.getEmbedding (id), values);

    raw.exec ("UPDATE samples SET embedding_type = 'other'");
    ASSERT_TRUE (db.updateClapEmbedding (id, values.data(), 3));
    EXPECT_EQ (raw.value ("SELECT length(clap_embedding) || embedding_type FROM samples"), "12other");
    EXPECT_EQ (db.getClapEmbedding (id).size(), 3u);
    EXPECT_TRUE (db.getAllEmbeddings ("mfcc").empty());
    EXPECT_EQ (db.getAllEmbeddings ("").size(), 1u);
    EXPECT_EQ (db.getAllEmbeddings ("' OR 1=1 --").size(), 0u); // the type is a value, not SQL

    // A BLOB with a trailing remainder reads as its whole floats only.
    raw.exec ("UPDATE samples SET embedding = embedding || x'0102'");
    EXPECT_EQ (db.getEmbedding (id), values);
}

TEST_F (Catalogue, QueriesFollowTheirFiltersAndTakeEveryTypedTextLiterally)
{
    const Row rows[] = {
        { "dark kick 01", 125.0, juce::String ("Am"), juce::String ("kick, dark"), 500, "user" },
        { "Bright Snare", 62.5, juce::String ("C#m"), juce::String ("snare"), 1500, "splice" },
        { "Fast Hat", 250.0, juce::String ("CM"), juce::String ("hat"), 250, "user" },
        { "Zero Tempo", 0.0, std::nullopt, std::nullopt, 3000, "user" },
        { "No Tempo", std::nullopt, juce::String (""), juce::String ("pad"), 8000, "import" },
        { "Slow Bass", 100.0, std::nullopt, juce::String ("bass"), 4000, "user" },
        { "it's a \"quote\"", 90.0, std::nullopt, juce::String ("100% wet"), 100, "user" },
        { "under_score", 90.0, std::nullopt, juce::String ("a_b"), 100, "user" },
        { "'; DROP TABLE samples; --", std::nullopt, std::nullopt, juce::String ("aXb"), 100, "user" },
        { "Кик барабан", std::nullopt, std::nullopt, juce::String ("perc"), 100, "user" },
        { "NEAR name", std::nullopt, std::nullopt, std::nullopt, 100, "user" },
        { "back\\slash", std::nullopt, std::nullopt, juce::String ("c\\d"), 100, "user" },
    };
    for (const auto& row : rows)
        ASSERT_GT (add (row), 0);

    auto with = [] (auto change)
    {
        LibraryQuery q;
        change (q);
        return q;
    };

    struct Case
    {
        const char* what;
        LibraryQuery query;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "prefix words", with ([] (auto& q) { q.searchText = "dark-kick_01"; }), { "dark kick 01" } },
        { "prefix of a word", with ([] (auto& q) { q.searchText = "bri sna"; }), { "Bright Snare" } },
        { "separators only", with ([] (auto& q) { q.searchText = " - _ "; q.limit = 2; }), { "'; DROP TABLE samples; --", "Bright Snare" } },
        { "tempo with half and double", with ([] (auto& q) { q.bpmMin = 120.0; q.bpmMax = 130.0; }),
          { "Bright Snare", "Fast Hat", "dark kick 01" } },
        { "only a minimum", with ([] (auto& q) { q.bpmMin = 200.0; }), { "Fast Hat", "Slow Bass", "dark kick 01" } },
        { "NaN and infinity are absent", with ([] (auto& q) { q.bpmMin = notANumber; q.bpmMax = infinite; q.limit = 3; }),
          { "'; DROP TABLE samples; --", "Bright Snare", "Fast Hat" } },
        { "out-of-range tempos are clamped", with ([] (auto& q) { q.bpmMin = -50.0; q.bpmMax = 1e300; }),
          { "Bright Snare", "Fast Hat", "Slow Bass", "dark kick 01", "it's a \"quote\"", "under_score" } },
        { "key in any spelling", with ([] (auto& q) { q.keyFilter = "Db minor"; }), { "Bright Snare" } },
        { "major key", with ([] (auto& q) { q.keyFilter = "C"; }), { "Fast Hat" } },
        { "empty key", with ([] (auto& q) { q.keyFilter = ""; }), { "No Tempo" } },
        { "two tags", with ([] (auto& q) { q.tagFilter = "kick, snare"; }), { "Bright Snare", "dark kick 01" } },
        { "one tag with empty items", with ([] (auto& q) { q.tagFilter = "bass,, "; }), { "Slow Bass" } },
        { "tag matches the name too", with ([] (auto& q) { q.tagFilter = "tempo"; }), { "No Tempo", "Zero Tempo" } },
        { "percent is literal", with ([] (auto& q) { q.tagFilter = "%"; }), { "it's a \"quote\"" } },
        { "underscore is literal", with ([] (auto& q) { q.tagFilter = "a_b"; }), { "under_score" } },
        { "backslash is literal", with ([] (auto& q) { q.tagFilter = "c\\d"; }), { "back\\slash" } },
        { "genres search tags only", with ([] (auto& q) { q.genreFilter = "pad, bass"; }), { "No Tempo", "Slow Bass" } },
        { "duration bounds", with ([] (auto& q) { q.minDurationMs = 1500.0; q.maxDurationMs = 4000.9; }),
          { "Bright Snare", "Slow Bass", "Zero Tempo" } },
        { "huge duration bounds", with ([] (auto& q) { q.minDurationMs = 1e300; }), {} },
        { "source", with ([] (auto& q) { q.sourceFilter = "splice"; }), { "Bright Snare" } },
        { "limit 0", with ([] (auto& q) { q.limit = 0; }), {} },
        { "offset past the end", with ([] (auto& q) { q.offset = 50; }), {} },
        { "negative offset", with ([] (auto& q) { q.offset = -5; q.limit = 1; }), { "'; DROP TABLE samples; --" } },
        { "apostrophe and quotes", with ([] (auto& q) { q.searchText = "it's \"quote\""; }), { "it's a \"quote\"" } },
        { "statement text", with ([] (auto& q) { q.searchText = "'; DROP TABLE samples; --"; }), { "'; DROP TABLE samples; --" } },
        { "NEAR is a word", with ([] (auto& q) { q.searchText = "NEAR"; }), { "NEAR name" } },
        { "column filter is a word", with ([] (auto& q) { q.searchText = "name:near"; }), {} },
        { "star is punctuation", with ([] (auto& q) { q.searchText = "* bright*"; }), { "Bright Snare" } },
        { "non-Latin letters", with ([] (auto& q) { q.searchText = juce::CharPointer_UTF8 ("кик"); }), { juce::String (juce::CharPointer_UTF8 ("Кик барабан")) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (names (c.query), c.expected);
    }

    LibraryQuery huge;
    huge.searchText = juce::String::repeatedString ("ab\"'* NEAR ", 10000);
    EXPECT_TRUE (db.query (huge).empty());
    EXPECT_EQ (db.getCount(), (int) std::size (rows)); // nothing was dropped
}

TEST_F (Catalogue, TagLookupsThroughTheSubstringIndexFindWhatReadingEveryRowFinds)
{
    const Row rows[] = {
        { "Dusty Kick", 90.0, std::nullopt, juce::String ("kick, drums"), 100, "user" },
        { "KICKER loop", 180.0, std::nullopt, juce::String ("loop"), 100, "user" },
        { "Wet Snare", 95.0, std::nullopt, juce::String ("snare, 100% wet"), 100, "user" },
        { "Sub one", 120.0, std::nullopt, juce::String (juce::CharPointer_UTF8 ("Бас, sub")), 100, "user" },
        { "Lead", 120.0, std::nullopt, juce::String ("lead, \"quoted\" synth"), 100, "user" },
        { "Pad", std::nullopt, std::nullopt, std::nullopt, 100, "user" },
        { "FX riser", 140.0, std::nullopt, juce::String ("fx, trap"), 100, "user" },
        { "Vox chop", 70.0, std::nullopt, juce::String ("vocal, Trap"), 100, "user" },
    };
    for (const auto& row : rows)
        ASSERT_GT (add (row), 0);
    ASSERT_TRUE (db.hasTagIndex());

    struct Case
    {
        std::optional<juce::String> tags, genres;
        std::optional<double> bpmMin, bpmMax;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "kick", {}, {}, {}, { "Dusty Kick", "KICKER loop" } },               // name or tags, any ASCII case
        { "KICK, snare", {}, {}, {}, { "Dusty Kick", "KICKER loop", "Wet Snare" } },
        { "ick", {}, 85.0, 100.0, { "Dusty Kick", "KICKER loop" } },           // 180 counts at half tempo
        { "0% w", {}, {}, {}, { "Wet Snare" } },                                // percent and blank taken literally
        { "\"quoted\"", {}, {}, {}, { "Lead" } },
        { juce::String (juce::CharPointer_UTF8 ("Бас")), {}, {}, {}, { "Sub one" } },
        { juce::String (juce::CharPointer_UTF8 ("бас")), {}, {}, {}, {} },      // letters past ASCII keep their case
        { "fx", {}, {}, {}, { "FX riser" } },                                   // too short for the index
        { "zzz, qqq", {}, {}, {}, {} },
        { {}, "trap", {}, {}, { "FX riser", "Vox chop" } },
        { "c", "trap, drums", {}, {}, { "Dusty Kick", "Vox chop" } },
    };

    const auto run = [this, &cases]
    {
        std::vector<juce::StringArray> results;
        for (const auto& c : cases)
        {
            LibraryQuery q;
            q.tagFilter = c.tags;
            q.genreFilter = c.genres;
            q.bpmMin = c.bpmMin;
            q.bpmMax = c.bpmMax;
            results.push_back (names (q));
        }
        return results;
    };

    const auto indexed = run();
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (indexed[i].joinIntoString ("|"), cases[i].expected.joinIntoString ("|")) << "case " << i;

    // The same lists answer through the index: with its entries gone, what it narrows finds nothing.
    test::RawConnection raw (file);
    ASSERT_TRUE (raw.exec ("INSERT INTO samples_trigram(samples_trigram) VALUES('delete-all')"));
    LibraryQuery kick;
    kick.tagFilter = "kick";
    EXPECT_TRUE (names (kick).isEmpty());

    // Without the index every row is read, and the rows are the same.
    ASSERT_TRUE (raw.exec ("DROP TABLE samples_trigram"));
    EXPECT_FALSE (db.hasTagIndex());
    const auto plain = run();
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (plain[i].joinIntoString ("|"), indexed[i].joinIntoString ("|")) << "case " << i;
}

TEST_F (Catalogue, TheQueryIsPreparedWithPlaceholdersAndLoggedWithoutValues)
{
    LibraryQuery q;
    q.searchText = "dark-kick_01 say\"hi\"";
    q.bpmMin = 92.5;
    q.tagFilter = "100%";
    q.limit = 20000;
    const auto built = SampleLibraryDatabase::buildQuery (q);
    EXPECT_EQ (built.values[0].toString(), "\"dark\"* AND \"kick\"* AND \"01\"* AND \"say\"\"hi\"\"\"*");
    EXPECT_EQ (static_cast<double> (built.values[1]), 92.5);
    EXPECT_EQ (static_cast<double> (built.values[2]), 999.0);
    EXPECT_EQ (built.values[3].toString(), "%100\\%%");
    EXPECT_EQ (static_cast<int> (built.values[4]), 10000);
    EXPECT_TRUE (built.sql.contains ("samples_fts MATCH ?1"));
    EXPECT_FALSE (built.sql.contains ("dark"));

    test::LibraryLogCapture log;
    juce::Thread::sleep (2100); // past the query log's interval
    db.query (q);
    ASSERT_EQ (log.countContaining ("SampleLibraryDB query: SELECT samples.id"), 1);
    EXPECT_FALSE (log.all().joinIntoString ("\n").contains ("dark"));
}

TEST_F (Catalogue, ReadsByIdPathAndManyIds)
{
    std::vector<juce::int64> ids;
    for (int i = 0; i < 1100; ++i)
        ids.push_back (db.upsertSample ([i] {
            SampleRecord r;
            r.path = "/many/" + juce::String (i) + ".wav";
            r.name = "n" + juce::String (i);
            r.mtime = 1000 + i;
            return r;
        }()));
    ids.push_back (999999); // no such row
    ids.push_back (ids.front()); // repeated

    const auto found = db.getByIds (ids);
    EXPECT_EQ (found.size(), 1100u);
    EXPECT_EQ (found.at (ids[1099]).name, "n1099");
    EXPECT_EQ (db.getByPath ("/many/7.wav")->name, "n7");
    EXPECT_FALSE (db.getByPath ("/MANY/7.wav").has_value());
    EXPECT_EQ (db.getMtimeForPath ("/many/7.wav"), 1007);
    EXPECT_EQ (db.getMtimeForPath ("/none.wav"), 0);

    db.updateAnalysis (ids[0], 0.0, {}, {});
    db.updateAnalysis (ids[1], 140.0, {}, {});
    const auto stats = db.getStats();
    EXPECT_EQ (stats.totalSamples, db.getCount());
    EXPECT_EQ (stats.bpmMin, 0.0);
    EXPECT_EQ (stats.bpmMax, 140.0);
    EXPECT_EQ ((int) db.getUnanalysedSamples().size(), db.getCount() - 2);
}

TEST_F (Catalogue, RowsHoldingTextsLongerThanASamplesArePassedOverByEveryReadAndNamedOnce)
{
    const auto kick = add ({ "kick", 120.0, juce::String ("C major"), juce::String ("drum, kick"), 500, "user" });
    const auto bloatedTags = add ({ "kick bloated", 120.0, {}, juce::String ("drum"), 500, "user" });
    const auto longName = add ({ "long name", 120.0, {}, juce::String ("drum"), 500, "user" });
    const auto bigMetadata = add ({ "kick metadata", 120.0, {}, juce::String ("drum"), 500, "user" });
    const auto lost = add ({ "lost", {}, {}, juce::String ("drum"), 500, "user" });

    // A damaged catalogue: 6 MB of tags, a name and metadata past all reason, a path longer than a path can be.
    test::RawConnection raw (file);
    const auto where = [] (juce::int64 id) { return " WHERE id = " + juce::String (id); };
    ASSERT_TRUE (raw.exec ("UPDATE samples SET tags = 'drum, ' || replace(hex(zeroblob(1500000)), '00', 'ab, ')" + where (bloatedTags)));
    ASSERT_TRUE (raw.exec ("UPDATE samples SET name = 'kick ' || hex(zeroblob(100000))" + where (longName)));
    ASSERT_TRUE (raw.exec ("UPDATE samples SET extended_metadata = '{\"a\": \"' || hex(zeroblob(100000)) || '\"}'" + where (bigMetadata)));
    ASSERT_TRUE (raw.exec ("UPDATE samples SET path = '/lib/' || hex(zeroblob(5000)) || '.wav'" + where (lost)));
    const auto lostPath = raw.value ("SELECT path FROM samples" + where (lost));

    test::LibraryLogCapture log;
    const auto ids = [] (const std::vector<SampleRecord>& rows)
    {
        juce::StringArray found;
        for (const auto& r : rows)
            found.add (juce::String (r.id));
        return found.joinIntoString (",");
    };
    for (int round = 0; round < 3; ++round)
    {
        LibraryQuery all;
        LibraryQuery byTag;
        byTag.tagFilter = "drum";
        byTag.bpmMin = 110.0;
        LibraryQuery byText;
        byText.searchText = "kick";
        for (const auto* q : { &all, &byTag, &byText })
            EXPECT_EQ (ids (db.query (*q)), juce::String (kick)) << "round " << round;
    }
    EXPECT_EQ (ids (db.getAllSamples()), juce::String (kick));
    EXPECT_EQ (ids (db.getUnanalysedSamples()), "");
    EXPECT_EQ ((int) db.getByIds ({ kick, bloatedTags, longName, bigMetadata, lost }).size(), 1);
    for (const auto id : { bloatedTags, longName, bigMetadata, lost })
        EXPECT_FALSE (db.getById (id).has_value()) << id;
    EXPECT_FALSE (db.getByPath (lostPath).has_value());

    for (const auto id : { bloatedTags, longName, bigMetadata, lost })
        EXPECT_EQ (log.countContaining ("passed over sample " + juce::String (id) + " ("), 1) << log.all().joinIntoString ("\n");
    EXPECT_EQ (log.countContaining ("passed over sample " + juce::String (kick) + " ("), 0);
}

TEST_F (Catalogue, AFileWhoseQueriesCannotBePreparedSaysSoOnceNotOncePerQuery)
{
    // A catalogue written by something else: a samples table without most of the columns a read selects.
    const auto foreign = appData.getRoot().getChildFile ("foreign.db");
    {
        test::RawConnection raw (foreign);
        ASSERT_TRUE (raw.exec ("CREATE TABLE samples (id INTEGER PRIMARY KEY, path TEXT NOT NULL, tags TEXT)"));
        ASSERT_TRUE (raw.exec ("INSERT INTO samples (path, tags) VALUES ('/a.wav', 'kick'), ('/b.wav', 'snare')"));
    }
    SampleLibraryDatabase other;
    ASSERT_TRUE (other.open (foreign));

    test::LibraryLogCapture log;
    for (int i = 0; i < 300; ++i)
    {
        LibraryQuery q;
        q.tagFilter = juce::StringArray { "kick", "snare", "hat" }[i % 3];
        q.searchText = i % 2 == 0 ? "dark" : "";
        EXPECT_TRUE (other.query (q).empty());
    }
    EXPECT_EQ (log.countContaining ("SampleLibraryDB query prepare failed"), 1) << log.all().joinIntoString ("\n");

    // Opened anew, the file says it again, once.
    ASSERT_TRUE (other.open (foreign));
    for (int i = 0; i < 10; ++i)
        other.query ({});
    EXPECT_EQ (log.countContaining ("SampleLibraryDB query prepare failed"), 2);
}

TEST_F (Catalogue, AQueryForACallThatWasGivenUpOnStopsInsteadOfReadingOn)
{
    test::RawConnection raw (file);
    ASSERT_TRUE (raw.exec ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO samples (path, name, source, tags) SELECT '/lib/' || i || '.wav', 'loop ' || i, 'user', 'loop' FROM n"));
    LibraryQuery q;
    q.limit = 10000;
    std::atomic<bool> givenUp { false };
    {
        const ScopedCallCancellation call (&givenUp);
        LibraryQuery some;
        some.limit = 3;
        EXPECT_EQ (db.query (some).size(), 3u) << "a call still waited for reads as usual";

        givenUp = true;
        test::LibraryLogCapture log;
        EXPECT_TRUE (db.query (q).empty());
        EXPECT_EQ (log.countContaining ("failed"), 0) << "a call given up on is no fault of the file";
    }
    // Another thread's call (or no call) is not touched by it.
    EXPECT_EQ (db.query (q).size(), 10000u);
}
