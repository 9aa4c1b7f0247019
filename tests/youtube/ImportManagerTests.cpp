#include "youtube/ImportManager.h"

#include "youtube/DependencyManager.h"

#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "youtube/YouTubeTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrodaw::youtube
{
namespace
{
    struct Outcome
    {
        int calls = 0;
        juce::String videoId, error, title;
        juce::File wav;
    };

    /** The manager over fake tools in a private application-data folder. */
    struct ImportRig
    {
        explicit ImportRig (bool withTools = true, int toolSilenceMs = 30000,
                            std::function<DependencyManager::ToolSource (const juce::String&)> sourceFor = {})
        {
            test::installFakeTools (tools.folder);
            DependencyManager::Options dependencyOptions;
            dependencyOptions.searchPath = withTools ? tools.folder.getFullPathName() : juce::String();
            dependencyOptions.binDir = tools.folder.getChildFile ("empty-bin");
            dependencyOptions.sourceFor = std::move (sourceFor);
            dependencies = std::make_unique<DependencyManager> (dependencyOptions);

            ImportManager::Options options;
            options.limits.toolSilenceMs = toolSilenceMs;
            options.limits.metadataTimeoutMs = 2000;
            manager = std::make_unique<ImportManager> (*dependencies, options);
        }

        ~ImportRig()
        {
            manager.reset();
            test::setMarker (tools.folder, "open"); // a gated script still sleeping ends
        }

        ImportManager::CompletionCallback recordInto (Outcome& outcome)
        {
            return [&outcome] (const juce::String& id, const juce::File& wav, const juce::String& error, const juce::String& title)
            {
                ++outcome.calls;
                outcome.videoId = id;
                outcome.wav = wav;
                outcome.error = error;
                outcome.title = title;
            };
        }

        juce::String start (const juce::String& id, Outcome& outcome, const juce::String& title = "Given Title")
        {
            return manager->startImport ({ id, title }, recordInto (outcome));
        }

        /** Starts four imports while downloads wait at the gate, and waits until three are at it. */
        void startFourAtTheGate (Outcome (&outcomes)[4])
        {
            test::setMarker (tools.folder, "gate");
            const juce::String ids[] = { "abcdefghijk", "ABCDEFGHIJK", "0123456789_", "-_-_-_-_-_-" };
            for (int i = 0; i < 4; ++i)
                start (ids[i], outcomes[i]);
            // Three metadata reads and three downloads have started.
            EXPECT_TRUE (test::pumpUntil ([this] { return test::ytDlpCalls (tools.folder) >= 6; }));
        }

        int entriesIn (ImportJob::Stage lowest, ImportJob::Stage highest) const
        {
            int n = 0;
            for (const auto& job : manager->getJobs())
                n += job.stage >= lowest && job.stage <= highest ? 1 : 0;
            return n;
        }

        test::TempAppData appData;
        test::ScratchFolder tools;
        std::unique_ptr<DependencyManager> dependencies;
        std::unique_ptr<ImportManager> manager;
    };

    const juce::String firstId ("abcdefghijk"), secondId ("ABCDEFGHIJK"), fourthId ("-_-_-_-_-_-");

    void writeBytes (const juce::File& file, int size)
    {
        (void) file.getParentDirectory().createDirectory();
        juce::MemoryBlock bytes ((size_t) size, true);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
} // namespace

TEST (ImportJob, ReportsEachPhaseInItsBandOfTheWhole)
{
    const struct
    {
        const char* phase;
        double fraction;
        ImportJob::Stage stage;
        double expected;
    } cases[] = {
        { "downloading", 0.0, ImportJob::Downloading, 0.1 },
        { "downloading", 0.5, ImportJob::Downloading, 0.4 },
        { "downloading", 1.0, ImportJob::Downloading, 0.7 },
        { "converting", 0.5, ImportJob::Converting, 0.85 },
        { "converting", 1.0, ImportJob::Converting, 1.0 },
        { "converting", -1.0, ImportJob::Converting, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.phase) + " " + juce::String (c.fraction));
        const auto report = ImportJob::reportFor ({ c.phase, c.fraction, "line" });
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (report->stage, c.stage);
        EXPECT_NEAR (report->progress, c.expected, 1e-9);
        EXPECT_EQ (report->message, "line");
    }
    EXPECT_FALSE (ImportJob::reportFor ({ "uploading", 0.5, "line" }).has_value());
}

TEST (ImportManager, ImportsWithTheToolsTitleAndThenAnswersFromTheCache)
{
    ImportRig rig;
    Outcome outcome;
    EXPECT_EQ (rig.start (firstId, outcome), firstId);
    EXPECT_TRUE (rig.manager->hasActiveJobs());
    ASSERT_EQ (rig.manager->getJobs().size(), 1u);
    EXPECT_EQ (rig.manager->getJobs()[0].statusMessage, "Queued");

    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
    EXPECT_EQ (outcome.error, "");
    EXPECT_EQ (outcome.title, "Tool Title");
    EXPECT_EQ (outcome.wav, rig.manager->importDir().getChildFile (firstId + ".wav"));
    EXPECT_GT (outcome.wav.getSize(), 1000);
    EXPECT_FALSE (rig.manager->importDir().getChildFile (firstId + ".raw").exists());
    EXPECT_TRUE (rig.manager->getJobs().empty());
    EXPECT_FALSE (rig.manager->hasActiveJobs());
    EXPECT_EQ (rig.manager->getCachedWav (firstId), outcome.wav);

    Outcome again;
    EXPECT_EQ (rig.start (firstId, again), firstId);
    EXPECT_FALSE (rig.manager->hasActiveJobs());
    ASSERT_TRUE (test::pumpUntil ([&] { return again.calls == 1; }));
    EXPECT_EQ (again.wav, outcome.wav);
    EXPECT_EQ (again.title, "Given Title");
    EXPECT_EQ (test::ytDlpCalls (rig.tools.folder), 2); // metadata and download, once
}

TEST (ImportManager, ACacheHitIsPostedAfterTheCallReturnsAndOnlyAboveOneThousandBytes)
{
    ImportRig rig;
    writeBytes (rig.manager->importDir().getChildFile (firstId + ".wav"), 1001);
    writeBytes (rig.manager->importDir().getChildFile (secondId + ".wav"), 1000);

    Outcome hit, miss;
    EXPECT_EQ (rig.start (firstId, hit), firstId);
    EXPECT_EQ (hit.calls, 0);
    EXPECT_TRUE (rig.manager->getJobs().empty());
    ASSERT_TRUE (test::pumpUntil ([&] { return hit.calls == 1; }));
    EXPECT_EQ (hit.error, "");
    EXPECT_EQ (hit.wav.getSize(), 1001);

    EXPECT_EQ (rig.start (secondId, miss), secondId);
    EXPECT_EQ (rig.manager->getJobs().size(), 1u);
    ASSERT_TRUE (test::pumpUntil ([&] { return miss.calls == 1; }));
    EXPECT_EQ (miss.error, "");
    EXPECT_GT (miss.wav.getSize(), 1000);
}

TEST (ImportManager, IdsThatCouldSteerAPathStartNothing)
{
    ImportRig rig;
    for (const auto* id : { "../../../x", "..%2f..%2fab", "%2e%2e%2f1234", "abcdefghijkl", "-o", "abc.efghijk", "abc efghijk", "" })
    {
        SCOPED_TRACE (id);
        Outcome outcome;
        EXPECT_EQ (rig.start (id, outcome), "");
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
        EXPECT_EQ (outcome.error, "Invalid video id");
        EXPECT_EQ (outcome.wav, juce::File());
        EXPECT_FALSE (rig.manager->hasActiveJobs());
    }
    EXPECT_EQ (test::ytDlpCalls (rig.tools.folder), 0);
    EXPECT_EQ (rig.manager->getCachedWav ("../settings"), juce::File());
}

TEST (ImportManager, FourImportsRunThreeAtATimeInOrder)
{
    ImportRig rig;
    Outcome outcomes[4];
    rig.startFourAtTheGate (outcomes);
    // Three start (each first creates the import folder, which none has made yet); the fourth
    // is given a moment in which it could wrongly start too.
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.entriesIn (ImportJob::CheckingDependencies, ImportJob::Converting) == 3; }));
    test::pumpFor (300);
    EXPECT_EQ (rig.entriesIn (ImportJob::CheckingDependencies, ImportJob::Converting), 3);
    ASSERT_EQ (rig.manager->getJobs().back().videoId, fourthId);
    EXPECT_EQ (rig.manager->getJobs().back().stage, ImportJob::Queued);

    test::setMarker (rig.tools.folder, "open");
    ASSERT_TRUE (test::pumpUntil ([&] { return std::all_of (std::begin (outcomes), std::end (outcomes), [] (auto& o) { return o.calls == 1; }); }));
    for (const auto& outcome : outcomes)
        EXPECT_EQ (outcome.error, "");
    EXPECT_FALSE (rig.manager->hasActiveJobs());
}

