#include "library/catalogue/manager/SampleLibraryManager.h"

#include "app/AppSettings.h"
#include "library/clap/ClapZeroShotTagger.h"

#include "../LibraryTestSupport.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    /** Progress seen by the owner's callbacks, from any thread. */
    struct Seen
    {
        std::mutex lock;
        std::vector<SampleLibraryScanner::Progress> scans;
        std::vector<library::AnalysisProgress> analyses;

        void attach (SampleLibraryManager& m)
        {
            m.onScanProgress = [this] (const SampleLibraryScanner::Progress& p)
            {
                const std::lock_guard<std::mutex> sl (lock);
                scans.push_back (p);
            };
            m.onAnalysisProgress = [this] (const library::AnalysisProgress& p)
            {
                const std::lock_guard<std::mutex> sl (lock);
                analyses.push_back (p);
            };
        }
        bool scanFinished()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return ! scans.empty() && scans.back().finished;
        }
        bool analysisComplete()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return ! analyses.empty() && analyses.back().isComplete;
        }
    };

    void quietClap (SampleLibraryManager& m)
    {
        m.getAnalysisWorker().setClapPreparationForTesting (
            { [] (library::SampleTagger&) {}, [] { return std::shared_ptr<library::ClapZeroShotTagger>(); } });
    }

    void writeSamples (const juce::File& folder, int count, int numSamples = 2205)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (test::writeAudioFile (folder.getChildFile ("s" + juce::String (i) + ".wav"), numSamples));
    }
} // namespace

TEST (SampleLibraryManager, SpliceFoldersAreOfferedAcceptedOnceAndScannedAsSplice)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto home = appData.getRoot();
    const auto splice = home.getChildFile ("Splice");
    const auto sounds = splice.getChildFile ("sounds");
    writeSamples (sounds, 3);

    {
        SampleLibraryManager m;
        quietClap (m);
        m.initialise();
        Seen seen;
        seen.attach (m);
        EXPECT_TRUE (m.hasPendingSpliceDetection());
        EXPECT_EQ (m.getPendingSpliceFolders(), juce::StringArray (sounds.getFullPathName(), splice.getFullPathName()));
        EXPECT_EQ (log.countContaining ("SampleLibraryManager: detected 2 Splice folder(s) not yet in library roots"), 1);
        EXPECT_EQ (log.countContaining ("SampleLibraryManager: initialised"), 1);

        m.acceptSpliceDetection();
        EXPECT_FALSE (m.hasPendingSpliceDetection());
        EXPECT_TRUE (AppSettings::hasDismissedSpliceAutoDetect());
        EXPECT_EQ (AppSettings::getSampleLibraryRoots().size(), 2);
        EXPECT_EQ (log.countContaining ("SampleLibraryManager: added Splice folder to library: "), 2);
        ASSERT_TRUE (test::pumpUntil ([&] { return seen.scanFinished() && seen.analysisComplete(); }, 20000));
        {
            const std::lock_guard<std::mutex> sl (seen.lock);
            EXPECT_EQ (seen.scans.back().filesFound, 6) << "the files below sounds are seen by both roots";
            EXPECT_EQ (seen.analyses.back().total, 3);
        }
        EXPECT_EQ (m.getDatabase().getCount(), 3);
        for (const auto& r : m.getDatabase().getAllSamples())
            EXPECT_EQ (r.source, "splice");
        // Lines logged on the workers reach the log through the message queue: every line
        // logged before the analysis finished has been delivered once the queue is drained.
        test::pumpPostedMessages();
        EXPECT_EQ (log.countContaining ("SampleLibraryManager: scan finished, starting audio analysis"), 1);
        EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: starting analysis of 3 samples"), 1) << "exactly one run";
    }
    // Accepted once: a later start offers nothing, even with a new Splice folder.
    home.getChildFile ("Music/Splice").createDirectory();
    SampleLibraryManager again;
    again.initialise();
    EXPECT_FALSE (again.hasPendingSpliceDetection());
}

