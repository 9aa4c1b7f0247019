#include "engine/players/VeriZudozPlayer.h"

#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/PlayerRender.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kavrodaw;
using revarev::VeriZudozPlayer;

namespace
{
    /** A buffer of one value, or an impulse at its start when `impulse` is set. */
    juce::AudioBuffer<float> constant (int channels, int samples, float value, bool impulse = false)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        audio.clear();
        for (int c = 0; c < channels; ++c)
        {
            if (impulse)
                audio.setSample (c, 0, value);
            else
                juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, samples);
        }
        return audio;
    }

    juce::AudioBuffer<float> sine (double hz, double seconds, double rate)
    {
        juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        return audio;
    }

    /** Renders blocks into a fresh stereo buffer and returns channel 0 (and 1) joined. */
    std::vector<std::vector<float>> render (VeriZudozPlayer& player, int total, int block = 100, int channels = 2)
    {
        return test::renderPlayer (player, total, block, channels);
    }

    int countAbove (const std::vector<float>& samples, float threshold)
    {
        return (int) std::count_if (samples.begin(), samples.end(), [threshold] (float s) { return s > threshold; });
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) audio.getNumChannels(), 16, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Frequency from upward zero crossings over the samples. */
    double frequencyOf (const std::vector<float>& samples, double rate)
    {
        int first = -1, last = -1, crossings = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                if (first < 0)
                    first = (int) i;
                last = (int) i;
                ++crossings;
            }
        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    }
} // namespace

TEST (VeriZudozPlayer, PlaysOnlyWithAudioAndLoopsEachLaneAtItsLength)
{
    VeriZudozPlayer player;
    player.play();
    EXPECT_FALSE (player.isPlaying());

    // At 1 kHz with no device, nothing is converted: lane 0 lasts 10 s, lane 6 two.
    ASSERT_TRUE (player.loadBuffer (0, constant (1, 10000, 0.0f), 1000.0));
    ASSERT_TRUE (player.loadBuffer (6, constant (1, 2000, 1.0f, true), 1000.0));
    EXPECT_EQ (player.getLengthSamples(), 10000);
    EXPECT_DOUBLE_EQ (player.getLengthSeconds(), 10.0);
    player.play();
    EXPECT_TRUE (player.isPlaying());

    const auto out = render (player, 10000, 300);
    EXPECT_EQ (countAbove (out[0], 0.5f), 5) << "lane 6 five times per pass of lane 0";
    EXPECT_EQ (countAbove (out[1], 0.5f), 5) << "a mono lane feeds both channels";
    EXPECT_EQ (out[0], out[1]);
    EXPECT_EQ (out[0][2000], 1.0f) << "a gain of 1 adds the samples unscaled";

    // The next pass starts again from 0.
    EXPECT_EQ (render (player, 1)[0][0], 1.0f);

    // Stop keeps the place; play resumes there.
    player.stop();
    EXPECT_EQ (countAbove (render (player, 3000)[0], 0.0f), 0);
    const auto here = player.getPositionSeconds();
    player.play();
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), here);

    // Beyond the end: at the end, and the next block starts from 0.
    player.setPosition (99.0);
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 10.0);
    EXPECT_EQ (render (player, 1)[0][0], 1.0f);
    player.setPosition (std::nan (""));
    EXPECT_EQ (player.getPositionSeconds(), 0.0);

    // Clearing the longest lane past the new length wraps modulo the new length.
    player.setPosition (7.5);
    ASSERT_TRUE (player.clearLane (0));
    EXPECT_EQ (player.getLengthSamples(), 2000);
    const auto wrapped = render (player, 600);
    EXPECT_EQ (wrapped[0][500], 1.0f) << "7500 wraps to 1500; the impulse at 2000 comes 500 samples in";
}

