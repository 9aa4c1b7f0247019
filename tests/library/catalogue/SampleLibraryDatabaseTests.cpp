#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "library/LibraryTestSupport.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/TempAppData.h"

using namespace kavrodaw;
using kavrodaw::library::SampleLibraryDatabase;
using kavrodaw::library::SampleRecord;

namespace
{
const juce::StringArray allColumns { "id", "path", "name", "duration_ms", "mtime", "size_bytes", "source", "bpm", "key",
                                     "tags", "embedding", "embedding_type", "loudness_lufs", "clap_embedding", "favorite",
                                     "extended_metadata", "sample_rate", "bits_per_sample", "rms_db", "crest_factor" };

SampleRecord recordAt (const juce::String& path)
{
    SampleRecord r;
    r.path = path;
    r.name = juce::File (path).getFileNameWithoutExtension();
    r.durationMs = 1000;
    r.mtime = 5;
    r.sizeBytes = 100;
    r.source = "user";
    return r;
}

juce::MemoryBlock randomBytes (int size, int seed)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);
    for (int i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = static_cast<char> (random.nextInt (256));
    return block;
}

juce::StringArray corruptSiblings (const juce::File& dbFile)
{
    juce::StringArray names;
    for (const auto& f : dbFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*_corrupt_*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (SampleLibraryDatabase, FreshFileInAMissingFolderGetsTheWholeSchemaInWalMode)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto file = AppSettings::getSampleLibraryDatabaseFile();
    ASSERT_EQ (file.getFileName(), "sample_library.db");
    file.getParentDirectory().deleteRecursively();

    SampleLibraryDatabase db;
    ASSERT_TRUE (db.open (file));
    EXPECT_TRUE (db.isOpen());
    EXPECT_FALSE (db.isFtsBackfillPending());

    test::RawConnection raw (file);
    EXPECT_EQ (raw.column ("SELECT name FROM pragma_table_info('samples')"), allColumns);
    EXPECT_EQ (raw.column ("SELECT name FROM pragma_table_info('sample_packs')"),
               juce::StringArray ({ "id", "name", "root_path", "added_at" }));
    EXPECT_EQ (raw.column ("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
               juce::StringArray ({ "idx_sample_packs_root", "idx_samples_bpm", "idx_samples_key", "idx_samples_name",
                                    "idx_samples_path", "idx_samples_tags" }));
    EXPECT_EQ (raw.column ("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name"),
               juce::StringArray ({ "samples_ad", "samples_ai", "samples_au", "samples_trigram_ad", "samples_trigram_ai",
                                    "samples_trigram_au" }));
    EXPECT_EQ (raw.value ("SELECT COUNT(*) FROM sqlite_master WHERE name='samples_fts'"), "1");
    EXPECT_TRUE (db.hasTagIndex());
    EXPECT_EQ (raw.value ("PRAGMA journal_mode"), "wal");
    EXPECT_EQ (log.countContaining ("[ERROR]"), 0);
    EXPECT_EQ (log.countContaining ("SampleLibraryDatabase: opened " + file.getFullPathName()), 1);
}

TEST (SampleLibraryDatabase, OldTwelveColumnFileIsMigratedAndItsTextIndexFilledOnce)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("old.db");
    {
        test::RawConnection raw (file);
        ASSERT_TRUE (raw.exec ("CREATE TABLE samples (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, "
                               "name TEXT NOT NULL, duration_ms INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL DEFAULT 0, "
                               "size_bytes INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT '', bpm REAL, key TEXT, "
                               "tags TEXT, embedding BLOB, embedding_type TEXT DEFAULT 'mfcc')"));
        ASSERT_TRUE (raw.exec ("INSERT INTO samples (path, name, tags) VALUES ('/s/Dusty Kick.wav', 'Dusty Kick', 'kick')"));
    }

    test::LibraryLogCapture log;
    SampleLibraryDatabase db;
    ASSERT_TRUE (db.open (file));
    EXPECT_EQ (log.countContaining ("[ERROR]"), 0);
    EXPECT_TRUE (db.isFtsBackfillPending());

    test::RawConnection raw (file);
    EXPECT_EQ (raw.column ("SELECT name FROM pragma_table_info('samples')"), allColumns);
    EXPECT_EQ (raw.column ("SELECT embedding_type || '|' || favorite || '|' || sample_rate || '|' || bits_per_sample || '|' || "
                           "COALESCE(loudness_lufs, 'null') || COALESCE(clap_embedding, 'null') || COALESCE(extended_metadata, 'null') "
                           "|| COALESCE(rms_db, 'null') || COALESCE(crest_factor, 'null') FROM samples"),
               juce::StringArray ({ "mfcc|0|0|0|nullnullnullnullnull" }));

    kavrodaw::library::LibraryQuery search;
    search.searchText = "dust";
    EXPECT_TRUE (db.query (search).empty()); // not indexed yet
    db.runDeferredFTSBackfill();
    db.runDeferredFTSBackfill();
    ASSERT_EQ (db.query (search).size(), 1u);
    EXPECT_EQ (log.countContaining ("FTS index backfilled (deferred)"), 1);
    EXPECT_EQ (raw.value ("SELECT COUNT(*) FROM samples_fts_docsize"), "1"); // indexed once, not twice

    // A file that has every column is opened again without any ALTER (which would log an error).
    db.close();
    ASSERT_TRUE (db.open (file));
    ASSERT_TRUE (db.open (file)); // an open connection is closed first
    EXPECT_EQ (log.countContaining ("[ERROR]"), 0);
    EXPECT_FALSE (db.isFtsBackfillPending());
}

TEST (SampleLibraryDatabase, AFileWithoutTheTagIndexGetsItFilledWhenOpenedAndKeptInStep)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("before_tag_index.db");
    {
        // A catalogue as files were before the tag index: everything else in place, rows in it.
        SampleLibraryDatabase db;
        ASSERT_TRUE (db.open (file));
        for (const auto& [name, tags] : { std::pair { "Dusty Kick", "kick, dusty" }, { "Soft Snare", "snare" }, { "Sub", "bass" } })
        {
            SampleRecord r;
            r.path = juce::String ("/old/") + name + ".wav";
            r.name = name;
            r.tags = juce::String (tags);
            ASSERT_GT (db.upsertSample (r), 0);
        }
        db.close();
        test::RawConnection raw (file);
        ASSERT_TRUE (raw.exec ("DROP TRIGGER samples_trigram_ai; DROP TRIGGER samples_trigram_ad; DROP TRIGGER samples_trigram_au; "
                               "DROP TABLE samples_trigram"));
    }

    test::LibraryLogCapture log;
    SampleLibraryDatabase db;
    ASSERT_TRUE (db.open (file));
    EXPECT_TRUE (db.hasTagIndex());
    EXPECT_EQ (log.countContaining ("tag index built"), 1);
    EXPECT_EQ (log.countContaining ("[ERROR]"), 0);
    EXPECT_EQ (db.getCount(), 3);

    const auto namesWithTag = [&db] (const char* tag)
    {
        kavrodaw::library::LibraryQuery q;
        q.tagFilter = juce::String (tag);
        juce::StringArray names;
        for (const auto& r : db.query (q))
            names.add (r.name);
        return names;
    };
    // Looked up through the index, so the rows that were there before it are in it.
    EXPECT_EQ (namesWithTag ("kick"), juce::StringArray ({ "Dusty Kick" }));
    EXPECT_EQ (namesWithTag ("nar, bas"), juce::StringArray ({ "Soft Snare", "Sub" }));

    // Writes keep it in step: a retag, a rename, a removal.
    const auto sub = db.getByPath ("/old/Sub.wav");
    ASSERT_TRUE (sub.has_value());
    ASSERT_TRUE (db.updateAnalysis (sub->id, std::nullopt, std::nullopt, juce::String ("808")));
    auto renamed = *db.getByPath ("/old/Soft Snare.wav");
    renamed.name = "Crisp Rim";
    ASSERT_GT (db.upsertSample (renamed), 0);
    ASSERT_TRUE (db.removeByPath ("/old/Dusty Kick.wav"));
    EXPECT_TRUE (namesWithTag ("bass").isEmpty());
    EXPECT_EQ (namesWithTag ("808"), juce::StringArray ({ "Sub" }));
    EXPECT_EQ (namesWithTag ("crisp"), juce::StringArray ({ "Crisp Rim" }));
    EXPECT_TRUE (namesWithTag ("kick").isEmpty());

    // Opened again, nothing is built twice.
    db.close();
    ASSERT_TRUE (db.open (file));
    EXPECT_EQ (log.countContaining ("tag index built"), 1);
    EXPECT_EQ (namesWithTag ("808"), juce::StringArray ({ "Sub" }));
}

