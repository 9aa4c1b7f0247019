#include "library/preview/SamplePreviewPlayer.h"

#include "../LibraryTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::library
{
namespace
{
    juce::AudioBuffer<float> constant (int channels, int numSamples, std::initializer_list<float> values)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        int ch = 0;
        for (float v : values)
        {
            if (ch >= channels)
                break;
            juce::FloatVectorOperations::fill (b.getWritePointer (ch++), v, numSamples);
        }
        return b;
    }

    /** A player on its own reclaimer, with the audio side read the way the engine reads it. */
    struct PreviewRig
    {
        juce::TemporaryFile folderFile;
        juce::File folder = folderFile.getFile();
        EpochReclaimer reclaimer;
        EpochReclaimer::Reader reader = reclaimer.registerReader();
        SamplePreviewPlayer player { reclaimer };

        PreviewRig() { folder.createDirectory(); }
        ~PreviewRig() { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
        {
            auto f = folder.getChildFile (name);
            EXPECT_TRUE (test::writeWavBuffer (f, audio, rate));
            return f;
        }

        juce::AudioBuffer<float> block (int channels, int numSamples)
        {
            juce::AudioBuffer<float> out (channels, numSamples);
            out.clear();
            const EpochReclaimer::ScopedRead read (reader);
            player.processBlock (out, numSamples);
            return out;
        }
    };
} // namespace

TEST (SamplePreviewPlayer, SpeedFollowsFileRateDeviceRateTempoAndPitch)
{
    struct Case { double project, sample, fileRate, deviceRate, expected; };
    const Case cases[] = {
        { 120, 0, 48000, 44100, 48000.0 / 44100.0 },
        { 120, 100, 48000, 44100, 48000.0 / 44100.0 * 1.2 },
        { 0, 100, 44100, 44100, 1.0 },
        { 120, -5, 44100, 44100, 1.0 },
        { 120, 60, 0, 44100, 2.0 },
        { 90, 180, 44100, -1, 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SamplePreviewPlayer::computeStretchRatio (c.project, c.sample, c.fileRate, c.deviceRate), c.expected, 1e-9)
            << c.project << " " << c.sample << " " << c.fileRate << " " << c.deviceRate;

    PreviewRig rig;
    rig.player.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rig.player.loadSample (rig.write ("a.wav", constant (1, 48000, { 0.5f }), 48000.0)));
    EXPECT_NEAR (rig.player.getCurrentData()->speedRatio, 1.0884, 1e-4);
    const auto* audioBefore = rig.player.getCurrentData()->audio.get();

    rig.player.setProjectParams (120.0, 100.0);
    EXPECT_NEAR (rig.player.getCurrentData()->speedRatio, 48000.0 / 44100.0 * 1.2, 1e-9);
    EXPECT_DOUBLE_EQ (rig.player.getLoadedSampleBpm(), 100.0);
    EXPECT_EQ (rig.player.getCurrentData()->audio.get(), audioBefore) << "a retune shares the audio";

    rig.player.setPitchSemitones (12.0f);
    EXPECT_DOUBLE_EQ (rig.player.getCurrentData()->pitchFactor, 2.0);
    rig.player.setPitchSemitones (60.0f);
    EXPECT_DOUBLE_EQ (rig.player.getCurrentData()->pitchFactor, 16.0);
}

TEST (SamplePreviewPlayer, PitchTwelveHalvesThePlayingTime)
{
    PreviewRig rig;
    rig.player.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rig.player.loadSample (rig.write ("a.wav", constant (1, 44100, { 0.5f }), 44100.0)));
    rig.player.setPitchSemitones (12.0f);
    rig.player.play();
    rig.block (2, 512); // the load is seen; position 0

    int blocks = 1;
    while (rig.player.playing.load() && blocks < 200)
    {
        rig.block (2, 512);
        ++blocks;
    }
    EXPECT_NEAR (blocks * 512, 22050, 600);
    EXPECT_DOUBLE_EQ (rig.player.getPlaybackPositionNormalized(), 1.0);
    rig.player.stop();
    EXPECT_DOUBLE_EQ (rig.player.getPlaybackPositionNormalized(), 0.0);
}

TEST (SamplePreviewPlayer, ShortSampleFadesInOverItsLengthAndChannelsMap)
{
    PreviewRig rig;
    rig.player.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rig.player.loadSample (rig.write ("short.wav", constant (1, 50, { 1.0f }), 44100.0)));
    rig.player.play();
    auto out = rig.block (2, 64);
    for (int i = 0; i < 49; ++i)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (out.getSample (ch, i), 0.8f * (float) i / 50.0f, 1e-5f) << "sample " << i << " channel " << ch;
    EXPECT_EQ (out.getSample (0, 49), 0.0f) << "the last source sample is reached only through interpolation";
    EXPECT_FALSE (rig.player.playing.load());

    // Stereo source on three outputs: the third repeats the right channel; gain 0.4 is half of 0.8.
    ASSERT_TRUE (rig.player.loadSample (rig.write ("stereo.wav", constant (2, 4000, { 0.25f, -0.5f }), 44100.0)));
    rig.player.gain.store (0.4f);
    rig.player.play();
    out = rig.block (3, 512);
    EXPECT_NEAR (out.getSample (0, 300), 0.25f * 0.4f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, 300), -0.5f * 0.4f, 1e-6f);
    EXPECT_NEAR (out.getSample (2, 300), -0.5f * 0.4f, 1e-6f);

    rig.player.gain.store (0.0f);
    for (int i = 0; i < 20 && rig.player.playing.load(); ++i)
    {
        out = rig.block (2, 512);
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    }
    EXPECT_FALSE (rig.player.playing.load()) << "silence still advances and ends";

    // No output channels: the block only advances.
    rig.player.stop();
    rig.player.play();
    juce::AudioBuffer<float> none (0, 512);
    const EpochReclaimer::ScopedRead read (rig.reader);
    rig.player.processBlock (none, 512);
    EXPECT_GT (rig.player.getPlaybackPositionNormalized(), 0.1);
}