TEST (VeriZudozPlayer, SoloMuteAndGain)
{
    struct Case
    {
        const char* what;
        std::function<void (VeriZudozPlayer&)> set;
        float expected; // lane 0 adds 1, lane 1 adds 10, lane 2 (never loaded) nothing
    };
    const Case cases[] {
        { "both", [] (VeriZudozPlayer&) {}, 11.0f },
        { "lane 1 soloed", [] (VeriZudozPlayer& p) { p.setSolo (1, true); }, 10.0f },
        { "lane 1 muted", [] (VeriZudozPlayer& p) { p.setMute (1, true); }, 1.0f },
        { "soloed and muted", [] (VeriZudozPlayer& p) { p.setSolo (1, true); p.setMute (1, true); }, 0.0f },
        { "a soloed lane without audio", [] (VeriZudozPlayer& p) { p.setSolo (2, true); }, 0.0f },
        { "two soloed", [] (VeriZudozPlayer& p) { p.setSolo (0, true); p.setSolo (1, true); }, 11.0f },
        { "gain 0", [] (VeriZudozPlayer& p) { p.setVolume (1, 0.0f); }, 1.0f },
        { "gain 0.5", [] (VeriZudozPlayer& p) { p.setVolume (1, 0.5f); }, 6.0f },
        { "gain past the top", [] (VeriZudozPlayer& p) { p.setVolume (0, 100.0f); }, 14.0f },
        { "gain not a number", [] (VeriZudozPlayer& p) { EXPECT_FALSE (p.setVolume (0, std::nanf (""))); }, 11.0f },
    };
    for (const auto& c : cases)
    {
        VeriZudozPlayer player;
        player.loadBuffer (0, constant (1, 100, 1.0f), 1000.0);
        player.loadBuffer (1, constant (2, 100, 10.0f), 1000.0);
        c.set (player);
        player.play();
        const auto out = render (player, 50, 50);
        EXPECT_FLOAT_EQ (out[0][10], c.expected) << c.what;
        EXPECT_FLOAT_EQ (out[1][10], c.expected) << c.what;
    }

    VeriZudozPlayer player;
    for (const int lane : { -1, 8, 1000 })
    {
        auto audio = constant (1, 10, 1.0f);
        EXPECT_FALSE (player.loadBuffer (lane, std::move (audio), 1000.0)) << lane;
        EXPECT_FALSE (player.clearLane (lane));
        EXPECT_FALSE (player.setSolo (lane, true));
        EXPECT_FALSE (player.setMute (lane, true));
        EXPECT_FALSE (player.setVolume (lane, 1.0f));
        EXPECT_FALSE (player.loadStemFile (lane, juce::File ("/nonexistent.wav")));
    }
    EXPECT_FALSE (player.loadBuffer (0, constant (1, 10, 1.0f), 0.0));
    EXPECT_FALSE (player.loadBuffer (0, constant (1, 10, 1.0f), std::nan ("")));
    EXPECT_EQ (player.getLengthSamples(), 0);

    // A lane with no samples is silence.
    EXPECT_TRUE (player.loadBuffer (3, juce::AudioBuffer<float>(), 1000.0));
    player.play();
    EXPECT_FALSE (player.isPlaying());
}

TEST (VeriZudozPlayer, ABusyLockSkipsTheBlockAndLoadsKeepOrResetThePlace)
{
    VeriZudozPlayer player;
    player.loadBuffer (6, constant (1, 1000, 0.5f), 1000.0);
    player.play();
    render (player, 200);
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 0.2);
    {
        const auto held = player.holdLockForTesting();
        EXPECT_EQ (countAbove (render (player, 100)[0], 0.0f), 0);
        EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 0.2);
    }

    // A buffer keeps the place; the caller is handed the lane's previous audio.
    auto next = constant (1, 1000, 0.25f);
    ASSERT_TRUE (player.loadBuffer (7, std::move (next), 1000.0));
    EXPECT_EQ (next.getNumSamples(), 0);
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 0.2);
    auto replacement = constant (1, 1000, 0.75f);
    ASSERT_TRUE (player.loadBuffer (7, std::move (replacement), 1000.0));
    EXPECT_EQ (replacement.getNumSamples(), 1000) << "the previous lane audio comes back";

    // A file restarts the loop; one no reader takes changes nothing.
    juce::TemporaryFile wav (".wav");
    ASSERT_TRUE (writeWav (wav.getFile(), constant (2, 500, 0.5f), 1000.0));
    ASSERT_TRUE (player.loadStemFile (3, wav.getFile()));
    EXPECT_EQ (player.getPositionSeconds(), 0.0);
    EXPECT_TRUE (player.isPlaying());
    juce::TemporaryFile junk (".wav");
    junk.getFile().replaceWithText ("no audio here");
    render (player, 100);
    EXPECT_FALSE (player.loadStemFile (3, junk.getFile()));
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 0.1);

    player.releaseResources();
    EXPECT_FALSE (player.isPlaying());
    player.play();
    player.clearAll();
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getLengthSamples(), 0);
}

