#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/catalogue/SampleLibraryScanner.h"
#include "support/TempAppData.h"

#include <atomic>
#include <thread>

using namespace kavrodaw;

// A scan writes while readers query the catalogue and the index is rebuilt and searched
// from other threads; run under ThreadSanitizer this shows the locking is complete.
TEST (LibraryConcurrency, ScanReadsAndIndexBuildsRunTogether)
{
    test::TempAppData appData;
    kavrodaw::library::SampleLibraryDatabase db;
    ASSERT_TRUE (db.open (appData.getRoot().getChildFile ("sample_library.db")));

    std::vector<float> embedding (128);
    for (int i = 0; i < 50; ++i)
    {
        kavrodaw::library::SampleRecord r;
        r.path = "/analysed/kick " + juce::String (i) + ".wav";
        r.name = "kick " + juce::String (i);
        const auto id = db.upsertSample (r);
        for (size_t d = 0; d < embedding.size(); ++d)
            embedding[d] = std::sin (static_cast<float> (d * (size_t) (i + 1)));
        ASSERT_TRUE (db.updateEmbedding (id, embedding.data(), 128));
    }

    const auto root = appData.getRoot().getChildFile ("Samples");
    const auto seed = appData.getRoot().getChildFile ("seed.wav");
    ASSERT_TRUE (test::writeAudioFile (seed, 441));
    for (int i = 0; i < 500; ++i)
    {
        const auto sub = root.getChildFile ("d" + juce::String (i % 5));
        ASSERT_TRUE (sub.createDirectory());
        ASSERT_TRUE (seed.copyFileTo (sub.getChildFile ("loop_" + juce::String (i) + "_120bpm.wav")));
    }

    kavrodaw::library::SampleLibraryScanner scanner;
    scanner.setDatabase (&db);
    scanner.setRootFolders ({ root.getFullPathName() });
    std::atomic<int> reports { 0 };
    scanner.onProgress = [&reports] (const kavrodaw::library::SampleLibraryScanner::Progress&) { ++reports; };

    kavrodaw::library::EmbeddingIndex index;
    std::atomic<bool> done { false };
    std::thread indexer ([&]
                         {
                             while (! done.load())
                             {
                                 index.buildFromDatabase (db);
                                 index.findSimilar (1, 5);
                                 index.projectTo2D();
                                 index.findDuplicates (0.05f);
                             }
                         });
    std::thread searcher ([&]
                          {
                              kavrodaw::library::LibraryQuery q;
                              q.searchText = "loop";
                              q.bpmMin = 100.0;
                              while (! done.load())
                              {
                                  const auto rows = db.query (q);
                                  std::vector<juce::int64> ids;
                                  for (const auto& r : rows)
                                      ids.push_back (r.id);
                                  db.getByIds (ids);
                                  db.getStats();
                              }
                          });

    scanner.startScan();
    int readsWhileScanning = 0;
    while (scanner.isThreadRunning())
    {
        db.getCount();
        db.getUnanalysedSamples();
        ++readsWhileScanning;
    }
    done = true;
    indexer.join();
    searcher.join();

    EXPECT_EQ (scanner.getFilesIndexed(), 500);
    EXPECT_EQ (db.getCount(), 550);
    EXPECT_GE (reports.load(), 3);
    EXPECT_GT (readsWhileScanning, 0);
    index.buildFromDatabase (db);
    EXPECT_EQ (index.size(), 50);
}