TEST (ImportManager, ASecondRequestForARunningImportJoinsIt)
{
    ImportRig rig;
    test::setMarker (rig.tools.folder, "gate");
    Outcome first, second;
    EXPECT_EQ (rig.start (firstId, first), firstId);
    EXPECT_EQ (rig.start (firstId, second, "Chat's title"), firstId);
    EXPECT_EQ (rig.manager->getJobs().size(), 1u);

    test::setMarker (rig.tools.folder, "open");
    ASSERT_TRUE (test::pumpUntil ([&] { return first.calls == 1 && second.calls == 1; }));
    EXPECT_EQ (first.wav, second.wav);
    EXPECT_EQ (first.error, "");
    EXPECT_EQ (second.title, "Tool Title");
    test::pumpFor (100);
    EXPECT_EQ (first.calls + second.calls, 2);
    EXPECT_EQ (test::ytDlpCalls (rig.tools.folder), 2);
}

TEST (ImportManager, CancellingQueuedRunningAndFinishedImports)
{
    ImportRig rig;
    Outcome outcomes[4];
    rig.startFourAtTheGate (outcomes);

    // Queued: it reports at once and leaves the table, though no thread is free.
    rig.manager->cancelImport (fourthId);
    ASSERT_TRUE (test::pumpUntil ([&] { return outcomes[3].calls == 1; }));
    EXPECT_EQ (outcomes[3].error, "Cancelled");
    EXPECT_EQ (outcomes[3].title, "Given Title");
    EXPECT_EQ (rig.manager->getJobs().size(), 3u);

    // Running: each ends with "Cancelled" and leaves nothing behind.
    rig.manager->cancelAll();
    ASSERT_TRUE (test::pumpUntil ([&] { return outcomes[0].calls + outcomes[1].calls + outcomes[2].calls == 3; }));
    for (const auto& outcome : outcomes)
    {
        EXPECT_EQ (outcome.error, "Cancelled");
        EXPECT_EQ (outcome.wav, juce::File());
    }
    EXPECT_FALSE (rig.manager->hasActiveJobs());
    EXPECT_TRUE (rig.manager->getJobs().empty());
    EXPECT_TRUE (rig.manager->importDir().findChildFiles (juce::File::findFiles, false).isEmpty());

    // Finished: nothing more happens.
    rig.manager->cancelImport (firstId);
    rig.manager->cancelAll();
    test::pumpFor (100);
    for (const auto& outcome : outcomes)
        EXPECT_EQ (outcome.calls, 1);
}