TEST (VeriZudozPlayer, ALaneAtAnotherRateKeepsItsPitch)
{
    const auto measure = [] (VeriZudozPlayer& player)
    {
        player.play();
        const auto out = render (player, 48000, 512);
        return frequencyOf (out[0], 48000.0);
    };

    // Device first, then the 44.1 kHz preview.
    VeriZudozPlayer before;
    before.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (before.loadBuffer (6, sine (440.0, 2.0, 44100.0), 44100.0));
    EXPECT_NEAR (before.getLengthSeconds(), 2.0, 1e-3);
    EXPECT_NEAR (measure (before), 440.0, 1.0);

    // The preview first, then the device: converted on the message thread.
    VeriZudozPlayer after;
    ASSERT_TRUE (after.loadBuffer (6, sine (440.0, 2.0, 44100.0), 44100.0));
    after.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (test::pumpUntil ([&] { return after.getSampleRate() == 48000.0; }));
    EXPECT_NEAR (after.getLengthSeconds(), 2.0, 1e-3);
    EXPECT_NEAR (measure (after), 440.0, 1.0);
}

TEST (VeriZudozPlayer, TheBlockAllocatesNothing)
{
    if (! test::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";
    VeriZudozPlayer player;
    for (int lane = 0; lane < VeriZudozPlayer::numLanes; ++lane)
        player.loadBuffer (lane, constant (lane % 2 + 1, 3000 + 700 * lane, 0.01f), 48000.0);
    player.setSolo (2, true);
    player.setSolo (5, true);
    player.play();
    juce::AudioBuffer<float> output (2, 512);
    const auto allocations = test::AllocationCounter::getThreadCount();
    const auto frees = test::AllocationCounter::getThreadFreeCount();
    for (int i = 0; i < 100000; ++i)
        player.processBlock (output, 512);
    EXPECT_EQ (test::AllocationCounter::getThreadCount(), allocations);
    EXPECT_EQ (test::AllocationCounter::getThreadFreeCount(), frees);
}

TEST (VeriZudozPlayer, LanesLoadWhileTheAudioThreadPlays)
{
    VeriZudozPlayer player;
    player.loadBuffer (0, constant (2, 4800, 0.1f), 48000.0);
    player.play();
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> output (2, 256);
        while (! done.load())
        {
            output.clear();
            player.processBlock (output, 256);
            ++blocks;
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        player.loadBuffer (i % 8, constant (1 + i % 2, 1000 + 37 * i, 0.1f), 48000.0);
        player.setSolo (i % 8, i % 3 == 0);
        player.setMute ((i + 1) % 8, i % 5 == 0);
        player.setVolume ((i + 2) % 8, 0.5f);
        player.setPosition (0.01 * (i % 10));
        if (i % 50 == 0)
            player.clearLane (i % 8);
        player.play();
    }
    test::pumpUntil ([&] { return blocks.load() > 100; });
    done = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
}

TEST (VeriZudozPlayer, TheEngineMixesItAfterTheMasterAndLetsGoOfAReplacedPlayer)
{
    test::EngineFixture f (48000.0, 512);
    auto first = std::make_unique<VeriZudozPlayer>();
    first->loadBuffer (6, constant (1, 4800, 0.25f), 48000.0);
    first->play();
    f.engine.setVeriZudozPlayer (first.get());
    const auto out = f.render (2048);
    EXPECT_FLOAT_EQ (out[0][100], 0.25f);
    EXPECT_FLOAT_EQ (out[1][100], 0.25f);

    auto second = std::make_unique<VeriZudozPlayer>();
    second->loadBuffer (6, constant (1, 4800, 0.5f), 48000.0);
    second->play();
    f.engine.setVeriZudozPlayer (second.get());
    first.reset(); // no block uses it any more
    EXPECT_FLOAT_EQ (f.render (1024)[0][10], 0.5f);
    f.engine.setVeriZudozPlayer (nullptr);
    second.reset();
    EXPECT_FLOAT_EQ (f.render (1024)[0][10], 0.0f);
}

TEST (VeriZudozPlayer, PlayersAreSwappedAndDestroyedWhileTheDevicePlays)
{
    test::EngineFixture f (48000.0, 256);
    test::ThreadedFakeDevice audio (f.device);
    audio.start();

    for (int round = 0; round < 40; ++round)
    {
        auto player = std::make_unique<VeriZudozPlayer>();
        player->loadBuffer (round % 8, constant (2, 2000 + 100 * round, 0.1f), 48000.0);
        player->play();
        f.engine.setVeriZudozPlayer (player.get());
        const int before = audio.getBlocks();
        test::pumpUntil ([&] { return audio.getBlocks() > before + 2; });
        player->loadBuffer (7, constant (1, 500, 0.05f), 48000.0);
        f.engine.setVeriZudozPlayer (nullptr);
        player.reset(); // no block holds it once the engine has let go
    }
    audio.stop();
    EXPECT_GT (audio.getSoundingBlocks(), 0);
    EXPECT_EQ (audio.getNonFiniteBlocks(), 0);
}
