#include "youtube/DependencyManager.h"

#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "youtube/YouTubeTestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <map>

namespace kavrodaw::youtube
{
namespace
{
    using Progress = DependencyManager::Progress;

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** A script that prints its version, padded past one read chunk so that a download takes several. */
    juce::MemoryBlock toolAsset (const juce::String& versionLine)
    {
        return bytesOf ("#!/bin/sh\necho '" + versionLine + "'\nexit 0\n# " + juce::String::repeatedString ("pad", 60000) + "\n");
    }

    juce::MemoryBlock makeZip (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        juce::ZipFile::Builder builder;
        for (const auto& [name, content] : entries)
            builder.addEntry (new juce::MemoryInputStream (content, true), 6, name, juce::Time::getCurrentTime()); // the builder owns the stream
        juce::MemoryOutputStream out;
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        return out.getMemoryBlock();
    }

    juce::String sha256 (const juce::MemoryBlock& block)
    {
        return juce::SHA256 (block).toHexString();
    }

    struct ToolsRig
    {
        ToolsRig()
        {
            (void) pathTools.createDirectory();
            sources["yt-dlp"] = { server.getBaseUrl() + "/yt-dlp", sha256 (toolAsset ("2023.03.04")) };
            sources["ffmpeg"] = { server.getBaseUrl() + "/ffmpeg.zip", sha256 (defaultZip()) };
        }

        static juce::MemoryBlock defaultZip()
        {
            static const auto zip = makeZip ({ { "ffmpeg-5.1/bin/ffmpeg", toolAsset ("ffmpeg version 5.1") } });
            return zip;
        }

        /** Routes queue their answers, so a test's own answers go first and the defaults only where none is set. */
        void serveDefaults()
        {
            if (! servingYtDlp)
                server.addRoute ("GET", "/yt-dlp", test::ScriptedResponse::binary (200, toolAsset ("2023.03.04"), "application/octet-stream"));
            if (! servingFfmpeg)
                server.addRoute ("GET", "/ffmpeg.zip", test::ScriptedResponse::binary (200, defaultZip(), "application/zip"));
            servingYtDlp = servingFfmpeg = true;
        }

        void setYtDlp (const juce::MemoryBlock& asset, bool sendLength = true)
        {
            auto response = test::ScriptedResponse::binary (200, asset, "application/octet-stream");
            response.sendContentLength = sendLength;
            server.addRoute ("GET", "/yt-dlp", response);
            servingYtDlp = true;
            sources["yt-dlp"] = { server.getBaseUrl() + "/yt-dlp", sha256 (asset) };
        }

        void setFfmpegZip (const juce::MemoryBlock& zip)
        {
            server.addRoute ("GET", "/ffmpeg.zip", test::ScriptedResponse::binary (200, zip, "application/zip"));
            servingFfmpeg = true;
            sources["ffmpeg"] = { server.getBaseUrl() + "/ffmpeg.zip", sha256 (zip) };
        }

        std::unique_ptr<DependencyManager> makeManager (const juce::String& searchPath = {}, juce::int64 maxDownloadBytes = 0)
        {
            serveDefaults();
            DependencyManager::Options options;
            if (maxDownloadBytes > 0)
                options.maxDownloadBytes = maxDownloadBytes;
            options.binDir = scratch.folder.getChildFile ("bin");
            options.searchPath = searchPath;
            options.sourceFor = [this] (const juce::String& tool) { return sources[tool]; };
            return std::make_unique<DependencyManager> (options);
        }

        /** Runs ensureAvailable to its completion. */
        bool ensure (DependencyManager& manager)
        {
            progress.clear();
            done = false;
            manager.ensureAvailable ([this] (const Progress& p) { progress.push_back (p); },
                                     [this] (bool ok, const juce::String& error)
                                     {
                                         done = true;
                                         lastOk = ok;
                                         lastError = error;
                                     });
            EXPECT_TRUE (test::pumpUntil ([this] { return done; }));
            return lastOk;
        }

        juce::File bin() const { return scratch.folder.getChildFile ("bin"); }

