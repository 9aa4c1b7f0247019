#include "stems/player/StemPreviewPlayer.h"

#include "StemTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace kavrodaw::stems
{
namespace
{
    /** Stems of constant level, so a block's sum tells which of them sound. */
    class PlayerTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile tempDir;
        juce::File dir;
        StemPreviewPlayer player;

        void SetUp() override
        {
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }
        void TearDown() override { dir.deleteRecursively(); }

        StemFile constantStem (const juce::String& name, float level, int frames, int channels = 2, double rate = 48000.0,
                               StemType type = StemType::Other)
        {
            juce::AudioBuffer<float> b (channels, frames);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), level * (float) (c + 1), frames);
            const auto file = dir.getChildFile (name + ".wav");
            EXPECT_TRUE (test::writeWav (file, b, rate));
            return { type, file };
        }

        juce::AudioBuffer<float> block (int n = 64)
        {
            juce::AudioBuffer<float> out (2, n);
            out.clear();
            player.processBlock (out, n);
            return out;
        }
    };

    TEST_F (PlayerTest, SoloMuteAndVolumeDecideWhatSounds)
    {
        // Levels 1, 2 and 4 (left channel): the sum names the stems heard.
        player.prepareToPlay (48000.0, 64);
        const auto indices = player.loadStems ({ constantStem ("a", 0.01f, 4800), constantStem ("b", 0.02f, 4800),
                                                 constantStem ("c", 0.04f, 4800) });
        ASSERT_EQ (indices, (std::vector<int> { 0, 1, 2 }));

        struct Case
        {
            std::vector<bool> solo, mute;
            float expected;
        };
        const Case cases[] {
            { { false, false, false }, { false, false, false }, 0.07f },
            { { true, false, false }, { false, false, false }, 0.01f },
            { { true, false, true }, { false, false, false }, 0.05f },
            { { false, false, false }, { false, true, false }, 0.05f },
            { { true, false, false }, { true, false, false }, 0.0f },   // the only soloed stem is muted: silence
            { { false, true, false }, { false, true, true }, 0.0f },
        };
        for (const auto& c : cases)
        {
            for (int i = 0; i < 3; ++i)
            {
                player.setSolo (i, c.solo[(size_t) i]);
                player.setMute (i, c.mute[(size_t) i]);
            }
            player.setPosition (0.0);
            player.play();
            const auto out = block();
            EXPECT_NEAR (out.getSample (0, 10), c.expected, 1.0e-5);
            EXPECT_NEAR (out.getSample (1, 10), 2.0f * c.expected, 1.0e-5);
        }

        for (int i = 0; i < 3; ++i)
        {
            player.setSolo (i, false);
            player.setMute (i, false);
        }
        player.setVolume (1, 0.5f);
        player.setVolume (5, 0.0f);   // no such stem: nothing changes
        player.setVolume (0, std::nanf (""));
        player.setVolume (2, 100.0f); // clamped to 4
        EXPECT_NEAR (block().getSample (0, 0), 0.01f + 0.01f + 0.16f, 1.0e-5);
    }

    TEST_F (PlayerTest, MonoStemFeedsBothChannelsAndTheLongestStemEndsPlayback)
    {
        player.prepareToPlay (48000.0, 64);
        player.loadStems ({ constantStem ("mono", 0.1f, 100, 1), constantStem ("long", 0.01f, 300) });
        player.play();

        auto out = block (64);
        EXPECT_NEAR (out.getSample (0, 0), 0.11f, 1.0e-5);
        EXPECT_NEAR (out.getSample (1, 0), 0.12f, 1.0e-5);
        out = block (64); // frames 64..127: the mono stem ends at 100
        EXPECT_NEAR (out.getSample (0, 35), 0.11f, 1.0e-5);
        EXPECT_NEAR (out.getSample (0, 36), 0.01f, 1.0e-5);
        block (64);
        block (64);
        out = block (64); // 256..299, then silence
        EXPECT_NEAR (out.getSample (0, 43), 0.01f, 1.0e-5);
        EXPECT_EQ (out.getSample (0, 44), 0.0f);
        EXPECT_TRUE (player.isPlaying());
        block (64);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_NEAR (player.getPositionSeconds(), 300.0 / 48000.0, 1.0e-9);

        // stop keeps the position; play resumes from it; a new load resets it.
        player.setPosition (100.0 / 48000.0);
        player.play();
        block (10);
        player.stop();
        EXPECT_NEAR (player.getPositionSeconds(), 110.0 / 48000.0, 1.0e-9);
        EXPECT_EQ (block (10).getMagnitude (0, 10), 0.0f);
        player.play();
        EXPECT_NEAR (block (1).getSample (0, 0), 0.01f, 1.0e-5);
        player.loadStems ({ constantStem ("again", 0.01f, 300) });
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (player.getPositionSeconds(), 0.0);
    }

    TEST_F (PlayerTest, PositionsClampAndNothingLoadedNeverPlays)
    {
        player.play();
        EXPECT_FALSE (player.isPlaying());

        player.prepareToPlay (48000.0, 64);
        player.loadStems ({ constantStem ("a", 0.1f, 4800) });
        const double length = player.getLengthSeconds();
        EXPECT_NEAR (length, 0.1, 1.0e-9);

        const std::pair<double, double> cases[] { { -1.0, 0.0 }, { 0.05, 0.05 }, { 99.0, length }, { std::nan (""), length } };
        for (const auto& [asked, expected] : cases)
        {
            player.setPosition (asked);
            EXPECT_NEAR (player.getPositionSeconds(), expected, 1.0e-9) << asked;
        }

        // At the end, the next block stops playback.
        player.play();
        block();
        EXPECT_FALSE (player.isPlaying());

        // Unreadable and missing stems are skipped and reported as -1.
        const auto garbage = dir.getChildFile ("garbage.wav");
        garbage.replaceWithText ("not audio at all");
        const auto indices = player.loadStems ({ { StemType::Vocals, garbage }, constantStem ("b", 0.1f, 480),
                                                 { StemType::Bass, dir.getChildFile ("gone.wav") } });
        EXPECT_EQ (indices, (std::vector<int> { -1, 0, -1 }));
        EXPECT_EQ (player.getNumSources(), 1);

        // Stems whose metadata is made to overflow the XML parser's stack load as audio only.
        const auto hostile = kavrodaw::test::makeHostileAudioFiles();
        std::vector<StemFile> hostileStems;
        for (size_t i = 0; i < 2; ++i)
        {
            const auto file = dir.getChildFile ("hostile" + juce::String ((int) i) + ".wav");
            file.replaceWithData (hostile[i].bytes.getData(), hostile[i].bytes.getSize());
            hostileStems.push_back ({ StemType::Other, file });
        }
        EXPECT_EQ (player.loadStems (hostileStems).size(), 2u);

        player.loadStems ({ { StemType::Vocals, garbage } });
        player.play();
        EXPECT_FALSE (player.isPlaying());
    }

    double measureFrequency (const juce::AudioBuffer<float>& b, int channel, double rate)
    {
        // Rising zero crossings, interpolated, away from the ends.
        std::vector<double> crossings;
        const auto* x = b.getReadPointer (channel);
        for (int i = 1000; i < b.getNumSamples() - 1000; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                crossings.push_back ((i - 1) + x[i - 1] / (x[i - 1] - x[i]));
        if (crossings.size() < 2)
            return 0.0;
        return rate * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
    }

    TEST_F (PlayerTest, StemsAtOtherRatesKeepTheirPitchAndLength)
    {
        struct Case
        {
            double fileRate, deviceRate;
            int channels;
        };
        for (const auto& c : { Case { 44100.0, 48000.0, 2 }, Case { 96000.0, 48000.0, 1 }, Case { 48000.0, 48000.0, 8 } })
        {
            const int frames = (int) c.fileRate; // one second
            juce::AudioBuffer<float> sine (c.channels, frames);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < frames; ++i)
                    sine.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / c.fileRate));
            const auto file = dir.getChildFile ("sine" + juce::String ((int) c.fileRate) + ".wav");
            ASSERT_TRUE (test::writeWav (file, sine, c.fileRate));

            StemPreviewPlayer p;
            p.prepareToPlay (c.deviceRate, 512);
            ASSERT_EQ (p.loadStems ({ { StemType::Other, file } }), std::vector<int> { 0 });
            EXPECT_NEAR (p.getLengthSeconds(), 1.0, 1.0e-3);
            EXPECT_EQ (p.getSampleRate(), c.deviceRate);

            juce::AudioBuffer<float> out (2, (int) c.deviceRate);
            out.clear();
            p.play();
            for (int pos = 0; pos < out.getNumSamples(); pos += 512)
            {
                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, juce::jmin (512, out.getNumSamples() - pos));
                p.processBlock (view, view.getNumSamples());
            }
            EXPECT_NEAR (measureFrequency (out, 0, c.deviceRate), 1000.0, 1.0) << c.fileRate;
            EXPECT_NEAR (measureFrequency (out, 1, c.deviceRate), 1000.0, 1.0) << c.fileRate;
        }
    }

    TEST_F (PlayerTest, ADeviceRateChangeConvertsTheLoadedStemsAgain)
    {
        player.loadStems ({ constantStem ("a", 0.1f, 44100, 2, 44100.0) });
        EXPECT_EQ (player.getSampleRate(), 44100.0);
        player.setSolo (0, true);
        player.prepareToPlay (48000.0, 256);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return player.getSampleRate() == 48000.0; }));
        EXPECT_EQ (player.getLengthSamples(), 48000);
        EXPECT_NEAR (player.getLengthSeconds(), 1.0, 1.0e-6);
        player.setMute (0, false);
        player.setPosition (0.5);
        player.play();
        EXPECT_NEAR (block().getSample (0, 10), 0.1f, 2.0e-3);
    }

    TEST_F (PlayerTest, TheAudioThreadNeverAllocatesWhileLoadsAndClearsRace)
    {
        const std::vector<StemFile> stems { constantStem ("a", 0.01f, 48000), constantStem ("b", 0.02f, 24000, 1) };
        player.prepareToPlay (48000.0, 64);
        player.loadStems (stems);

        std::atomic<bool> done { false };
        std::atomic<std::uint64_t> allocations { 0 }, frees { 0 };
        std::atomic<int> blocksWithSound { 0 }, loadsSeen { 0 };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> out (2, 64);
            const kavrodaw::test::ScopedAllocationCount allocated;
            const kavrodaw::test::ScopedFreeCount freed;
            // At least 10^5 blocks, and on until the loader has replaced the set a few times and a
            // block has sounded (on a busy machine the loader may be held up just after a clear).
            const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) kavrodaw::test::generousWaitMs;
            for (int i = 0; i < 100000 || loadsSeen.load() < 20
                            || (blocksWithSound.load() == 0 && juce::Time::getMillisecondCounter() < until);
                 ++i)
            {
                out.clear();
                player.processBlock (out, 64);
                if (out.getMagnitude (0, 0, 64) != 0.0f)
                    ++blocksWithSound;
                if (! player.isPlaying())
                    player.play();
            }
            allocations = allocated.get();
            frees = freed.get();
            done = true;
        });

        int loads = 0;
        while (! done.load())
        {
            if (loads % 3 == 2)
                player.clear();
            else
                player.loadStems (stems);
            player.setSolo (1, loads % 2 == 0);
            player.setVolume (0, 0.5f);
            player.setPosition (0.1 * (loads % 5));
            player.play();
            loadsSeen = ++loads;
        }
        audio.join();

        EXPECT_GE (loads, 20);
        EXPECT_GT (blocksWithSound.load(), 0);
        if (kavrodaw::test::AllocationCounter::isAvailable())
        {
            EXPECT_EQ (allocations.load(), 0u);
            EXPECT_EQ (frees.load(), 0u);
        }
    }
} // namespace
} // namespace kavrodaw::stems
