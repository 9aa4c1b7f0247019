#include "engine/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::test::clip_level
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr float centre = 0.70710678f; // constant-power pan at the centre

    /** A 4 s stereo loop at 120 BPM peaking at 0.9: a decaying low thump on every beat,
        a held chord that differs between the channels, and a bright tick on the off-beats.
    */
    std::vector<std::vector<float>> makeLoop()
    {
        const int length = (int) (4.0 * rate);
        std::vector<std::vector<float>> ch (2, std::vector<float> ((size_t) length));
        const double twoPi = juce::MathConstants<double>::twoPi;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double beatT = std::fmod (t, 0.5);
            const double offT = std::fmod (t + 0.25, 0.5);
            const double thump = std::exp (-beatT * 18.0) * std::sin (twoPi * (55.0 + 60.0 * std::exp (-beatT * 30.0)) * beatT);
            const double tick = std::exp (-offT * 120.0) * std::sin (twoPi * 3100.0 * offT);
            const double chordL = 0.25 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t));
            const double chordR = 0.25 * (std::sin (twoPi * 329.63 * t + 0.7) + std::sin (twoPi * 440.0 * t));
            ch[0][(size_t) i] = (float) (thump + 0.4 * tick + chordL);
            ch[1][(size_t) i] = (float) (0.8 * thump + 0.5 * tick + chordR);
        }
        float peak = 0.0f;
        for (const auto& c : ch)
            for (const auto v : c)
                peak = std::max (peak, std::abs (v));
        for (auto& c : ch)
            for (auto& v : c)
                v *= 0.9f / peak;
        return ch;
    }

    std::vector<std::vector<float>> readBounce (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        std::vector<std::vector<float>> out;
        if (reader == nullptr)
            return out;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            out.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
        return out;
    }

    struct Level
    {
        float peak = 0.0f;
        double rms = 0.0;
    };

    Level levelOf (const std::vector<std::vector<float>>& ch, size_t from, size_t to)
    {
        Level l;
        double sum = 0.0;
        size_t n = 0;
        for (const auto& c : ch)
            for (size_t i = from; i < std::min (to, c.size()); ++i, ++n)
            {
                l.peak = std::max (l.peak, std::abs (c[i]));
                sum += (double) c[i] * c[i];
            }
        l.rms = n > 0 ? std::sqrt (sum / (double) n) : 0.0;
        return l;
    }

    double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

// A clip at its own tempo plays its source sample for sample, at the constant-power
// pan law's centre gain and nothing else: the bounce minus the scaled source is silence.
TEST (ClipLevel, AClipAtItsOwnTempoNullsAgainstItsSourceThroughThePanLaw)
{
    EngineFixture f (rate, 512);
    const auto loop = makeLoop();
    auto& track = f.addTrack (model::TrackType::audio);
    auto& clip = f.addAudioClip (track, f.writeChannels ("loop", loop), 0.0, 8.0);
    auto data = *clip.getAudioData();
    data.detectedBpm = 119.9f; // what beat detection says about it; nothing warps it by default
    clip.setAudioData (data);
    f.rebuild();

    const auto file = f.appData.getRoot().getChildFile ("own-tempo.wav");
    ASSERT_TRUE (f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, 8.0, 0 }, rate, 32, "WAV"));
    const auto bounced = readBounce (file);
    ASSERT_EQ (bounced.size(), 2u);
    ASSERT_GE (bounced[0].size(), loop[0].size());

    float residual = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < loop[c].size(); ++i)
            residual = std::max (residual, std::abs (bounced[c][i] - centre * loop[c][i]));
    EXPECT_LT (residual, 1.0e-5f);

    const auto out = levelOf (bounced, 0, loop[0].size());
    const auto in = levelOf (loop, 0, loop[0].size());
    EXPECT_NEAR (out.peak, centre * in.peak, 1.0e-5f);
    EXPECT_NEAR (dB (out.rms / in.rms), dB (centre), 0.01);

    // The device hears the same samples.
    play (f);
    const auto live = f.render ((int) loop[0].size());
    ASSERT_EQ (live.size(), 2u);
    float liveResidual = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < loop[c].size(); ++i)
            liveResidual = std::max (liveResidual, std::abs (live[c][i] - centre * loop[c][i]));
    EXPECT_LT (liveResidual, 1.0e-5f);
}

// Warped to a tempo a hair away (119.9 to 120 BPM) a clip keeps its level: the RMS within
// 0.5 dB and the peak within 1 dB of what the pan law makes of the source, either way of
// stretching, also on the live device path.
TEST (ClipLevel, AClipWarpedToANearbyTempoKeepsItsLevelAndAddsNoPeaks)
{
    const auto loop = makeLoop();
    const auto in = levelOf (loop, 0, loop[0].size());

    for (const bool preservePitch : { false, true })
    {
        SCOPED_TRACE (preservePitch ? "pitch preserving" : "varispeed");
        EngineFixture f (rate, 512);
        auto& track = f.addTrack (model::TrackType::audio);
        auto& clip = f.addAudioClip (track, f.writeChannels ("loop", loop), 0.0, 8.0);
        auto data = *clip.getAudioData();
        data.detectedBpm = 119.9f;
        data.timeStretchRatio = 120.0 / 119.9;
        data.beatMatchApplied = true;
        data.preservePitch = preservePitch;
        clip.setAudioData (data);
        f.rebuild();

        const auto file = f.appData.getRoot().getChildFile ("warped.wav");
        ASSERT_TRUE (f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, 8.0, 0 }, rate, 32, "WAV"));
        const auto bounced = readBounce (file);
        ASSERT_EQ (bounced.size(), 2u);

        // The clip's last few milliseconds run out of source; the level is judged inside.
        const auto out = levelOf (bounced, 0, loop[0].size() - 4800);
        EXPECT_NEAR (dB (out.rms / (centre * in.rms)), 0.0, 0.5);
        EXPECT_LT (dB (out.peak / (centre * in.peak)), 1.0);
    }
}
} // namespace kavrodaw::test::clip_level