TEST (SampleLibraryManager, KnownOrDismissedSpliceFoldersAreNotOffered)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto splice = appData.getRoot().getChildFile ("Splice");
    splice.createDirectory();
    AppSettings::addSampleLibraryRoot (splice.getFullPathName());
    {
        SampleLibraryManager m;
        m.initialise();
        EXPECT_FALSE (m.hasPendingSpliceDetection());
        EXPECT_EQ (log.countContaining ("Splice folder(s) not yet in library roots"), 0);
    }
    AppSettings::setSampleLibraryRoots ({});
    {
        SampleLibraryManager m;
        m.initialise();
        EXPECT_TRUE (m.hasPendingSpliceDetection());
        m.dismissSpliceDetection();
        EXPECT_FALSE (m.hasPendingSpliceDetection());
        EXPECT_EQ (log.countContaining ("SampleLibraryManager: Splice detection dismissed by user"), 1);
        m.startScan();
        EXPECT_EQ (log.countContaining ("SampleLibraryManager: no library roots configured, nothing to scan"), 1);
    }
    SampleLibraryManager m;
    m.initialise();
    EXPECT_FALSE (m.hasPendingSpliceDetection());
}

TEST (SampleLibraryManager, ACatalogueThatCannotOpenLeavesTheManagerUnwired)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto file = AppSettings::getSampleLibraryDatabaseFile();
    file.createDirectory(); // a folder where the file should be
    SampleLibraryManager m;
    m.initialise();
    EXPECT_EQ (log.countContaining ("SampleLibraryManager: failed to open database at " + file.getFullPathName()), 1);
    EXPECT_EQ (log.countContaining ("SampleLibraryManager: initialised"), 0);
    EXPECT_EQ (m.getDatabase().getCount(), 0);
    m.shutdown();
}

TEST (SampleLibraryManager, ShutdownAmidAScanIsBoundedAndStartsNoAnalysis)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto root = appData.getRoot().getChildFile ("lib");
    writeSamples (root, 600, 64);
    AppSettings::addSampleLibraryRoot (root.getFullPathName());

    SampleLibraryManager m;
    quietClap (m);
    m.initialise();
    Seen seen;
    seen.attach (m);
    m.startScan();
    m.startScan(); // changes nothing while the scan runs
    ASSERT_TRUE (test::pumpUntil ([&] { return m.getScanner().getFilesFound() > 0; }));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    m.shutdown();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    EXPECT_FALSE (m.getScanner().isThreadRunning());
    EXPECT_TRUE (seen.scanFinished()) << "the final report still arrives";
    EXPECT_FALSE (m.getAnalysisWorker().isAnalysing());
    test::pumpPostedMessages(); // a line a worker logged is in the log only then
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: starting analysis"), 0);
    EXPECT_FALSE (m.getDatabase().isOpen());
}

TEST (SampleLibraryManager, ShutdownStopsTheStartupBackfillOfALargeCatalogue)
{
    constexpr int total = 50000;
    test::TempAppData appData;
    {
        SampleLibraryDatabase db;
        ASSERT_TRUE (db.open (AppSettings::getSampleLibraryDatabaseFile()));
        ASSERT_TRUE (db.exec ("WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 49999) "
                              "INSERT INTO samples (path, name, source) "
                              "SELECT '/lib/pack' || (i % 100) || '/kick_' || i || '_128bpm_Am.wav', 'kick_' || i || '_128bpm_Am', 'user' FROM c"));
        ASSERT_EQ (db.getCount(), total);
        // The name fields the scanner would have filled are taken away again, so the backfill has work.
        db.exec ("UPDATE samples SET bpm = NULL, key = NULL, tags = NULL");
    }
    // Every name carries a tempo, so the rows with one are the rows the backfill has written.
    test::RawConnection raw (AppSettings::getSampleLibraryDatabaseFile());
    const auto backfilled = [&] { return raw.value ("SELECT COUNT(*) FROM samples WHERE bpm IS NOT NULL").getIntValue(); };
    {
        SampleLibraryManager m;
        m.initialise();
        EXPECT_LT (backfilled(), total) << "initialise does not wait for the backfill";
        ASSERT_TRUE (test::pumpUntil ([&] { return backfilled() > 0; })) << "the backfill gets under way";
        m.shutdown();
        EXPECT_FALSE (m.isStartupMaintenanceRunning());
        EXPECT_LT (backfilled(), total) << "the backfill stopped between its transactions, with rows still to do";
    }

    // What was not written waits for the next start (the backfill writes only what is missing).
    SampleLibraryManager next;
    next.initialise();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! next.isStartupMaintenanceRunning(); }, 300000));
    EXPECT_EQ (backfilled(), total);
    next.shutdown();
}
} // namespace kavrodaw::library
