#include "voice/VoiceResponsePlayer.h"

#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/PlayerRender.h"
#include "support/TempAppData.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kavrodaw::voice
{
namespace
{
    std::vector<std::vector<float>> render (VoiceResponsePlayer& player, int total, int block = 256, int channels = 2)
    {
        return test::renderPlayer (player, total, block, channels);
    }

    int countNonZero (const std::vector<float>& samples)
    {
        return (int) std::count_if (samples.begin(), samples.end(), [] (float s) { return s != 0.0f; });
    }

    /** A mono clip whose samples are given values (at the given rate). */
    bool loadValues (VoiceResponsePlayer& player, const std::vector<std::int16_t>& values, int rate)
    {
        return player.loadRawPcm (values.data(), values.size() * 2, rate, 1);
    }

    class PlayerTest : public ::testing::Test
    {
    protected:
        juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            const auto file = appData.getRoot().getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }

        test::TempAppData appData;
        VoiceResponsePlayer player;
    };
} // namespace

TEST_F (PlayerTest, AClipAtHalfTheDeviceRateLastsTwiceAsLongAndInterpolatesHalfway)
{
    player.prepareToPlay (48000.0, 512);
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < 1000; ++i)
        ramp.push_back ((std::int16_t) (i * 16));
    ASSERT_TRUE (loadValues (player, ramp, 24000));
    EXPECT_DOUBLE_EQ (player.getCurrentClip()->ratio.load(), 0.5);
    player.play();

    const auto out = render (player, 4000);
    // 999 intervals of two output samples each: the last clip sample is only ever a right-hand neighbour.
    EXPECT_EQ (countNonZero (out[0]) + 1, 1998) << "sample 0 of the ramp is 0 itself";
    EXPECT_FLOAT_EQ (out[0][201], 0.85f * (100.5f * 16.0f / 32768.0f));
    EXPECT_FLOAT_EQ (out[0][200], 0.85f * (100.0f * 16.0f / 32768.0f));
    EXPECT_EQ (out[0][1998], 0.0f);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (player.hasFinished());
}

TEST_F (PlayerTest, AStereoFileIsHeardThroughItsFirstChannelOnEveryOutputAtTheClipGain)
{
    player.prepareToPlay (44100.0, 256);
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 2000; ++i)
    {
        frames.push_back (16384);  // left 0.5
        frames.push_back (-16384); // right -0.5
    }
    ASSERT_TRUE (player.loadFromFile (writeFile ("stereo.wav", test::makeWav (44100, 2, frames))));
    EXPECT_EQ (player.getCurrentClip()->numChannels, 2);
    player.play();

    const auto out = render (player, 1024, 256, 3);
    for (const auto& channel : out)
        for (int i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (channel[(size_t) i], 0.85f * 0.5f) << i;
}

TEST_F (PlayerTest, ClipsEndWhereTheirLastSampleIsOnlyANeighbourAndEachEndCallsBackOnce)
{
    std::atomic<int> ends { 0 };
    player.setFinishedCallback ([&ends]
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        ++ends;
    });
    player.prepareToPlay (48000.0, 512);

    struct Case
    {
        int samples, expectedOutput;
    };
    for (const auto c : { Case { 1, 0 }, Case { 2, 1 }, Case { 100, 99 } })
    {
        SCOPED_TRACE (c.samples);
        ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> ((size_t) c.samples, 1000), 48000));
        const int before = ends.load();
        player.play();
        const auto out = render (player, 512);
        EXPECT_EQ (countNonZero (out[0]), c.expectedOutput);
        ASSERT_TRUE (test::pumpUntil ([&] { return ends.load() == before + 1; }));
    }

    // The tones end through the same path; a buffer with no channels still finds the end.
    player.playAcknowledgeTone();
    juce::AudioBuffer<float> none (0, 0);
    for (int i = 0; i < 20 && player.isPlaying(); ++i)
        player.processBlock (none, 1024);
    EXPECT_FALSE (player.isPlaying());
    ASSERT_TRUE (test::pumpUntil ([&] { return ends.load() == 4; }));
    test::pumpFor (60);
    EXPECT_EQ (ends.load(), 4) << "one call per end";
}

TEST_F (PlayerTest, TheEndCheckSleepsUntilAStartAndAgainOnceItsEndOrStopIsDelivered)
{
    int ends = 0;
    player.setFinishedCallback ([&ends] { ++ends; });
    player.prepareToPlay (48000.0, 512);
    test::pumpFor (60);
    EXPECT_FALSE (player.isWatchingForEnds()) << "nothing has played";

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (100, 1000), 48000));
        player.play();
        EXPECT_TRUE (player.isWatchingForEnds());
        test::pumpFor (60);
        EXPECT_TRUE (player.isWatchingForEnds()) << "the clip has not ended yet";
        (void) render (player, 512);
        ASSERT_TRUE (test::pumpUntil ([&] { return ends == round + 1 && ! player.isWatchingForEnds(); }));
    }

    // A stop settles a start as well, without an end.
    ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (48000, 1000), 48000));
    player.play();
    (void) render (player, 512);
    player.stop();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! player.isWatchingForEnds(); }));
    EXPECT_EQ (ends, 2);
}

