#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/catalogue/SampleLibraryScanner.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrodaw;
using kavrodaw::library::SampleLibraryDatabase;
using kavrodaw::library::SampleLibraryScanner;

namespace
{
/** Runs one scan to its end and keeps every report. */
struct ScanRun
{
    std::mutex mutex;
    std::vector<SampleLibraryScanner::Progress> reports;

    std::vector<SampleLibraryScanner::Progress> run (SampleLibraryScanner& scanner)
    {
        {
            const std::lock_guard<std::mutex> g (mutex);
            reports.clear();
        }
        scanner.onProgress = [this] (const SampleLibraryScanner::Progress& p)
        {
            const std::lock_guard<std::mutex> g (mutex);
            reports.push_back (p);
        };
        scanner.startScan();
        EXPECT_TRUE (scanner.waitForThreadToExit (60000));
        const std::lock_guard<std::mutex> g (mutex);
        return reports;
    }
};

juce::String describe (const std::vector<SampleLibraryScanner::Progress>& reports)
{
    juce::StringArray parts;
    for (const auto& p : reports)
        parts.add ("(" + juce::String (p.filesFound) + "," + juce::String (p.filesIndexed) + "," + (p.finished ? "true" : "false") + ")");
    return parts.joinIntoString (" ");
}

/** A tiny valid WAV written once and copied, so a large tree costs little. */
void fillWithWavs (const juce::File& folder, int count)
{
    const auto seed = folder.getSiblingFile ("seed.wav");
    ASSERT_TRUE (test::writeAudioFile (seed, 441));
    for (int i = 0; i < count; ++i)
    {
        const auto sub = folder.getChildFile ("sub" + juce::String (i % 7));
        ASSERT_TRUE (sub.createDirectory());
        ASSERT_TRUE (seed.copyFileTo (sub.getChildFile ("tone " + juce::String (i) + ".wav")));
    }
}

class Scanner : public ::testing::Test
{
protected:
    test::TempAppData appData;
    juce::File root = appData.getRoot().getChildFile ("Samples");
    SampleLibraryDatabase db;
    SampleLibraryScanner scanner;
    ScanRun scan;

    void SetUp() override
    {
        ASSERT_TRUE (db.open (appData.getRoot().getChildFile ("sample_library.db")));
        root.createDirectory();
        scanner.setDatabase (&db);
        scanner.setRootFolders ({ root.getFullPathName() });
    }
};
} // namespace

TEST_F (Scanner, WritesInBatchesOf200AndARescanWritesNothing)
{
    fillWithWavs (root, 450);
    EXPECT_EQ (describe (scan.run (scanner)), "(200,200,false) (400,400,false) (450,450,true)");
    EXPECT_EQ (db.getCount(), 450);

    const auto touched = root.getChildFile ("sub3").getChildFile ("tone 3.wav");
    const auto id = db.getByPath (touched.getFullPathName())->id;

    test::RawConnection raw (appData.getRoot().getChildFile ("sample_library.db"));
    const auto versionBefore = raw.value ("PRAGMA data_version");
    EXPECT_EQ (describe (scan.run (scanner)), "(450,0,true)");
    EXPECT_EQ (raw.value ("PRAGMA data_version"), versionBefore); // no commit from the catalogue

    ASSERT_TRUE (touched.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    EXPECT_EQ (describe (scan.run (scanner)), "(450,1,true)");
    EXPECT_EQ (db.getByPath (touched.getFullPathName())->id, id);
    EXPECT_EQ (db.getCount(), 450);
}

TEST_F (Scanner, ReadsEveryAudioFormatAndWhatTheNameTells)
{
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("Kick_120bpm_Am.wav"), 22050));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("deep/Pad Cmaj.AIFF"), 44100));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("deep/Bass_90.Aif"), 4410));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("Snare C3 01.flac"), 8820));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile (".hidden/Hat.ogg"), 44100));
    ASSERT_TRUE (juce::File (KAVRO_LIBRARY_FIXTURES).getChildFile ("tone_half_second.mp3").copyFileTo (root.getChildFile ("Vox.mp3")));
    ASSERT_TRUE (root.getChildFile ("Broken.wav").replaceWithText ("not audio"));
    ASSERT_TRUE (root.getChildFile ("Song.m4a").replaceWithText ("x"));
    ASSERT_TRUE (root.getChildFile ("notes.txt").replaceWithText ("x"));

    EXPECT_EQ (describe (scan.run (scanner)), "(7,6,true)"); // "Broken.wav" is no sample

    struct Expected
    {
        const char* path;
        juce::int64 minMs, maxMs;
        const char* summary;
    };
    const Expected expected[] = {
        { "Kick_120bpm_Am.wav", 500, 500, "120|Am|kick" },
        { "deep/Pad Cmaj.AIFF", 1000, 1000, "-|CM|pad" },
        { "deep/Bass_90.Aif", 100, 100, "90|-|bass" },
        { "Snare C3 01.flac", 200, 200, "-|-|snare" },
        { ".hidden/Hat.ogg", 990, 1010, "-|-|hat" },
        { "Vox.mp3", 400, 1200, "-|-|vox" }, // an MP3's length is estimated from its frames
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.path);
        const auto record = db.getByPath (root.getChildFile (e.path).getFullPathName());
        ASSERT_TRUE (record.has_value());
        EXPECT_GE (record->durationMs, e.minMs);
        EXPECT_LE (record->durationMs, e.maxMs);
        EXPECT_EQ (record->source, "user");
        EXPECT_EQ ((record->bpm ? juce::String (*record->bpm) : "-") + "|" + record->key.value_or ("-") + "|" + record->tags.value_or ("-"),
                   e.summary);
    }

    // Rows with a tempo from the name are not waiting for analysis.
    juce::StringArray unanalysed;
    for (const auto& r : db.getUnanalysedSamples())
        unanalysed.add (r.name);
    unanalysed.sort (false);
    EXPECT_EQ (unanalysed, juce::StringArray ({ "Hat", "Pad Cmaj", "Snare C3 01", "Vox" }));
}