TEST (SampleLibraryDatabase, DamagedFilesAreMovedAsideTogetherWithTheirSideFiles)
{
    // Side files that SQLite never reads (the header already fails) keep their bytes; a
    // damaged page is found only after SQLite has used its own side files.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = { { "random bytes", randomBytes (8192, 7) },
                           { "zero bytes", juce::MemoryBlock (4096, true) },
                           { "a damaged page", {} } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempAppData appData;
        const auto file = appData.getRoot().getChildFile ("lib").getChildFile ("sample_library.db");
        file.getParentDirectory().createDirectory();

        juce::MemoryBlock original = c.bytes;
        if (original.isEmpty())
        {
            // A real catalogue whose table pages are overwritten past the header.
            {
                SampleLibraryDatabase healthy;
                ASSERT_TRUE (healthy.open (file));
                for (int i = 0; i < 200; ++i)
                    healthy.upsertSample (recordAt ("/s/sample" + juce::String (i) + ".wav"));
                healthy.close();
                test::RawConnection raw (file);
                raw.exec ("PRAGMA wal_checkpoint(TRUNCATE)");
            }
            ASSERT_TRUE (file.loadFileAsData (original));
            auto garbage = randomBytes ((int) original.getSize() - 4096, 3);
            original.copyFrom (garbage.getData(), 4096, garbage.getSize());
        }
        const bool damagedPage = c.bytes.isEmpty();
        ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));
        if (! damagedPage)
        {
            ASSERT_TRUE (file.getSiblingFile ("sample_library.db-wal").replaceWithText ("wal contents"));
            ASSERT_TRUE (file.getSiblingFile ("sample_library.db-shm").replaceWithText ("shm contents"));
        }

        test::LibraryLogCapture log;
        SampleLibraryDatabase db;
        db.setClock ([] { return juce::int64 (1765700000123); });
        ASSERT_TRUE (db.open (file));

        const auto moved = file.getSiblingFile ("sample_library_corrupt_1765700000123.db");
        juce::MemoryBlock movedBytes;
        ASSERT_TRUE (moved.loadFileAsData (movedBytes));
        EXPECT_TRUE (movedBytes == original);
        if (! damagedPage)
        {
            EXPECT_EQ (corruptSiblings (file),
                       juce::StringArray ({ "sample_library_corrupt_1765700000123.db", "sample_library_corrupt_1765700000123.db-shm",
                                            "sample_library_corrupt_1765700000123.db-wal" }));
            EXPECT_EQ (moved.getSiblingFile (moved.getFileName() + "-wal").loadFileAsString(), "wal contents");
            // The shared-memory file is only SQLite's index of the WAL: it moves along, its bytes may be rebuilt.
        }

        EXPECT_EQ (db.getCount(), 0);
        EXPECT_GT (db.upsertSample (recordAt ("/s/new.wav")), 0);
        EXPECT_EQ (log.countContaining ("integrity check failed -- database is corrupted"), 1);
        EXPECT_EQ (log.countContaining ("corrupted file moved to " + moved.getFullPathName()), 1);
    }
}

