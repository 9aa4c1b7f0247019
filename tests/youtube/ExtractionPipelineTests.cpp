#include "youtube/ExtractionPipeline.h"
#include "youtube/ImportFailure.h"

#include "app/AppSettings.h"
#include "app/OutsideAudio.h"
#include "support/TempAppData.h"
#include "youtube/YouTubeTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::youtube
{
namespace
{
    struct FakePipeline
    {
        FakePipeline()
        {
            test::installFakeTools (tools.folder);
        }

        ExtractionPipeline make (ExtractionPipeline::Limits limits = {}) const
        {
            return ExtractionPipeline (tools.folder.getChildFile ("yt-dlp"), tools.folder.getChildFile ("ffmpeg"), limits);
        }

        test::TempAppData appData;
        test::ScratchFolder tools, work;
    };

    const juce::String videoId ("abcdefghijk");
} // namespace

TEST (ExtractionPipeline, ReadsDownloadProgressLines)
{
    const struct
    {
        const char* line;
        double expected;
    } cases[] = {
        { "[download]  45.3% of 3.10MiB at 1.2MiB/s ETA 00:02", 0.453 },
        { "[download] 100% of 3.10MiB in 00:00:02", 1.0 },
        { "[download]   0.0% of ~3.10MiB", 0.0 },
        { "[download] 150% of 3.10MiB", -1.0 },
        { "[download] Destination: /tmp/x.raw", -1.0 },
        { "[info] 45.3% done", -1.0 },
        { "45% [download] later", -1.0 },
        { "[download] n/a% of 3.10MiB", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_NEAR (ExtractionPipeline::parseYtDlpProgress (c.line), c.expected, 1e-9);
    }
}

TEST (ExtractionPipeline, ReadsConversionTimesAsFractionsOfTheDuration)
{
    const struct
    {
        const char* line;
        int duration;
        double expected;
    } cases[] = {
        { "out_time_us=50000000", 200, 0.25 },
        { "out_time_us=900000000", 200, 1.0 },
        { "out_time=00:01:40.000000", 200, 0.5 },
        { "size=     512kB time=00:05:00.00 bitrate= 1411.2kbits/s speed=50x", 200, 1.0 },
        { "time=12.5", 200, -1.0 },
        { "out_time_us=50000000", 0, -1.0 },
        { "progress=continue", 200, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_NEAR (ExtractionPipeline::parseFfmpegProgress (c.line, c.duration), c.expected, 1e-9);
    }
}

TEST (ExtractionPipeline, ReadsTheProbedDurationInWholeSeconds)
{
    EXPECT_EQ (ExtractionPipeline::parseProbeDuration ("Input #0\n  Duration: 01:02:03.99, start: 0.000000, bitrate: 128 kb/s\n"), 3723);
    EXPECT_EQ (ExtractionPipeline::parseProbeDuration ("  Duration: 00:03:00.02, start"), 180);
    EXPECT_EQ (ExtractionPipeline::parseProbeDuration ("  Duration: N/A, bitrate: N/A"), 0);
    EXPECT_EQ (ExtractionPipeline::parseProbeDuration ("no such line"), 0);
}

TEST (ExtractionPipeline, TakesTheReasonFromAnErrorLine)
{
    EXPECT_EQ (ExtractionPipeline::errorTextOf ("ERROR: [youtube] abcdefghijk: Video unavailable"), "[youtube] abcdefghijk: Video unavailable");
    EXPECT_EQ (ExtractionPipeline::errorTextOf ("x.raw: error: bad header"), "error: bad header");
    EXPECT_EQ (ExtractionPipeline::errorTextOf ("[download] 10%"), "");
}

TEST (ExtractionPipeline, GivesLinksAsTheyAreAndIdsAsWatchPagesOfTheConfiguredHost)
{
    test::TempAppData appData;
    const juce::File none;
    EXPECT_EQ (ExtractionPipeline (none, none).linkFor ("HTTPS://example.org/v/1"), "HTTPS://example.org/v/1");
    EXPECT_EQ (ExtractionPipeline (none, none).linkFor (videoId), "https://www.youtube.com/watch?v=" + videoId);

    ASSERT_TRUE (AppSettings::setValue (juce::Identifier ("youtubeWatchBaseUrl"), "http://127.0.0.1:4321/"));
    EXPECT_EQ (ExtractionPipeline (none, none).linkFor (videoId), "http://127.0.0.1:4321/watch?v=" + videoId);

    // Plain http elsewhere is refused: the site's own host stays.
    ASSERT_TRUE (AppSettings::setValue (juce::Identifier ("youtubeWatchBaseUrl"), "http://example.org"));
    EXPECT_EQ (ExtractionPipeline (none, none).linkFor (videoId), "https://www.youtube.com/watch?v=" + videoId);
}

TEST (ExtractionPipeline, ReadsMetadataAfterNoiseAndPassesTheLinkAfterTheEndOfOptions)
{
    FakePipeline fake;
    auto pipeline = fake.make();
    const auto metadata = pipeline.fetchMetadata (videoId);

    EXPECT_EQ (metadata.title, "Tool Title");
    EXPECT_EQ (metadata.uploader, "Someone");
    EXPECT_EQ (metadata.durationSeconds, 10);
    EXPECT_EQ (metadata.ext, "m4a");
    EXPECT_TRUE (fake.tools.folder.getChildFile ("calls.log").loadFileAsString().contains ("-- https://www.youtube.com/watch?v=" + videoId));
}

TEST (ExtractionPipeline, MetadataFailuresSayWhy)
{
    FakePipeline fake;
    {
        test::setMarker (fake.tools.folder, "no-json");
        auto pipeline = fake.make();
        EXPECT_TRUE (pipeline.fetchMetadata (videoId).title.isEmpty());
        EXPECT_EQ (pipeline.getLastError(), "yt-dlp returned invalid metadata");
        test::setMarker (fake.tools.folder, "no-json", false);
    }
    {
        test::setMarker (fake.tools.folder, "hang-meta");
        ExtractionPipeline::Limits limits;
        limits.metadataTimeoutMs = 300;
        auto pipeline = fake.make (limits);
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (pipeline.fetchMetadata (videoId).title.isEmpty());
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
        EXPECT_TRUE (pipeline.getLastError().contains ("did not return metadata"));
    }
    {
        auto pipeline = ExtractionPipeline (fake.tools.folder.getChildFile ("missing"), fake.tools.folder.getChildFile ("ffmpeg"));
        EXPECT_TRUE (pipeline.fetchMetadata (videoId).title.isEmpty());
        EXPECT_EQ (pipeline.getLastError(), "Failed to start yt-dlp for metadata");
    }
}

TEST (ExtractionPipeline, DownloadsReportProgressAndTakeAnotherExtensionButNeverAWav)
{
    FakePipeline fake;
    auto pipeline = fake.make();
    const auto target = fake.work.folder.getChildFile (videoId + ".raw");

    std::vector<double> fractions;
    ASSERT_TRUE (pipeline.downloadAudio (videoId, target, [&] (const ExtractionProgress& p) { fractions.push_back (p.fraction); }, {}));
    EXPECT_EQ (fractions, (std::vector<double> { 0.5, 1.0 }));
    EXPECT_EQ (target.getSize(), 4000);

    test::setMarker (fake.tools.folder, "other-ext");
    (void) fake.work.folder.getChildFile (videoId + ".wav").replaceWithText ("an old wav, never the download");
    ASSERT_TRUE (pipeline.downloadAudio (videoId, target, {}, {}));
    EXPECT_EQ (target.getSize(), 4000);
    EXPECT_FALSE (fake.work.folder.getChildFile (videoId + ".webm").exists());
    EXPECT_TRUE (fake.work.folder.getChildFile (videoId + ".wav").exists());
}

TEST (ExtractionPipeline, DownloadFailuresSayWhyAndLeaveNoFile)
{
    FakePipeline fake;
    const auto target = fake.work.folder.getChildFile (videoId + ".raw");
    std::atomic<bool> cancel { false };

    test::setMarker (fake.tools.folder, "fail");
    auto failing = fake.make();
    EXPECT_FALSE (failing.downloadAudio (videoId, target, {}, cancel));
    EXPECT_EQ (failing.getLastError(), "[site] abcdefghijk: Video unavailable");
    test::setMarker (fake.tools.folder, "fail", false);

    test::setMarker (fake.tools.folder, "no-file");
    auto empty = fake.make();
    EXPECT_FALSE (empty.downloadAudio (videoId, target, {}, cancel));
    EXPECT_EQ (empty.getLastError(), "yt-dlp download produced no output file");
    test::setMarker (fake.tools.folder, "no-file", false);

    test::setMarker (fake.tools.folder, "hang");
    ExtractionPipeline::Limits limits;
    limits.toolSilenceMs = 300;
    auto hanging = fake.make (limits);
    EXPECT_FALSE (hanging.downloadAudio (videoId, target, {}, cancel));
    EXPECT_TRUE (hanging.getLastError().contains ("stopped responding"));
    EXPECT_FALSE (target.exists());
}

TEST (ExtractionPipeline, CancelDuringTheDownloadKillsTheToolAndConvertsNothing)
{
    FakePipeline fake;
    test::setMarker (fake.tools.folder, "hang");
    auto pipeline = fake.make();
    std::atomic<bool> cancel { false };

    const auto wav = pipeline.downloadAndConvert (videoId, fake.work.folder, 44100.0,
                                                  [&] (const ExtractionProgress&) { cancel = true; }, cancel);
    EXPECT_EQ (wav, juce::File());
    EXPECT_FALSE (fake.work.folder.getChildFile (videoId + ".raw").exists());
    EXPECT_FALSE (fake.work.folder.getChildFile (videoId + ".wav").exists());
    EXPECT_TRUE (pipeline.getLastError().isEmpty());
}

TEST (ExtractionPipeline, RefusesIdsThatAreNotElevenSafeCharactersAndUnwritableFolders)
{
    FakePipeline fake;
    auto pipeline = fake.make();
    std::atomic<bool> cancel { false };
    for (const auto* id : { "../../etc/x", "%2e%2e%2fabcd", "abcdefghijkl", "-o", "abc/efghijk", "" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (pipeline.downloadAndConvert (id, fake.work.folder, 44100.0, {}, cancel), juce::File());
        EXPECT_EQ (pipeline.getLastError(), "Invalid video id");
    }
    EXPECT_EQ (test::ytDlpCalls (fake.tools.folder), 0);

    const auto notAFolder = fake.work.folder.getChildFile ("yt_imports");
    (void) notAFolder.replaceWithText ("a file where the folder should be");
    EXPECT_EQ (pipeline.downloadAndConvert (videoId, notAFolder, 44100.0, {}, cancel), juce::File());
    EXPECT_TRUE (pipeline.getLastError().startsWith ("Cannot create the import folder"));
}

TEST (ExtractionPipeline, ConversionWithAnUnknownDurationIsIndeterminate)
{
    FakePipeline fake;
    test::setMarker (fake.tools.folder, "no-duration");
    auto pipeline = fake.make();
    std::vector<double> fractions;
    const auto input = fake.work.folder.getChildFile ("in.raw");
    (void) input.replaceWithText ("bytes");

    ASSERT_TRUE (pipeline.convertToWav (input, fake.work.folder.getChildFile ("out.wav"), 44100.0,
                                        [&] (const ExtractionProgress& p) { fractions.push_back (p.fraction); }, {}));
    EXPECT_EQ (fractions, (std::vector<double> { -1.0 }));
}

TEST (ExtractionPipeline, AConversionThatLeavesNoAudioFailsAndKeepsNoFile)
{
    FakePipeline fake;
    auto pipeline = fake.make();
    const auto input = fake.work.folder.getChildFile ("in.raw");
    (void) input.replaceWithText ("bytes");
    const auto output = fake.work.folder.getChildFile ("out.wav");

    test::setMarker (fake.tools.folder, "ffmpeg-fail");
    EXPECT_FALSE (pipeline.convertToWav (input, output, 44100.0, {}, {}));
    EXPECT_EQ (pipeline.getLastError(), "FFmpeg conversion failed: in.raw: Invalid data found when processing input");
    EXPECT_FALSE (output.exists());
    test::setMarker (fake.tools.folder, "ffmpeg-fail", false);

    // A "WAV" that does not open as audio never lands in the cache.
    (void) fake.tools.folder.getChildFile ("fixture.wav").replaceWithText ("RIFF but not really");
    EXPECT_FALSE (pipeline.convertToWav (input, output, 44100.0, {}, {}));
    EXPECT_TRUE (pipeline.getLastError().contains ("not a 16-bit stereo WAV"));
    EXPECT_FALSE (output.exists());
}

//==============================================================================
// Debian's ffmpeg on fixtures rendered here.

namespace
{
    bool renderWithFfmpeg (const juce::File& ffmpeg, const juce::String& source, const juce::File& output)
    {
        const auto run = ProcessRunner::run ({ ffmpeg.getFullPathName(), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                               "-i", source, output.getFullPathName() }, {});
        return run.exitedCleanly() && output.getSize() > 0;
    }
} // namespace

TEST (ExtractionPipeline, DebiansFfmpegConvertsToSixteenBitStereoAtTheTargetRate)
{
    const auto ffmpeg = test::systemTool ("ffmpeg");
    if (ffmpeg == juce::File())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap.sh installs it)";

    test::TempAppData appData;
    test::ScratchFolder work;
    const auto input = work.folder.getChildFile ("tone.flac");
    ASSERT_TRUE (renderWithFfmpeg (ffmpeg, "sine=frequency=330:duration=3:sample_rate=22050", input));

    ExtractionPipeline pipeline ({}, ffmpeg);
    std::vector<double> fractions;
    const auto output = work.folder.getChildFile ("tone.wav");
    ASSERT_TRUE (pipeline.convertToWav (input, output, 44100.0, [&] (const ExtractionProgress& p) { fractions.push_back (p.fraction); }, {}))
        << pipeline.getLastError();

    EXPECT_NE (test::expectCdQualityWav (output, 3.0, 0.05), nullptr);
    ASSERT_FALSE (fractions.empty());
    EXPECT_EQ (fractions.back(), 1.0);
    for (auto f : fractions)
        EXPECT_TRUE (f >= 0.0 && f <= 1.0);
    EXPECT_FALSE (work.folder.getChildFile ("tone.converting.wav").exists());
}

TEST (ExtractionPipeline, DebiansFfmpegOnACorruptFileGivesAClearError)
{
    const auto ffmpeg = test::systemTool ("ffmpeg");
    if (ffmpeg == juce::File())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap.sh installs it)";

    test::TempAppData appData;
    test::ScratchFolder work;
    const auto input = work.folder.getChildFile ("abcdefghijk.raw");
    juce::MemoryBlock garbage;
    juce::Random random (7);
    static constexpr char noise[] = { '\x13', '\x37', '\xfe', '\x01' };
    for (int i = 0; i < 20000; ++i)
        garbage.append (&noise[random.nextInt (4)], 1);
    ASSERT_TRUE (input.replaceWithData (garbage.getData(), garbage.getSize()));

    ExtractionPipeline pipeline ({}, ffmpeg);
    const auto output = work.folder.getChildFile ("abcdefghijk.wav");
    EXPECT_FALSE (pipeline.convertToWav (input, output, 44100.0, {}, {}));
    EXPECT_TRUE (pipeline.getLastError().startsWith ("FFmpeg conversion failed: ")) << pipeline.getLastError();
    EXPECT_TRUE (pipeline.getLastError().contains ("abcdefghijk.raw")) << pipeline.getLastError();
    EXPECT_FALSE (output.exists());
}
} // namespace kavrodaw::youtube

TEST (ImportFailure, TheDownloadersTextIsToldInPlainWords)
{
    const struct
    {
        const char* raw;
        const char* plain;
    } cases[] = {
        { "[youtube] abcdefghijk: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>",
          "YouTube could not be reached: check the network connection" },
        { "[youtube] abcdefghijk: Unable to download API page: <urlopen error [Errno 101] Network is unreachable>",
          "YouTube could not be reached: check the network connection" },
        { "[youtube] abcdefghijk: Video unavailable", "YouTube would not give out this video (it may be private, removed or blocked here)" },
        { "[youtube] abcdefghijk: Unable to download webpage: HTTP Error 404: Not Found",
          "YouTube would not give out this video (it may be private, removed or blocked here)" },
        { "yt-dlp did not return metadata within 30 s", "YouTube did not answer in time" },
        { "yt-dlp stopped responding (nothing for 60 s) and was ended", "YouTube did not answer in time" },
        { "Failed to start yt-dlp process", "the download tools could not run" },
        { "FFmpeg conversion failed: Invalid data found when processing input", "the downloaded audio could not be converted" },
        { "yt-dlp and ffmpeg are not installed. Install Debian's packages yt-dlp and ffmpeg.",
          "yt-dlp and ffmpeg are not installed. Install Debian's packages yt-dlp and ffmpeg" },
        { "something nobody foresaw", "the downloader stopped with an error" },
        { "  ", "the downloader gave no reason" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.raw);
        EXPECT_EQ (kavrodaw::youtube::plainImportFailure (c.raw), c.plain);
    }
}
