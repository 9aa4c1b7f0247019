#include "engine/clips/AudioClipPlayer.h"
#include "engine/clips/MidiClipCache.h"
#include "engine/files/AudioFileManager.h"
#include "engine/files/BeatDetector.h"
#include "engine/processors/InjectedMidiRing.h"
#include "engine/processors/LatencyCompensationManager.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/transport/MetronomeGenerator.h"
#include "model/MidiClipData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    std::vector<float> sine (double frequency, double rate, int length, float amplitude = 0.5f)
    {
        std::vector<float> s ((size_t) length);
        for (int i = 0; i < length; ++i)
            s[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        return s;
    }

    /** Frequency from the rising zero crossings of the middle half of a signal. */
    double estimateFrequency (const std::vector<float>& s, double rate)
    {
        const size_t from = s.size() / 4, to = s.size() * 3 / 4;
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = from + 1; i < to; ++i)
            if (s[i - 1] <= 0.0f && s[i] > 0.0f)
            {
                if (crossings == 0)
                    first = i;
                last = i;
                ++crossings;
            }
        return crossings > 1 ? (crossings - 1) * rate / (double) (last - first) : 0.0;
    }

    std::vector<float> clickTrack (double bpm, double rate, double seconds)
    {
        std::vector<float> s ((size_t) (seconds * rate), 0.0f);
        const double period = 60.0 / bpm * rate;
        for (double t = 0.0; t < (double) s.size(); t += period)
            for (int i = 0; i < 200 && (size_t) t + (size_t) i < s.size(); ++i)
                s[(size_t) t + (size_t) i] = (float) std::exp (-i / 40.0) * (i % 2 == 0 ? 0.9f : -0.9f);
        return s;
    }
} // namespace

//==============================================================================
TEST (WsolaTimeStretch, EqualLengthsCopyBitExactly)
{
    const auto input = sine (440.0, 44100.0, 10000);
    std::vector<float> output (input.size(), -1.0f);
    AudioClipPlayer::wsolaTimeStretch (input.data(), (int) input.size(), output.data(), (int) output.size(), 44100.0);
    EXPECT_EQ (input, output);
}

TEST (WsolaTimeStretch, ChangesLengthButKeepsPitch)
{
    const double rate = 44100.0;
    const auto input = sine (441.0, rate, 88200);

    for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
    {
        SCOPED_TRACE (ratio);
        std::vector<float> output ((size_t) std::round (input.size() / ratio));
        AudioClipPlayer::wsolaTimeStretch (input.data(), (int) input.size(), output.data(), (int) output.size(), rate);

        EXPECT_EQ (output[0], 0.0f); // the window is 0 there
        EXPECT_NEAR (estimateFrequency (output, rate), 441.0, 441.0 * 0.02);
    }
}

TEST (WsolaTimeStretch, ShortInputsAreResampledWithThePitch)
{
    // At 44.1 kHz the frame is 2205 samples: inputs below 4410 are resampled.
    const auto input = sine (441.0, 44100.0, 4000);
    std::vector<float> output (2000);
    AudioClipPlayer::wsolaTimeStretch (input.data(), (int) input.size(), output.data(), (int) output.size(), 44100.0);

    EXPECT_FLOAT_EQ (output.front(), input.front());
    EXPECT_FLOAT_EQ (output.back(), input.back());
    EXPECT_NEAR (estimateFrequency (output, 44100.0), 882.0, 20.0);
}

TEST (WsolaTimeStretch, EmptyArgumentsLeaveTheOutputAlone)
{
    std::vector<float> output (16, 3.0f);
    const float input[4] {};
    AudioClipPlayer::wsolaTimeStretch (input, 0, output.data(), 16, 44100.0);
    AudioClipPlayer::wsolaTimeStretch (input, 4, output.data(), 0, 44100.0);
    EXPECT_EQ (output, std::vector<float> (16, 3.0f));
}

