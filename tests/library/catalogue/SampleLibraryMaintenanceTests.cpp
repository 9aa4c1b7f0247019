#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "library/catalogue/FilenameMetadata.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/TempAppData.h"

using namespace kavrodaw;
using kavrodaw::library::SampleLibraryDatabase;
using kavrodaw::library::SampleRecord;

namespace
{
class Maintenance : public ::testing::Test
{
protected:
    test::TempAppData appData;
    juce::File file = appData.getRoot().getChildFile ("sample_library.db");
    SampleLibraryDatabase db;

    void SetUp() override { ASSERT_TRUE (db.open (file)); }

    juce::int64 addPath (const juce::String& path, const juce::String& name = {})
    {
        SampleRecord r;
        r.path = path;
        r.name = name.isNotEmpty() ? name : path.fromLastOccurrenceOf ("/", false, false);
        return db.upsertSample (r);
    }

    juce::StringArray paths() const
    {
        juce::StringArray result;
        for (const auto& r : db.getAllSamples())
            result.add (r.path);
        result.sort (false);
        return result;
    }
};

juce::String describe (const kavrodaw::library::FilenameMetadata& m)
{
    return (m.bpm ? juce::String (*m.bpm) : juce::String ("-")) + " | " + m.key.value_or ("-") + " | " + m.tags.value_or ("-");
}
} // namespace

TEST (FilenameMetadata, TempoKeyAndTypeWordsComeFromTheName)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Kick_120bpm_Am", "120 | Am | kick" },
        { "Snare C3 01", "- | - | snare" },
        { "Bass_Loop_90_F#min", "90 | - | bass, loop" },
        { "x_100_128", "100 | - | -" },
        { "59 251", "- | - | -" },
        { "60", "60 | - | -" },
        { "250", "250 | - | -" },
        { "128BPM", "128 | - | -" },
        { "bpm128", "128 | - | -" },
        { "bpm", "- | - | -" },
        { "99999999999999999999", "- | - | -" },
        { "lead F#m", "- | F#m | lead" },
        { "pad.Fmin", "- | Fm | pad" },
        { "Cmaj-chord", "- | CM | chord" },
        { "Dbm", "- | C#m | -" },
        { "Bb", "- | A#M | -" },
        { "A", "- | AM | -" },
        { "_B_", "- | BM | -" },
        { "C3", "- | - | -" },
        { "Bb1 G#2", "- | - | -" },
        { "Am_Em", "- | Am | -" },
        { "HAT hat Hat-hihat", "- | - | hat, hihat" },
        { "one-shot", "- | - | -" },
        { "", "- | - | -" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (describe (kavrodaw::library::parseFilenameMetadata (name)), expected) << name;
}

TEST (FilenameMetadata, KeysHaveOneCanonicalSpelling)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Am", "Am" },       { "F#m", "F#m" },           { "Cmaj", "CM" },   { "Dbmin", "C#m" },  { "A", "AM" },
        { "C#M", "C#M" },     { "Db Major", "C#M" },      { "A Minor", "Am" }, { "Bb", "A#M" },    { "Cb", "BM" },
        { "E#m", "Fm" },      { "  g minor ", "Gm" },     { "H", "" },         { "Amx", "" },      { "", "" },
        { "C##", "" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (kavrodaw::library::canonicalKey (text), expected) << text;
}