TEST (SampleLibraryDatabase, AFileHeldByAnotherConnectionIsLeftAloneAndStaysClosed)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("sample_library.db");
    {
        SampleLibraryDatabase db;
        ASSERT_TRUE (db.open (file));
        db.upsertSample (recordAt ("/s/kept.wav"));
    }

    test::LibraryLogCapture log;
    SampleLibraryDatabase db;
    db.setBusyTimeoutMs (50);
    {
        test::RawConnection holder (file);
        ASSERT_TRUE (holder.exec ("PRAGMA locking_mode=EXCLUSIVE"));
        ASSERT_TRUE (holder.exec ("BEGIN EXCLUSIVE"));
        ASSERT_TRUE (holder.exec ("INSERT INTO samples (path, name) VALUES ('/s/held.wav', 'held')"));

        EXPECT_FALSE (db.open (file));
        EXPECT_FALSE (db.isOpen());
        EXPECT_TRUE (corruptSiblings (file).isEmpty());
        EXPECT_EQ (log.countContaining ("integrity check failed"), 0);
        EXPECT_EQ (log.countContaining ("the catalogue stays closed"), 1);
        EXPECT_EQ (db.getCount(), 0);
        ASSERT_TRUE (holder.exec ("COMMIT"));
    }

    ASSERT_TRUE (db.open (file));
    EXPECT_EQ (db.getCount(), 2);
}