//==============================================================================
TEST (BeatDetector, FindsTheTempoOfAClickTrack)
{
    struct Case
    {
        double bpm, expected;
    };
    const Case cases[] = { { 120.0, 120.0 }, { 128.0, 128.0 }, { 90.0, 180.0 }, { 60.0, 120.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        const auto clicks = clickTrack (c.bpm, 44100.0, 20.0);
        juce::AudioBuffer<float> buffer (1, (int) clicks.size());
        buffer.copyFrom (0, 0, clicks.data(), (int) clicks.size());

        const auto info = BeatDetector::detect (buffer, 44100.0);
        EXPECT_TRUE (info.isValid);
        EXPECT_NEAR (info.bpm, c.expected, 1.5);
    }
}

TEST (BeatDetector, RefusesBuffersItCannotAnalyse)
{
    juce::AudioBuffer<float> shortBuffer (1, 4095);
    shortBuffer.clear();
    juce::AudioBuffer<float> longBuffer (2, 48000);
    longBuffer.clear();

    EXPECT_EQ (BeatDetector::detect (shortBuffer, 44100.0), BeatInfo {});
    EXPECT_EQ (BeatDetector::detect (longBuffer, 0.0), BeatInfo {});
    EXPECT_EQ (BeatDetector::detect (juce::AudioBuffer<float>(), 44100.0), BeatInfo {});
}

TEST (BeatDetector, FindsNoTempoWhereThereIsNoBeat)
{
    const auto tone = sine (220.0, 44100.0, 44100 * 5);
    auto oneClick = clickTrack (120.0, 44100.0, 20.0);
    oneClick.resize (44100); // one second: a one-shot
    auto twoClicks = clickTrack (60.0, 44100.0, 20.0);
    twoClicks.resize (44100 * 3); // three clicks over three seconds: not enough to be a beat
    const std::vector<float> quiet (44100 * 5, 0.0f);
    // A held chord that swells in over half a second and trembles at 5 Hz, as an organ's loop does.
    std::vector<float> pad (44100 * 5);
    for (size_t i = 0; i < pad.size(); ++i)
    {
        const double t = (double) i / 44100.0;
        const double swell = std::min (1.0, t / 0.5) * (1.0 + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 5.0 * t));
        pad[i] = (float) (0.2 * swell * (std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + std::sin (juce::MathConstants<double>::twoPi * 329.63 * t)));
    }
    const struct
    {
        const char* label;
        const std::vector<float>& samples;
    } cases[] = { { "a held tone", tone }, { "a one-shot", oneClick }, { "too few onsets", twoClicks }, { "silence", quiet },
                  { "a trembling pad", pad } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::AudioBuffer<float> buffer (1, (int) c.samples.size());
        buffer.copyFrom (0, 0, c.samples.data(), (int) c.samples.size());
        EXPECT_EQ (BeatDetector::detect (buffer, 44100.0), BeatInfo {});
    }
}

TEST (AudioFileManager, ReadsTempoFromTheFileName)
{
    struct Case
    {
        const char* name;
        float bpm;
    };
    const Case cases[] = { { "drums_128bpm", 128.0f }, { "loop 128 bpm", 128.0f }, { "bpm-95 groove", 95.0f },
                           { "a1120bpm", 120.0f }, { "beat 07 bpm", 0.0f }, { "take 1234bpm", 234.0f },
                           { "kick_35bpm", 0.0f }, { "no tempo here", 0.0f }, { "BPM_140_Loop", 140.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AudioFileManager::parseTempoFromFileName (c.name), c.bpm);
    }
}

//==============================================================================
TEST (MetronomeGenerator, ClickSpansBlocksAndAccentsTheBar)
{
    MetronomeGenerator m;
    m.setSampleRate (48000.0);

    // 512 samples at 120 BPM and 48 kHz cover 0.0213 beats.
    const double beatsPerBlock = 512.0 / 24000.0;
    juce::AudioBuffer<float> block (2, 512);
    int clickSamples = 0;
    double beat = 0.0;

    for (int b = 0; b < 4; ++b)
    {
        block.clear();
        m.processBlock (block, beat, beat + beatsPerBlock, 4, true);
        for (int i = 0; i < 512; ++i)
            clickSamples += block.getSample (0, i) != 0.0f ? 1 : 0;
        if (b == 0)
        {
            EXPECT_EQ (m.getFrequency(), 1200.0);
        }
        beat += beatsPerBlock;
    }

    EXPECT_NEAR (clickSamples, 1440, 2); // 30 ms, over three blocks
    EXPECT_EQ (m.getRemainingSamples(), 0);
}

TEST (MetronomeGenerator, PlacesTheClickInsideTheBlockAndChoosesTheAccent)
{
    struct Case
    {
        double start, end;
        int beatsPerBar;
        int expectedOffset;
        double expectedFrequency;
    };
    const Case cases[] = {
        { 8.0, 8.25, 4, 0, 1200.0 },    // starts on beat 8
        { 7.5, 8.25, 4, 341, 1200.0 },  // floor(512 x 0.5 / 0.75)
        { 2.9, 3.1, 3, 256, 1200.0 },   // beat 3 of a 3/4 bar
        { 4.9, 5.1, 3, 256, 800.0 },
        { 3.9, 4.1, 0, 256, 1200.0 },   // a numerator of 0 counts as 4
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        MetronomeGenerator m;
        m.setSampleRate (48000.0);
        juce::AudioBuffer<float> block (1, 512);
        block.clear();
        m.processBlock (block, c.start, c.end, c.beatsPerBar, true);

        int first = -1;
        for (int i = 0; i < 512 && first < 0; ++i)
            if (block.getSample (0, i) != 0.0f)
                first = i;

        // The click's first sample is sin(0) = 0: it begins one sample before the first non-zero one.
        EXPECT_EQ (first - 1, c.expectedOffset);
        EXPECT_EQ (m.getFrequency(), c.expectedFrequency);
    }
}

TEST (MetronomeGenerator, AWrappedBlockStartsNoClick)
{
    MetronomeGenerator m;
    m.setSampleRate (48000.0);
    juce::AudioBuffer<float> block (1, 512);
    block.clear();
    m.processBlock (block, 3.99, 0.01, 4, true);
    EXPECT_EQ (m.getRemainingSamples(), 0);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
}