TEST_F (Maintenance, BackfillOnlyFillsWhatIsStillMissingAndSettlesAfterOneRun)
{
    const auto fresh = addPath ("/lib/Kick_120bpm_Am.wav", "Kick_120bpm_Am");
    const auto userEdited = addPath ("/lib/Bass_90_Em.wav", "Bass_90_Em");
    const auto zeroTempo = addPath ("/lib/Pad_100.wav", "Pad_100");
    const auto tagged = addPath ("/lib/Snare_hat.wav", "Snare_hat");
    const auto plain = addPath ("/lib/Noise.wav", "Noise");

    // The user's "Set BPM" and "Set Key" values, an analysed tempo of 0 and existing tags.
    test::RawConnection raw (file);
    ASSERT_TRUE (raw.exec ("UPDATE samples SET bpm = 93.5, key = 'Gm' WHERE id = " + juce::String (userEdited)));
    ASSERT_TRUE (raw.exec ("UPDATE samples SET bpm = 0 WHERE id = " + juce::String (zeroTempo)));
    ASSERT_TRUE (raw.exec ("UPDATE samples SET tags = 'mine' WHERE id = " + juce::String (tagged)));

    test::LibraryLogCapture log;
    EXPECT_EQ (db.backfillFromFilenames(), 3);
    EXPECT_EQ (db.backfillFromFilenames(), 0);
    EXPECT_EQ (log.countContaining ("backfilled "), 1);

    auto row = [this] (juce::int64 id) { return *db.getById (id); };
    EXPECT_EQ (row (fresh).bpm, 120.0);
    EXPECT_EQ (row (fresh).key, juce::String ("Am"));
    EXPECT_EQ (row (fresh).tags, juce::String ("kick"));
    EXPECT_EQ (row (userEdited).bpm, 93.5);
    EXPECT_EQ (row (userEdited).key, juce::String ("Gm"));
    EXPECT_EQ (row (userEdited).tags, juce::String ("bass"));
    EXPECT_EQ (row (zeroTempo).bpm, 100.0);
    EXPECT_EQ (row (tagged).tags, juce::String ("mine"));
    EXPECT_FALSE (row (plain).bpm.has_value());
}

