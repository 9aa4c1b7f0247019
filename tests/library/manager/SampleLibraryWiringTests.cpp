#include "library/catalogue/manager/SampleLibraryWiring.h"

#include "app/AppSettings.h"

#include "../LibraryTestSupport.h"
#include "support/HostileAudio.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
TEST (SampleLibraryWiring, StartUpScansAnalysesIndexesAndShutsDownInOrder)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto root = appData.getRoot().getChildFile ("samples");
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("hit" + juce::String (i) + ".wav"), 4410 + 100 * i));
    AppSettings::addSampleLibraryRoot (root.getFullPathName());

    SamplePreviewPlayer* attached = nullptr;
    int attachCalls = 0;
    {
        SampleLibraryWiring wiring ([&] (SamplePreviewPlayer* p) { attached = p, ++attachCalls; }, 48000.0);
        EXPECT_EQ (attached, &wiring.getPreviewPlayer());
        int changes = 0;
        wiring.onLibraryChanged = [&] { ++changes; };

        // Scan, analysis, then an index that holds every analysed sample and saved thumbnails.
        ASSERT_TRUE (test::pumpUntil ([&] { return wiring.getEmbeddingIndex().size() == 12 && changes >= 2; }, 30000));
        EXPECT_GE (wiring.getIndexBuildCount(), 2) << "after the scan and after the analysis";
        EXPECT_TRUE (test::pumpUntil ([&] { return wiring.getThumbnailCache().getCacheFile().existsAsFile(); }))
            << "saved after the analysis run";
        EXPECT_FALSE (wiring.getClapModelManager().isInstalled());
        EXPECT_FALSE (wiring.getEmbeddingIndex().isClapAvailable());
        EXPECT_TRUE (wiring.getPreviewPlayer().loadSample (root.getChildFile ("hit3.wav")));
        EXPECT_NEAR (wiring.getPreviewPlayer().getCurrentData()->speedRatio, 44100.0 / 48000.0, 1e-9);
    }
    EXPECT_EQ (attached, nullptr);
    EXPECT_EQ (attachCalls, 2);
    EXPECT_EQ (log.countContaining ("SampleLibraryManager: initialised"), 1);
}

TEST (SampleLibraryWiring, FilesMadeToBreakTheMetadataParserAreRefusedAtEveryStart)
{
    test::TempAppData appData;
    test::LibraryLogCapture log;
    const auto root = appData.getRoot().getChildFile ("samples");
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("kick.wav"), 4410));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("snare.wav"), 4410));
    // A self-referencing entity in an "axml" chunk and 200,000 nested elements in an "iXML"
    // chunk: juce's recursive parser overflows its stack on either.
    const auto table = test::makeHostileAudioFiles();
    const juce::File hostile[] = { root.getChildFile ("entity.wav"), root.getChildFile ("nested.wav") };
    ASSERT_TRUE (hostile[0].replaceWithData (table[0].bytes.getData(), table[0].bytes.getSize()));
    ASSERT_TRUE (hostile[1].replaceWithData (table[1].bytes.getData(), table[1].bytes.getSize()));
    AppSettings::addSampleLibraryRoot (root.getFullPathName());

    // Roots are scanned at every start: the second start must meet the files as the first did.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start + 1));
        SampleLibraryWiring wiring ({}, 48000.0);
        ASSERT_TRUE (test::pumpUntil ([&] { return wiring.getEmbeddingIndex().size() == 2 && ! wiring.getManager().getScanner().isScanning(); },
                                      30000));
        test::pumpPostedMessages(); // what the scan logged reaches the log through the message queue
        for (const auto& file : hostile)
        {
            EXPECT_FALSE (wiring.getManager().getDatabase().getByPath (file.getFullPathName()).has_value()) << file.getFileName();
            EXPECT_GE (log.countContaining ("refused " + file.getFullPathName()), start + 1) << log.all().joinIntoString ("\n");
            // The preview opens them through the guarded readers too: metadata dropped, or refused.
            (void) wiring.getPreviewPlayer().loadSample (file);
        }
    }
}

TEST (SampleLibraryWiring, DestroyedAmidAScanDropsLateResults)
{
    test::TempAppData appData;
    const auto root = appData.getRoot().getChildFile ("samples");
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("s" + juce::String (i) + ".wav"), 64));
    AppSettings::addSampleLibraryRoot (root.getFullPathName());

    bool changed = false;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        SampleLibraryWiring wiring ({}, 0.0);
        wiring.onLibraryChanged = [&] { changed = true; };
        ASSERT_TRUE (test::pumpUntil ([&] { return wiring.getManager().getScanner().getFilesFound() > 0; }));
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);
    test::pumpFor (200);
    EXPECT_FALSE (changed) << "a posted result for a destroyed wiring is dropped";
}

TEST (SampleLibraryWiring, WithoutRootsTheSpliceFoldersFoundAreTaken)
{
    test::TempAppData appData;
    const auto splice = appData.getRoot().getChildFile ("Splice");
    ASSERT_TRUE (test::writeAudioFile (splice.getChildFile ("a.wav")));
    SampleLibraryWiring wiring ({}, 0.0);
    EXPECT_EQ (AppSettings::getSampleLibraryRoots(), juce::StringArray (splice.getFullPathName()));
    ASSERT_TRUE (test::pumpUntil ([&] { return wiring.getEmbeddingIndex().size() == 1; }, 20000));
}
} // namespace kavrodaw::library
