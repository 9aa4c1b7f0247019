#include "youtube/ImportManager.h"

#include "app/AppSettings.h"
#include "app/OutsideAudio.h"
#include "youtube/DependencyManager.h"

#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "youtube/YouTubeTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::youtube
{
// Debian's yt-dlp and ffmpeg, with the watch-page host pointed at a server on this
// machine that serves a three-minute MP3 as the "video" (the downloader's generic road).
TEST (RealToolsImport, AThreeMinuteMp3BecomesA44kSixteenBitStereoWav)
{
    const auto ffmpeg = test::systemTool ("ffmpeg");
    const auto ytDlp = test::systemTool ("yt-dlp");
    if (ffmpeg == juce::File() || ytDlp == juce::File())
        GTEST_SKIP() << "yt-dlp or ffmpeg is not installed (scripts/bootstrap.sh installs both)";

    test::TempAppData appData;
    test::ScratchFolder work;
    const auto mp3 = work.folder.getChildFile ("song.mp3");
    const auto render = ProcessRunner::run ({ ffmpeg.getFullPathName(), "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "sine=frequency=440:duration=180:sample_rate=48000", "-ac", "1", "-b:a", "96k",
                                              mp3.getFullPathName() }, {});
    ASSERT_TRUE (render.exitedCleanly()) << render.output;
    juce::MemoryBlock mp3Bytes;
    ASSERT_TRUE (mp3.loadFileAsData (mp3Bytes));

    test::ScriptedHttpServer server;
    server.setFallback ([mp3Bytes] (const test::RecordedRequest& request)
                        {
                            if (request.path != "/watch")
                                return test::ScriptedResponse::text (404, "no such page");
                            return test::ScriptedResponse::binary (200, mp3Bytes, "audio/mpeg");
                        });
    ASSERT_TRUE (AppSettings::setValue (juce::Identifier ("youtubeWatchBaseUrl"), server.getBaseUrl()));

    DependencyManager dependencies;
    ASSERT_EQ (dependencies.getYtDlpPath(), ytDlp);
    ImportManager manager (dependencies);

    juce::String error = "not called", title;
    juce::File wav;
    std::vector<ImportJob::Stage> stages;
    struct StageWatcher final : juce::ChangeListener
    {
        ImportManager& manager;
        std::vector<ImportJob::Stage>& stages;
        StageWatcher (ImportManager& m, std::vector<ImportJob::Stage>& s) : manager (m), stages (s) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            for (const auto& job : manager.getJobs())
                if (stages.empty() || stages.back() != job.stage)
                    stages.push_back (job.stage);
        }
    } watcher (manager, stages);
    manager.addChangeListener (&watcher);

    manager.startImport ({ "kavroTest01", "kavroTest01" }, [&] (const juce::String&, const juce::File& file, const juce::String& e, const juce::String& t)
                         {
                             wav = file;
                             error = e;
                             title = t;
                         });
    ASSERT_TRUE (test::pumpUntil ([&] { return error != "not called"; }, 120000));
    manager.removeChangeListener (&watcher);

    ASSERT_EQ (error, "");
    EXPECT_EQ (wav, manager.importDir().getChildFile ("kavroTest01.wav"));
    EXPECT_TRUE (title.isNotEmpty());
    EXPECT_FALSE (manager.importDir().getChildFile ("kavroTest01.raw").exists());
    EXPECT_FALSE (stages.empty());

    const auto reader = test::expectCdQualityWav (wav, 180.0, 0.5);
    ASSERT_NE (reader, nullptr);

    juce::AudioBuffer<float> middle (2, 4410);
    reader->read (&middle, 0, 4410, 90 * 44100, true, true);
    EXPECT_GT (middle.getRMSLevel (0, 0, 4410), 0.03f);
    EXPECT_GT (middle.getRMSLevel (1, 0, 4410), 0.03f);

    const auto requests = server.getRequests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.front().query, "v=kavroTest01");
}
} // namespace kavrodaw::youtube