//==============================================================================
TEST (InjectedMidiRing, CountsWhatDoesNotFit)
{
    InjectedMidiRing ring (256);
    int stored = 0;
    for (int i = 0; i < 5; ++i)
        stored += ring.pushPanicAllChannels (0);
    EXPECT_EQ (stored, 240);

    EXPECT_EQ (ring.pushPanicAllChannels (0), 16);
    EXPECT_EQ (ring.getOverflowCount(), 32);

    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0x02, 0xf7 };
    EXPECT_FALSE (ring.push (juce::MidiMessage (sysex, 5), 0));
    EXPECT_EQ (ring.getOverflowCount(), 33);
}

TEST (InjectedMidiRing, DrainsIntoTheBlockOnTheTracksChannel)
{
    InjectedMidiRing ring (8);
    ring.push (juce::MidiMessage::noteOn (1, 60, 0.5f), 700);
    ring.push (juce::MidiMessage::controllerEvent (2, 7, 100), 3);

    juce::MidiBuffer buffer;
    ring.drainInto (buffer, 5, 512);

    std::vector<std::pair<int, int>> seen;
    for (const auto m : buffer)
        seen.push_back ({ m.samplePosition, m.getMessage().getChannel() });

    EXPECT_EQ (seen, (std::vector<std::pair<int, int>> { { 3, 5 }, { 511, 5 } }));
    EXPECT_EQ (ring.getNumReady(), 0);
}

//==============================================================================
TEST (MidiClipCache, ConvertsValuesAndClosesNotesAtTheClipEnd)
{
    EXPECT_EQ (MidiClipCache::controllerValue (1.0f), 127);
    EXPECT_EQ (MidiClipCache::controllerValue (0.0f), 0);
    EXPECT_EQ (MidiClipCache::pitchBendValue (1.0f), 16383);
    EXPECT_EQ (MidiClipCache::pitchBendValue (-1.0f), 0);
    EXPECT_EQ (MidiClipCache::pitchBendValue (0.0f), 8191);

    model::MidiClipData data;
    data.addNote ({ 60, 0.8f, 1.0, 10.0, 1 }); // runs past a 4-beat clip
    data.addNote ({ 62, 0.8f, 4.0, 1.0, 1 });  // starts at the clip's end
    data.addNote ({ 64, 0.8f, 0.0, 0.5, 1 });

    MidiClipCache cache;
    EXPECT_TRUE (cache.rebuildIfNeeded (data, 4.0));
    ASSERT_EQ (cache.noteOns.size(), 2u);
    EXPECT_EQ (cache.noteOffs.back().beat, 4.0);
    EXPECT_FALSE (cache.rebuildIfNeeded (data, 4.0));

    data.notes[0].noteNumber = 61;
    data.bumpChangeCounter();
    EXPECT_TRUE (cache.rebuildIfNeeded (data, 4.0));
}

//==============================================================================
TEST (LatencyCompensation, DelaysEveryTrackToTheSlowestPath)
{
    struct Case
    {
        std::vector<int> latencies;
        std::vector<int> compensations;
    };
    const Case cases[] = { { { 512, 0 }, { 0, 512 } }, { { 0, 0, 0 }, { 0, 0, 0 } }, { { 20000, 0 }, { 0, 16384 } },
                           { { -5, 100 }, { 100, 0 } } };

    for (const auto& c : cases)
    {
        const auto infos = LatencyCompensationManager::computeCompensations (c.latencies);
        std::vector<int> got;
        for (const auto& i : infos)
            got.push_back (i.compensation);
        EXPECT_EQ (got, c.compensations);
    }
}

TEST (LatencyCompensation, ADelayLineDelaysByItsLengthAcrossBlocks)
{
    LatencyCompensationManager::DelayLine line;
    line.prepare (20000, 2);
    EXPECT_EQ (line.getDelay(), 16383);

    line.prepare (300, 2);
    juce::AudioBuffer<float> block (2, 128);
    std::vector<float> out;
    for (int b = 0; b < 4; ++b)
    {
        block.clear();
        if (b == 0)
            block.setSample (0, 5, 1.0f);
        line.processInPlace (block, 128);
        for (int i = 0; i < 128; ++i)
            out.push_back (block.getSample (0, i));
    }

    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], i == 305 ? 1.0f : 0.0f) << i;
}

//==============================================================================
TEST (TrackProcessor, CutoffsStayBelowNyquist)
{
    struct Case
    {
        float requested;
        double rate;
        float expected;
    };
    const Case cases[] = { { 30000.0f, 48000.0, 21600.0f }, { 1000.0f, 48000.0, 1000.0f }, { 5.0f, 44100.0, 20.0f },
                           { 25000.0f, 32000.0, 14400.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (TrackProcessor::clampCutoffForRate (c.requested, c.rate), c.expected);
}
} // namespace kavrodaw::test