        test::TempAppData appData;
        test::ScratchFolder scratch;
        juce::File pathTools = scratch.folder.getChildFile ("usr-bin");
        test::ScriptedHttpServer server;
        std::map<juce::String, DependencyManager::ToolSource> sources;
        std::vector<Progress> progress;
        bool done = false, lastOk = false, servingYtDlp = false, servingFfmpeg = false;
        juce::String lastError;
    };
} // namespace

TEST (DependencyManager, ToolsInstalledOnTheSystemAreReadyWithNoDownload)
{
    ToolsRig rig;
    test::writeScript (rig.pathTools, "yt-dlp", "echo 2023.03.04");
    test::writeScript (rig.pathTools, "ffmpeg", "echo ffmpeg version");
    auto manager = rig.makeManager ("/nonexistent:" + rig.pathTools.getFullPathName());

    EXPECT_TRUE (manager->areBinariesPresent());
    EXPECT_EQ (manager->getYtDlpPath(), rig.pathTools.getChildFile ("yt-dlp"));
    EXPECT_FALSE (manager->needsUpdate (manager->getFfmpegPath()));
    EXPECT_TRUE (rig.ensure (*manager));
    EXPECT_EQ (manager->getState(), DependencyManager::Ready);
    EXPECT_TRUE (rig.ensure (*manager)); // the fast path this time
    EXPECT_TRUE (rig.progress.empty());
    EXPECT_EQ (rig.server.getRequestCount(), 0);
}

TEST (DependencyManager, WithoutToolsOrSourcesTheCompletionNamesThePackages)
{
    ToolsRig rig;
    rig.sources.clear();
    auto manager = rig.makeManager();

    EXPECT_FALSE (manager->areBinariesPresent());
    EXPECT_FALSE (rig.ensure (*manager));
    EXPECT_EQ (rig.lastError, "yt-dlp and ffmpeg are not installed. Install Debian's packages yt-dlp and ffmpeg "
                              "(apt-get install yt-dlp ffmpeg), or give a download address and SHA-256 in the settings.");
    EXPECT_EQ (manager->getState(), DependencyManager::Failed);
    EXPECT_EQ (rig.server.getRequestCount(), 0);
}

TEST (DependencyManager, DownloadsBothToolsInOrderChecksThemAndMakesThemRunnable)
{
    ToolsRig rig;
    auto manager = rig.makeManager();
    ASSERT_TRUE (rig.ensure (*manager)) << rig.lastError;

    ASSERT_GE (rig.progress.size(), 6u);
    EXPECT_EQ (rig.progress.front().tool, "yt-dlp");
    EXPECT_EQ (rig.progress.front().fraction, 0.0);
    EXPECT_EQ (rig.progress.front().message, "Downloading yt-dlp...");
    EXPECT_EQ (rig.progress.back().tool, "ffmpeg");
    EXPECT_EQ (rig.progress.back().fraction, 1.0);
    EXPECT_EQ (rig.progress.back().message, "ffmpeg ready");

    // yt-dlp's records all come first, each tool's fractions rise, and each ends "ready".
    juce::String tool = "yt-dlp";
    double last = -1.0;
    int fractional = 0;
    for (const auto& p : rig.progress)
    {
        if (p.tool != tool)
        {
            EXPECT_EQ (tool, "yt-dlp");
            EXPECT_EQ (last, 1.0);
            tool = p.tool;
            last = -1.0;
        }
        EXPECT_GE (p.fraction, last);
        fractional += p.fraction > 0.0 && p.fraction < 1.0 ? 1 : 0;
        last = p.fraction;
    }
    EXPECT_GT (fractional, 0);

    for (const auto* name : { "yt-dlp", "ffmpeg" })
    {
        SCOPED_TRACE (name);
        const auto file = rig.bin().getChildFile (name);
        EXPECT_TRUE (file.hasFileExtension ("") && file.existsAsFile());
        const auto run = ProcessRunner::run ({ file.getFullPathName() }, {});
        EXPECT_TRUE (run.exitedCleanly());
    }
    EXPECT_FALSE (rig.bin().getChildFile ("ffmpeg-5.1").exists());
    EXPECT_EQ (manager->getState(), DependencyManager::Ready);
}

TEST (DependencyManager, ABodyWithoutLengthGivesOnlyTheFirstAndLastRecord)
{
    ToolsRig rig;
    rig.setYtDlp (toolAsset ("2023.03.04"), false);
    auto manager = rig.makeManager();
    ASSERT_TRUE (rig.ensure (*manager)) << rig.lastError;

    std::vector<double> ytDlpFractions;
    for (const auto& p : rig.progress)
        if (p.tool == "yt-dlp")
            ytDlpFractions.push_back (p.fraction);
    EXPECT_EQ (ytDlpFractions, (std::vector<double> { 0.0, 1.0 }));
}

TEST (DependencyManager, ABodyPastTheSizeLimitIsRefusedWithOrWithoutALength)
{
    for (const bool sendLength : { true, false })
    {
        SCOPED_TRACE (sendLength ? "with length" : "without length");
        ToolsRig rig;
        rig.setYtDlp (toolAsset ("2023.03.04"), sendLength);
        auto manager = rig.makeManager ({}, 100 * 1024);

        EXPECT_FALSE (rig.ensure (*manager));
        EXPECT_EQ (rig.lastError, "Failed to download yt-dlp");
        EXPECT_FALSE (rig.bin().getChildFile ("yt-dlp").exists());
    }
}

TEST (DependencyManager, ANotFoundAddressFailsAndALaterCallTriesAgain)
{
    ToolsRig rig;
    rig.server.addRoute ("GET", "/yt-dlp", test::ScriptedResponse::text (404, "gone"));
    rig.setYtDlp (toolAsset ("2023.03.04")); // the answer to the second request
    auto manager = rig.makeManager();

    EXPECT_FALSE (rig.ensure (*manager));
    EXPECT_EQ (rig.lastError, "Failed to download yt-dlp");
    EXPECT_EQ (manager->getState(), DependencyManager::Failed);
    EXPECT_FALSE (rig.bin().getChildFile ("yt-dlp").exists());
    EXPECT_EQ (rig.server.getRequestCount(), 1); // ffmpeg is not looked at

    EXPECT_TRUE (rig.ensure (*manager)) << rig.lastError;
}

TEST (DependencyManager, BytesWithAnotherHashAreDiscardedUnrun)
{
    ToolsRig rig;
    rig.sources["yt-dlp"].sha256 = sha256 (bytesOf ("something else"));
    auto manager = rig.makeManager();

    EXPECT_FALSE (rig.ensure (*manager));
    EXPECT_EQ (rig.lastError, "Failed to download yt-dlp");
    EXPECT_FALSE (rig.bin().getChildFile ("yt-dlp").exists());
    EXPECT_EQ (rig.bin().findChildFiles (juce::File::findFiles, false).size(), 0);
}

TEST (DependencyManager, AToolThatPrintsNothingWhenAskedItsVersionIsNotReady)
{
    ToolsRig rig;
    rig.setYtDlp (bytesOf ("#!/bin/sh\nexit 0\n"));
    auto manager = rig.makeManager();

    EXPECT_FALSE (rig.ensure (*manager));
    EXPECT_EQ (rig.lastError, "yt-dlp binary verification failed");
    EXPECT_EQ (manager->getState(), DependencyManager::Failed);
}

TEST (DependencyManager, AddressesMustBeHttpsOrOnThisMachine)
{
    ToolsRig rig;
    rig.sources["yt-dlp"].url = "http://example.org/yt-dlp";
    auto manager = rig.makeManager();

    EXPECT_FALSE (rig.ensure (*manager));
    EXPECT_EQ (rig.lastError, "Failed to download yt-dlp");
    EXPECT_EQ (rig.server.getRequestCount(), 0);
}

TEST (DependencyManager, ArchivesThatCouldWriteElsewhereOrAreAmbiguousAreRefused)
{
    const auto tool = toolAsset ("ffmpeg version 5.1");
    const std::vector<std::pair<const char*, std::vector<std::pair<juce::String, juce::MemoryBlock>>>> refused {
        { "parent path", { { "../ffmpeg", tool } } },
        { "parent inside", { { "bin/../../ffmpeg", tool }, { "readme.txt", bytesOf ("hi") } } },
        { "absolute path", { { "/tmp/ffmpeg", tool } } },
        { "two matches", { { "a/ffmpeg", tool }, { "b/FFMPEG", tool } } },
        { "no match", { { "readme.txt", bytesOf ("hi") }, { "ffprobe", tool } } },
        { "not a zip", {} },
    };
    for (const auto& [label, entries] : refused)
    {
        SCOPED_TRACE (label);
        ToolsRig rig;
        rig.setFfmpegZip (entries.empty() ? toolAsset ("plain bytes") : makeZip (entries));
        auto manager = rig.makeManager();

        EXPECT_FALSE (rig.ensure (*manager));
        EXPECT_EQ (rig.lastError, "Failed to download FFmpeg");
        EXPECT_FALSE (rig.bin().getChildFile ("ffmpeg").exists());
        EXPECT_FALSE (rig.scratch.folder.getChildFile ("ffmpeg").exists());
    }
}

TEST (DependencyManager, TheOnlyEntryOfAnArchiveBecomesFfmpeg)
{
    ToolsRig rig;
    rig.setFfmpegZip (makeZip ({ { "ffmpeg-static-amd64", toolAsset ("ffmpeg version 5.1") } }));
    auto manager = rig.makeManager();

    ASSERT_TRUE (rig.ensure (*manager)) << rig.lastError;
    EXPECT_TRUE (ProcessRunner::run ({ rig.bin().getChildFile ("ffmpeg").getFullPathName() }, {}).output.startsWith ("ffmpeg version"));
    EXPECT_FALSE (rig.bin().getChildFile ("ffmpeg-static-amd64").exists());
}

TEST (DependencyManager, OnlyAStaleToolIsFetchedAgainThenBothAreChecked)
{
    ToolsRig rig;
    auto manager = rig.makeManager();
    ASSERT_TRUE (rig.ensure (*manager)) << rig.lastError;
    const int requestsAfterFirst = rig.server.getRequestCount();

    const auto ffmpeg = rig.bin().getChildFile ("ffmpeg");
    ASSERT_TRUE (ffmpeg.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (31)));
    EXPECT_TRUE (manager->needsUpdate (ffmpeg));
    EXPECT_FALSE (manager->needsUpdate (rig.bin().getChildFile ("yt-dlp")));