TEST (ImportManager, FailuresReachTheCallerAndCacheNothing)
{
    const struct
    {
        const char* marker;
        const char* error;
    } cases[] = {
        { "fail", "[site] abcdefghijk: Video unavailable" },
        { "no-file", "yt-dlp download produced no output file" },
        { "hang", "yt-dlp stopped responding (nothing for 1 s) and was ended" },
        { "ffmpeg-fail", "FFmpeg conversion failed: abcdefghijk.raw: Invalid data found when processing input" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.marker);
        // Only the hanging tool is timed: its rig ends a silent tool after half a second. The
        // others keep the default, so a conversion slow to start on a busy machine is not taken
        // for a hang.
        const bool hangs = juce::String (c.marker) == "hang";
        ImportRig rig (true, hangs ? 500 : 30000);
        test::setMarker (rig.tools.folder, c.marker);
        Outcome outcome;
        const auto started = juce::Time::getMillisecondCounter();
        rig.start (firstId, outcome);
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (outcome.wav, juce::File());
        EXPECT_EQ (rig.manager->getCachedWav (firstId), juce::File());
        EXPECT_FALSE (rig.manager->hasActiveJobs());

        // A failed import is tried afresh on the next request.
        if (hangs)
            continue;
        test::setMarker (rig.tools.folder, c.marker, false);
        Outcome retry;
        rig.start (firstId, retry);
        ASSERT_TRUE (test::pumpUntil ([&] { return retry.calls == 1; }));
        EXPECT_EQ (retry.error, "");
    }
}