TEST (SamplePreviewPlayer, SeekStartsMidSampleAtFullGain)
{
    PreviewRig rig;
    rig.player.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rig.player.loadSample (rig.write ("a.wav", constant (1, 10000, { 0.5f }), 44100.0)));
    rig.block (1, 16); // the new load resets the position first
    rig.player.seekTo (0.5);
    rig.player.play();
    auto out = rig.block (1, 16);
    EXPECT_NEAR (out.getSample (0, 0), 0.4f, 1e-6f);
    EXPECT_NEAR (rig.player.getPlaybackPositionNormalized(), 0.5016, 1e-3);
    rig.player.seekTo (7.0);
    EXPECT_DOUBLE_EQ (rig.player.getPlaybackPositionNormalized(), 1.0);
}

TEST (SamplePreviewPlayer, LoadingCutsLongFilesAndRefusesBadOnesKeepingThePrevious)
{
    test::LibraryLogCapture log;
    PreviewRig rig;
    rig.player.prepareToPlay (8000.0, 512);
    ASSERT_TRUE (rig.player.loadSample (rig.write ("long.wav", constant (2, 8000 * 90, { 0.1f, 0.1f }), 8000.0)));
    EXPECT_DOUBLE_EQ (rig.player.getLoadedDurationSeconds(), 60.0);
    EXPECT_EQ (log.countContaining ("SamplePreviewPlayer: loaded long.wav (60.0s)"), 1);
    rig.player.play();
    rig.block (2, 64);

    const auto garbage = rig.folder.getChildFile ("garbage.wav");
    garbage.replaceWithText ("not audio at all");
    EXPECT_FALSE (rig.player.loadSample (rig.folder.getChildFile ("missing.wav")));
    EXPECT_FALSE (rig.player.loadSample (garbage));
    EXPECT_FALSE (rig.player.loadSample (rig.folder)) << "a folder is not a sample";
    EXPECT_EQ (log.countContaining ("SamplePreviewPlayer: cannot read: " + garbage.getFullPathName()), 1);
    EXPECT_TRUE (rig.player.playing.load());
    EXPECT_TRUE (rig.player.getLoadedFilePath().endsWith ("long.wav"));
    EXPECT_GT (rig.block (2, 64).getMagnitude (0, 64), 0.0f);

    // A header that claims far more frames than the file holds loads what is there.
    const auto liar = rig.write ("liar.wav", constant (2, 1000, { 0.2f, 0.2f }), 44100.0);
    {
        juce::MemoryBlock bytes;
        liar.loadFileAsData (bytes);
        auto* data = static_cast<char*> (bytes.getData());
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "data", 4) == 0)
            {
                const juce::uint32 huge = 0xFFFFFF00u;
                std::memcpy (data + i + 4, &huge, 4);
                break;
            }
        liar.replaceWithData (bytes.getData(), bytes.getSize());
    }
    if (rig.player.loadSample (liar))
    {
        EXPECT_LE (rig.player.getCurrentData()->numSamples, (int) (liar.getSize() / 8)) << "frames the file's bytes can hold";
    }

    rig.player.clear();
    EXPECT_EQ (rig.player.getLoadedFilePath(), "");
    EXPECT_DOUBLE_EQ (rig.player.getLoadedDurationSeconds(), 0.0);
    EXPECT_FALSE (rig.player.playing.load());
}

TEST (SamplePreviewPlayer, RetunesRacingTheAudioThreadAllocateAndFreeNothingThere)
{
    PreviewRig rig;
    rig.player.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rig.player.loadSample (rig.write ("loop.wav", constant (2, 44100 * 4, { 0.3f, -0.3f }), 44100.0)));
    rig.player.play();

    std::atomic<bool> done { false };
    std::uint64_t allocations = 0, frees = 0;
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> out (2, 512);
                           const test::ScopedAllocationCount allocs;
                           const test::ScopedFreeCount freed;
                           while (! done.load())
                           {
                               out.clear();
                               {
                                   const EpochReclaimer::ScopedRead read (rig.reader);
                                   rig.player.processBlock (out, 512);
                               }
                               if (! rig.player.playing.load())
                                   rig.player.stop(), rig.player.play();
                               ++blocks;
                           }
                           allocations = allocs.get();
                           frees = freed.get();
                       });
    std::atomic<int> blocksSeen { 0 };
    for (int i = 0; i < 1000 || blocksSeen.load() < 200; ++i)
    {
        blocksSeen.store (blocks);
        rig.player.setProjectParams (120.0, 90.0 + (i % 60));
        rig.player.setPitchSemitones ((float) (i % 25 - 12));
    }
    done.store (true);
    audio.join();
    EXPECT_GE (blocks.load(), 200);
    if (test::AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (frees, 0u);
    }
}
} // namespace kavrodaw::library