// A file with an audio name that nothing reads is no sample: it is left out of the
// catalogue (a row an earlier scan gave it goes too) and counted as unreadable.
TEST_F (Scanner, FilesNoReaderReadsAreLeftOutAndCounted)
{
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("Kick.wav"), 4410));
    const auto bad = root.getChildFile ("bad.wav");
    const char header[24] = { 'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k', 4, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE (bad.replaceWithData (header, sizeof (header))); // a WAVE with no format chunk
    ASSERT_TRUE (root.getChildFile ("Empty.aif").create());
    test::LibraryLogCapture log;

    // The catalogue of an earlier version held a row for it, with no length.
    library::SampleRecord old;
    old.path = bad.getFullPathName();
    old.name = "bad";
    old.mtime = bad.getLastModificationTime().toMilliseconds();
    old.source = "user";
    ASSERT_EQ (db.upsertSamples ({ old }), 1);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto reports = scan.run (scanner);
        ASSERT_FALSE (reports.empty());
        EXPECT_TRUE (reports.back().finished);
        EXPECT_EQ (reports.back().filesFound, 3);
        EXPECT_EQ (reports.back().filesIndexed, round == 0 ? 1 : 0);
        EXPECT_EQ (reports.back().filesUnreadable, 2);
        // The last report says it in words for the user too.
        const auto& outcome = reports.back().outcome;
        EXPECT_TRUE (outcome.startsWith ("Sample library scanned: " + juce::String (round == 0 ? 1 : 0)
                                         + " indexed out of 3 found; 2 unreadable, left out ("))
            << outcome;
        EXPECT_TRUE (outcome.contains ("bad.wav") && outcome.contains ("Empty.aif")) << outcome;
        EXPECT_EQ (db.getCount(), 1);
        EXPECT_FALSE (db.getByPath (bad.getFullPathName()).has_value());
        EXPECT_TRUE (db.getByPath (root.getChildFile ("Kick.wav").getFullPathName()).has_value());
    }
    EXPECT_TRUE (test::pumpUntil ([&log] { return log.countContaining ("2 unreadable, left out (") == 2; })) << "the summary says so";
}

TEST_F (Scanner, SourceComesFromTheRootAndMissingRootsAreSkipped)
{
    const auto splice = appData.getRoot().getChildFile ("My SpLiCe Sounds");
    ASSERT_TRUE (test::writeAudioFile (splice.getChildFile ("a.wav")));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("b.wav")));

    test::LibraryLogCapture log;
    scanner.setRootFolders ({ splice.getFullPathName(), "/no/such/folder", root.getFullPathName() });
    EXPECT_EQ (describe (scan.run (scanner)), "(2,2,true)");
    EXPECT_EQ (db.getByPath (splice.getChildFile ("a.wav").getFullPathName())->source, "splice");
    EXPECT_EQ (db.getByPath (root.getChildFile ("b.wav").getFullPathName())->source, "user");

    scanner.setRootFolders ({ "/no/such/folder" });
    EXPECT_EQ (describe (scan.run (scanner)), "(0,0,true)");
    test::pumpUntil ([&log] { return log.countContaining ("scan complete -- 0 indexed out of 0 found") == 1; });
    EXPECT_EQ (log.countContaining ("skipping /no/such/folder: it is not a folder"), 2);

    scanner.setSourceTag ("Dropped Pack");
    scanner.setRootFolders ({ splice.getFullPathName() });
    ASSERT_TRUE (splice.getChildFile ("a.wav").setLastModificationTime (juce::Time (2020, 1, 1, 0, 0)));
    scan.run (scanner);
    EXPECT_EQ (db.getByPath (splice.getChildFile ("a.wav").getFullPathName())->source, "Dropped Pack");
}