TEST (SampleLibraryDatabase, RowsCommittedByAnotherConnectionAndStillInItsWalAreRead)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("sample_library.db");
    {
        SampleLibraryDatabase db;
        ASSERT_TRUE (db.open (file));
    }

    test::RawConnection writer (file);
    ASSERT_TRUE (writer.exec ("PRAGMA wal_autocheckpoint=0"));
    ASSERT_TRUE (writer.exec ("INSERT INTO samples (path, name) VALUES ('/s/a.wav', 'a'), ('/s/b.wav', 'b')"));
    ASSERT_GT (file.getSiblingFile ("sample_library.db-wal").getSize(), 0);

    SampleLibraryDatabase db;
    ASSERT_TRUE (db.open (file));
    EXPECT_EQ (db.getCount(), 2);
    EXPECT_TRUE (corruptSiblings (file).isEmpty());
}

TEST (SampleLibraryDatabase, EveryOperationOfAClosedCatalogueGivesItsEmptyResult)
{
    SampleLibraryDatabase db;
    const float values[2] = { 1.0f, 2.0f };
    EXPECT_FALSE (db.isOpen());
    EXPECT_EQ (db.upsertSample (recordAt ("/s/a.wav")), 0);
    EXPECT_EQ (db.upsertSamples ({ recordAt ("/s/a.wav") }), 0);
    EXPECT_FALSE (db.updateAnalysis (1, 120.0, juce::String ("Am"), juce::String ("kick")));
    EXPECT_FALSE (db.updateEmbedding (1, values, 2));
    EXPECT_FALSE (db.updateFavorite (1, true));
    EXPECT_TRUE (db.query ({}).empty());
    EXPECT_FALSE (db.getById (1).has_value());
    EXPECT_TRUE (db.getByIds ({ 1, 2 }).empty());
    EXPECT_EQ (db.getMtimeForPath ("/s/a.wav"), 0);
    EXPECT_EQ (db.getStats().totalSamples, 0);
    EXPECT_TRUE (db.getAllEmbeddings ("mfcc").empty());
    EXPECT_EQ (db.removeByDirectory ("/s"), 0);
    EXPECT_EQ (db.removeAllSamples(), 0);
    EXPECT_EQ (db.pruneOrphans(), 0);
    EXPECT_EQ (db.backfillFromFilenames(), 0);
    EXPECT_EQ (db.upsertPack ("p", "/p"), 0);
    EXPECT_TRUE (db.getSubfoldersForPack ("/p").isEmpty());
}