TEST_F (PlayerTest, TonesStartedOnAnotherThreadAreAllDeliveredWhileTheCheckComesAndGoes)
{
    std::atomic<int> ends { 0 };
    player.setFinishedCallback ([&ends] { ++ends; });
    player.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (running.load())
        {
            buffer.clear();
            player.processBlock (buffer, 256);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    constexpr int tones = 25;
    std::atomic<int> played { 0 };
    std::thread assistant ([&]
    {
        for (int i = 0; i < tones; ++i)
        {
            player.playAcknowledgeTone();
            while (player.isPlaying() && running.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ++played;
            // Some starts land while the check is stopping, some while it sleeps.
            std::this_thread::sleep_for (std::chrono::milliseconds (i % 3 == 0 ? 0 : 21));
        }
    });
    const auto delivered = test::pumpUntil ([&] { return played.load() == tones && ends.load() == tones && ! player.isWatchingForEnds(); });
    running.store (false);
    assistant.join();
    audio.join();
    EXPECT_TRUE (delivered) << ends.load() << " ends of " << played.load() << " tones";
}

TEST_F (PlayerTest, PlayWhilePlayingStartsAgainFromTheBeginningAtTheNextBlock)
{
    player.prepareToPlay (48000.0, 512);
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < 4000; ++i)
        ramp.push_back ((std::int16_t) i);
    ASSERT_TRUE (loadValues (player, ramp, 48000));
    player.play();
    (void) render (player, 1000, 500);
    player.play();
    const auto out = render (player, 4, 4);
    EXPECT_EQ (out[0][0], 0.0f);
    EXPECT_FLOAT_EQ (out[0][3], 0.85f * 3.0f / 32768.0f);

    player.stop();
    EXPECT_EQ (countNonZero (render (player, 512)[0]), 0);
}

TEST_F (PlayerTest, TheConfirmationToneStopsTheThinkingLoopAndTheAcknowledgeToneDoesNot)
{
    player.playConfirmationTone();
    EXPECT_FALSE (player.isPlaying()) << "before the device starts there are no tones";

    player.prepareToPlay (48000.0, 512);
    player.startThinkingLoop();
    const auto loop = render (player, 1024)[0];
    EXPECT_GT (countNonZero (loop), 0);
    float peak = 0.0f;
    for (auto s : loop)
        peak = std::max (peak, std::abs (s));
    EXPECT_LE (peak, 0.6f * 0.85f * 0.65f + 1.0e-4f) << "the loop plays at 0.6 of the clip gain";

    player.playAcknowledgeTone();
    EXPECT_TRUE (player.isThinking());
    EXPECT_TRUE (player.isPlaying());
    player.playConfirmationTone();
    EXPECT_FALSE (player.isThinking());
    EXPECT_EQ (player.getCurrentClip()->numSamples, 10080);
}

TEST_F (PlayerTest, FilesThatAreNotSoundSpeechAreRefusedAndThePreviousClipStays)
{
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (loadValues (player, { 1, 2, 3 }, 24000));
    const auto previous = player.getCurrentClip();

    const std::vector<std::int16_t> samples (1000, 100);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "text.wav", juce::MemoryBlock ("<html>503</html>", 16), "cannot be read" },
        { "zero-rate.wav", test::makeWav (0, 1, samples), "" },
        { "long-data.wav", test::makeWav (24000, 1, samples, {}, 1u << 30), "data chunk claims" },
        { "long-riff.wav", test::makeWav (24000, 1, samples, 0x7ffff024u), "RIFF size claims" },
        { "empty.wav", test::makeWav (24000, 1, {}), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (player.loadFromFile (writeFile (c.name, c.bytes)));
        EXPECT_TRUE (player.getLastLoadError().contains (c.reason)) << player.getLastLoadError();
        EXPECT_EQ (player.getCurrentClip(), previous);
    }
    EXPECT_FALSE (player.loadFromFile (appData.getRoot().getChildFile ("missing.wav")));
    EXPECT_FALSE (player.loadRawPcm (nullptr, 10, 24000, 1));
    EXPECT_FALSE (player.loadRawPcm (samples.data(), 3, 24000, 2)) << "no whole frame";
    EXPECT_EQ (player.getCurrentClip(), previous);
}

TEST_F (PlayerTest, AClipTheLastBlockReadOutlivesFivePublicationsAndGoesAtTheNextAfterIt)
{
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (48000, 1000), 48000));
    std::weak_ptr<const VoiceResponsePlayer::AudioData> first = player.getCurrentClip();
    player.play();
    (void) render (player, 512, 512);

    // Five clips published while the block that read the first one may still run.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (100, (std::int16_t) i), 48000));
    EXPECT_FALSE (first.expired()) << "the audio thread's clip is kept past the four retired ones";

    (void) render (player, 512, 512); // reads the newest clip
    ASSERT_TRUE (loadValues (player, { 7, 7 }, 48000));
    EXPECT_TRUE (first.expired());
}

TEST_F (PlayerTest, BlocksNeverAllocateWhileClipsTonesAndTheLoopPlayAndEnd)
{
    if (! test::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    player.setFinishedCallback ([] {});
    player.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (8, 512);
    std::uint64_t allocations = 0;
    const auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            const test::ScopedAllocationCount count;
            player.processBlock (buffer, 512);
            allocations += count.get();
        }
    };

    player.startThinkingLoop();
    ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (3000, 500), 24000));
    player.play();
    run (20); // plays the clip to its end
    player.playConfirmationTone();
    run (30);
    player.playAcknowledgeTone();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (600, (std::int16_t) i), 48000));
    player.play();
    run (10);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (allocations, 0u);
}

TEST_F (PlayerTest, ClipsPublishedEvery10MsWhileAnAudioThreadPlaysThem)
{
    player.setFinishedCallback ([] {});
    player.prepareToPlay (48000.0, 256);
    player.startThinkingLoop();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (running.load())
        {
            buffer.clear();
            player.processBlock (buffer, 256);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        if (i % 3 == 0)
            player.playAcknowledgeTone();
        else
        {
            ASSERT_TRUE (loadValues (player, std::vector<std::int16_t> (2000, (std::int16_t) (i * 100)), 24000));
            player.play();
        }
        if (i % 10 == 9)
            player.stop();
        test::pumpFor (10);
    }
    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
}
} // namespace kavrodaw::voice