TEST (ImportManager, MissingToolsAndAnUnwritableCacheSayWhy)
{
    // Missing tools are not mended by waiting: the error says what to install, or why the set-up failed.
    {
        ImportRig rig (false);
        Outcome outcome;
        rig.start (firstId, outcome);
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
        EXPECT_EQ (outcome.error, "yt-dlp and ffmpeg are not installed. Install Debian's packages yt-dlp and ffmpeg "
                                  "(apt-get install yt-dlp ffmpeg), or give a download address and SHA-256 in the settings.");
        EXPECT_EQ (test::ytDlpCalls (rig.tools.folder), 0);
    }
    {
        // Sources that do not answer: the set-up fails, and the import says that reason.
        ImportRig rig (false, 30000, [] (const juce::String& tool)
        {
            return DependencyManager::ToolSource { "http://127.0.0.1:1/" + tool, juce::String::repeatedString ("0", 64) };
        });
        std::optional<juce::String> setupError;
        rig.dependencies->ensureAvailable ({}, [&] (bool, const juce::String& error) { setupError = error; });
        ASSERT_TRUE (test::pumpUntil ([&] { return setupError.has_value(); }));
        EXPECT_EQ (*setupError, "Failed to download yt-dlp");
        Outcome outcome;
        rig.start (firstId, outcome);
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
        EXPECT_EQ (outcome.error, "Failed to download yt-dlp");
    }
    {
        ImportRig rig;
        (void) rig.manager->importDir().getParentDirectory().createDirectory();
        ASSERT_TRUE (rig.manager->importDir().replaceWithText ("a file where the cache folder should be"));
        Outcome outcome;
        rig.start (firstId, outcome);
        ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
        EXPECT_TRUE (outcome.error.startsWith ("Cannot create the import folder")) << outcome.error;
    }
}

TEST (ImportManager, AFailedMetadataReadKeepsTheGivenTitle)
{
    ImportRig rig;
    test::setMarker (rig.tools.folder, "no-json");
    Outcome outcome;
    rig.start (firstId, outcome, "From the link");
    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls == 1; }));
    EXPECT_EQ (outcome.error, "");
    EXPECT_EQ (outcome.title, "From the link");
}

TEST (ImportManager, GoingAwayWithImportsRunningEndsThemAndCallsNothing)
{
    ImportRig rig;
    Outcome outcomes[4];
    rig.startFourAtTheGate (outcomes);

    const auto started = juce::Time::getMillisecondCounter();
    rig.manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    test::pumpFor (200);
    for (const auto& outcome : outcomes)
        EXPECT_EQ (outcome.calls, 0);
}
} // namespace kavrodaw::youtube