TEST_F (Maintenance, FolderRemovalTakesExactlyTheRowsBelowTheFolder)
{
    const juce::StringArray catalogue { "/lib/Drum_Kits/a.wav",  "/lib/Drum_Kits/sub/b.wav", "/lib/DrumXKits/c.wav",
                                        "/lib/drum_kits/d.wav",  "/lib/Drum_Kits.wav",       "C:\\lib\\Drum_Kits\\e.wav",
                                        "/lib/100%/f.wav",       "/lib/1000/g.wav",          "/lib/it's/h.wav" };
    struct Case
    {
        const char* folder;
        int removed;
        juce::StringArray gone;
    };
    const Case cases[] = {
        { "/lib/Drum_Kits", 2, { "/lib/Drum_Kits/a.wav", "/lib/Drum_Kits/sub/b.wav" } },
        { "/lib/Drum_Kits/", 2, { "/lib/Drum_Kits/a.wav", "/lib/Drum_Kits/sub/b.wav" } },
        { "/lib/Drum_Kits\\//", 2, { "/lib/Drum_Kits/a.wav", "/lib/Drum_Kits/sub/b.wav" } },
        { "C:\\lib\\Drum_Kits\\", 1, { "C:\\lib\\Drum_Kits\\e.wav" } },
        { "/lib/100%", 1, { "/lib/100%/f.wav" } },
        { "/lib/it's", 1, { "/lib/it's/h.wav" } },
        { "/lib/Drum", 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        ASSERT_GE (db.removeAllSamples(), 0);
        for (const auto& p : catalogue)
            ASSERT_GT (addPath (p), 0);

        test::LibraryLogCapture log;
        EXPECT_EQ (db.removeByDirectory (c.folder), c.removed);
        auto expected = catalogue;
        for (const auto& p : c.gone)
            expected.removeString (p);
        expected.sort (false);
        EXPECT_EQ (paths(), expected);
        EXPECT_EQ (log.countContaining ("removeByDirectory matched 0 rows"), c.removed == 0 ? 1 : 0);
    }
}

TEST_F (Maintenance, ClearingEmptiesSamplesPacksAndTheTextIndex)
{
    for (int i = 0; i < 5; ++i)
        addPath ("/lib/kick" + juce::String (i) + ".wav");
    db.upsertPack ("Pack", "/lib");

    test::LibraryLogCapture log;
    EXPECT_EQ (db.removeAllSamples(), 5);
    EXPECT_EQ (log.countContaining ("cleared all samples (5 removed)"), 1);
    EXPECT_EQ (db.getCount(), 0);
    EXPECT_TRUE (db.getAllPacks().empty());
    test::RawConnection raw (file);
    EXPECT_EQ (raw.value ("SELECT COUNT(*) FROM samples_fts_docsize"), "0");

    addPath ("/lib/kick9.wav");
    kavrodaw::library::LibraryQuery q;
    q.searchText = "kick";
    EXPECT_EQ (db.query (q).size(), 1u);
    db.rebuildFTS();
    EXPECT_EQ (db.query (q).size(), 1u);
}

TEST_F (Maintenance, PruningRemovesOnlyRowsWhoseFileIsGone)
{
    const auto folder = appData.getRoot().getChildFile ("samples");
    for (int i = 0; i < 10; ++i)
    {
        const auto f = folder.getChildFile ("s" + juce::String (i) + ".wav");
        ASSERT_TRUE (folder.createDirectory() && f.replaceWithText ("x"));
        addPath (f.getFullPathName());
    }
    addPath ("relative/path.wav");

    EXPECT_EQ (db.pruneOrphans(), 0);
    folder.getChildFile ("s3.wav").deleteFile();
    folder.getChildFile ("s7.wav").deleteFile();
    EXPECT_EQ (db.pruneOrphans(), 2);
    EXPECT_EQ (db.getCount(), 9);
    EXPECT_FALSE (db.getByPath (folder.getChildFile ("s3.wav").getFullPathName()).has_value());
    EXPECT_EQ (db.pruneOrphans(), 0);
}

TEST_F (Maintenance, PacksAreKeptByRootAndListTheirSampleFolders)
{
    juce::int64 clockMs = 1000;
    db.setClock ([&clockMs] { return clockMs; });
    const auto first = db.upsertPack ("Old name", "/packs/Zeta");
    clockMs = 2000;
    EXPECT_EQ (db.upsertPack ("Zebra", "/packs/Zeta"), first);
    db.upsertPack ("apple", "/packs/apple");

    const auto packs = db.getAllPacks();
    ASSERT_EQ (packs.size(), 2u);
    EXPECT_EQ (packs[0].name, "Zebra"); // byte order: upper case first
    EXPECT_EQ (packs[0].addedAt, 1000);
    EXPECT_EQ (packs[1].name, "apple");
    EXPECT_EQ (db.getPackByRootPath ("/packs/Zeta")->id, first);
    EXPECT_FALSE (db.getPackByRootPath ("/packs/zeta").has_value());

    for (auto p : { "/root/a.wav", "/root/Drums/Kicks/k.wav", "/root/Drums/Kicks/k2.wav", "/root/bass/b.wav",
                    "/rootX/other/o.wav", "/Root/upper/u.wav", "/root/100%/p.wav" })
        addPath (p);
    for (auto p : { "C:\\win\\Loops\\l.wav", "C:\\win\\Loops\\Deep\\d.wav" })
        addPath (p);

    const std::pair<const char*, juce::StringArray> cases[] = {
        { "/root", { "100%", "bass", "Drums/Kicks" } },
        { "/root/", { "100%", "bass", "Drums/Kicks" } },
        { "/root//", { "100%", "bass", "Drums/Kicks" } },
        { "/root/Drums", { "Kicks" } },
        { "C:\\win\\", { "Loops", "Loops/Deep" } },
        { "/nowhere", {} },
    };
    for (const auto& [root, expected] : cases)
        EXPECT_EQ (db.getSubfoldersForPack (root), expected) << root;

    EXPECT_TRUE (db.removePackById (first));
    EXPECT_EQ (db.getAllPacks().size(), 1u);
    kavrodaw::library::LibraryQuery q;
    q.searchText = "k2";
    EXPECT_EQ (db.query (q).size(), 1u); // the pack's samples stay
}