TEST_F (Scanner, AFolderThatCannotBeARootSaysWhy)
{
    const auto loop = root.getChildFile ("loop");
    ASSERT_TRUE (loop.createSymbolicLink (loop, true)); // a link to itself
    const auto locked = root.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    const auto file = root.getChildFile ("a.wav");
    ASSERT_TRUE (test::writeAudioFile (file));

    const struct
    {
        const char* label;
        juce::File folder;
        const char* why;
    } cases[] = {
        { "a sample folder", root, "" },
        { "the disk root", juce::File ("/"), "it is the root of the disk; choose the folder that holds your samples" },
        { "a link to itself", loop, "it is a link that loops or leads nowhere" },
        { "a file", file, "it is not a folder" },
        { "nothing", juce::File(), "it is not a folder" },
        // Root reads everything, so the permission case holds only for other users.
        { "unreadable", locked, ::geteuid() == 0 ? "" : "it cannot be read (no permission)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (kavrodaw::library::SampleLibraryScanner::whyNotALibraryFolder (c.folder), juce::String (c.why));
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
}

TEST_F (Scanner, LinkCyclesAndFifosDoNotHoldTheScanUp)
{
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("inner/a.wav")));
    const auto outside = appData.getRoot().getChildFile ("Elsewhere");
    ASSERT_TRUE (test::writeAudioFile (outside.getChildFile ("linked.wav")));
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), root.getChildFile ("inner/loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), root.getChildFile ("more").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::mkfifo (root.getChildFile ("x.wav").getFullPathName().toRawUTF8(), 0600), 0);

    const auto reports = scan.run (scanner);
    ASSERT_FALSE (reports.empty());
    EXPECT_TRUE (reports.back().finished);
    EXPECT_FALSE (db.getByPath (root.getChildFile ("x.wav").getFullPathName()).has_value());
    EXPECT_TRUE (db.getByPath (root.getChildFile ("more/linked.wav").getFullPathName()).has_value());
    EXPECT_TRUE (db.getByPath (root.getChildFile ("inner/a.wav").getFullPathName()).has_value());
    EXPECT_LE (db.getCount(), 3);
}

TEST_F (Scanner, ACancelledScanStillSendsItsFinalReport)
{
    fillWithWavs (root, 600);
    test::LibraryLogCapture log;

    std::atomic<bool> finishedSeen { false };
    scanner.onProgress = [&] (const SampleLibraryScanner::Progress& p)
    {
        if (p.finished)
            finishedSeen = true;
        else
            scanner.cancelScan(); // after the first batch
    };
    scanner.startScan();
    ASSERT_TRUE (scanner.waitForThreadToExit (60000));
    EXPECT_TRUE (finishedSeen.load());
    EXPECT_EQ (scanner.getFilesIndexed(), 200);
    EXPECT_EQ (db.getCount(), 200); // the unfinished batch is not written
    EXPECT_TRUE (test::pumpUntil ([&log] { return log.countContaining ("scan complete -- 200 indexed") == 1; }));
}

TEST_F (Scanner, WritesThatFailAreNotCountedAsIndexed)
{
    fillWithWavs (root, 5);
    test::RawConnection holder (appData.getRoot().getChildFile ("sample_library.db"));
    ASSERT_TRUE (holder.exec ("BEGIN IMMEDIATE"));
    db.setBusyTimeoutMs (20);

    EXPECT_EQ (describe (scan.run (scanner)), "(5,0,true)");
    ASSERT_TRUE (holder.exec ("ROLLBACK"));
    EXPECT_EQ (db.getCount(), 0);
    EXPECT_EQ (describe (scan.run (scanner)), "(5,5,true)"); // found again as new
}

TEST (SampleLibraryScannerSplice, FoldersAreFoundBelowTheHomeFolder)
{
    test::TempAppData appData;
    const auto home = appData.getRoot().getChildFile ("home");
    EXPECT_TRUE (SampleLibraryScanner::detectSpliceFolders (home).isEmpty());

    home.getChildFile ("Splice/sounds").createDirectory();
    home.getChildFile ("Music/Splice").createDirectory();
    EXPECT_EQ (SampleLibraryScanner::detectSpliceFolders (home),
               juce::StringArray (juce::String (home.getChildFile ("Splice/sounds").getFullPathName()),
                                  juce::String (home.getChildFile ("Music/Splice").getFullPathName()),
                                  juce::String (home.getChildFile ("Splice").getFullPathName())));

    // Without an argument the user's home folder is probed (HOME points into the temporary folder).
    appData.getRoot().getChildFile ("Music/Splice/sounds").createDirectory();
    EXPECT_TRUE (SampleLibraryScanner::detectSpliceFolders().contains (appData.getRoot().getChildFile ("Music/Splice/sounds").getFullPathName()));
}