    ASSERT_TRUE (rig.ensure (*manager)) << rig.lastError;
    const auto requests = rig.server.getRequests();
    ASSERT_EQ ((int) requests.size(), requestsAfterFirst + 1);
    EXPECT_EQ (requests.back().path, "/ffmpeg.zip");
    EXPECT_FALSE (manager->needsUpdate (ffmpeg));
}

TEST (DependencyManager, GoingAwayDuringADownloadCutsItAndCallsNothing)
{
    ToolsRig rig;
    auto gate = std::make_shared<juce::WaitableEvent>();
    test::ScriptedResponse stalled = test::ScriptedResponse::binary (200, toolAsset ("2023.03.04"), "application/octet-stream");
    stalled.contentLength = 10 * 1024 * 1024;
    stalled.chunks.push_back ({ {}, 0, gate, {} });
    rig.server.addRoute ("GET", "/yt-dlp", stalled);
    rig.servingYtDlp = true;

    auto manager = rig.makeManager();
    manager->ensureAvailable ([&] (const Progress& p) { rig.progress.push_back (p); }, [&] (bool, const juce::String&) { rig.done = true; });
    ASSERT_TRUE (rig.server.waitForRequests (1));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! rig.progress.empty(); }));

    const auto started = juce::Time::getMillisecondCounter();
    manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    gate->signal();
    test::pumpFor (200);
    EXPECT_FALSE (rig.done);
    EXPECT_FALSE (rig.bin().getChildFile ("yt-dlp").exists());
}
} // namespace kavrodaw::youtube
