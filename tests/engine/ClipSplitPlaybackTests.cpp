#include "engine/support/EngineFixture.h"
#include "model/ClipSplit.h"
#include "model/TempoMap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::test
{
namespace split_playback
{
    constexpr double rate = 48000.0;
    constexpr double samplesPerBeat = 24000.0; // 120 BPM at 48 kHz
    constexpr int toneCount = 8;
    constexpr double toneSeconds = 0.5;

    double toneFrequency (int i) { return 300.0 + 50.0 * i; }

    /** 4 s of eight steady tones, half a second each, every one starting at phase 0. */
    std::vector<float> eightTones()
    {
        const auto toneLength = (int) (toneSeconds * rate);
        std::vector<float> samples ((size_t) (toneCount * toneLength));
        for (int i = 0; i < toneCount; ++i)
            for (int n = 0; n < toneLength; ++n)
                samples[(size_t) (i * toneLength + n)]
                    = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * toneFrequency (i) * n / rate);
        return samples;
    }

    /** The frequency of a steady tone over samples [from, to): the mean distance of its rising zero crossings. */
    double frequencyOf (const std::vector<float>& s, size_t from, size_t to)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = from + 1; i < to && i < s.size(); ++i)
            if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            {
                const double at = (double) (i - 1) + s[i - 1] / (double) (s[i - 1] - s[i]);
                if (first < 0.0)
                    first = at;
                last = at;
                ++crossings;
            }
        return crossings >= 3 ? (crossings - 1) * rate / (last - first) : 0.0;
    }

    struct ClipState
    {
        const char* label;
        double ratio;
        int semitones;
        bool preservePitch, reversed;
        bool bitExact; // false where interpolated read positions differ in their last bits
        double clipBeats = 0.0; // 0: the file's 8 beats at 120 BPM ÷ the ratio, as a beat match makes it
    };

    std::vector<float> renderTrack (EngineFixture& f, int samples)
    {
        f.rebuild();
        EXPECT_TRUE (f.engine.getStretchCache().waitUntilIdle (60000));
        play (f);
        return f.render (samples)[0];
    }
} // namespace split_playback

// A clip plays at the speed its stretch sets (and its transposition too where the pitch is not
// kept) and at the pitch its transposition sets (and its stretch too where the pitch is not
// kept); split anywhere, its two parts play what it played, sample for sample.
TEST (ClipSplitPlayback, APartPlaysWhatTheWholeClipPlayedThereAndTheTranspositionIsHeard)
{
    // Its own names: the engine's tests are compiled as one unit.
    using namespace split_playback;
    const ClipState states[] = {
        { "as recorded", 1.0, 0, false, false, true },
        { "an octave up, pitch not kept", 1.0, 12, false, false, true },
        { "a fifth up, pitch not kept", 1.0, 7, false, false, false },
        { "stretched to 0.8, four semitones down, pitch not kept", 0.8, -4, false, false, false },
        { "beat-matched from 100 to 120 BPM, pitch not kept", 1.2, 0, false, false, false },
        { "beat-matched from 100 to 120 BPM, pitch kept", 1.2, 0, true, false, false },
        { "beat-matched from 100 to 120 BPM, pitch kept, an octave up", 1.2, 12, true, false, false },
        { "an octave up keeping the pitch at ratio 1", 1.0, 12, true, false, false },
        { "ratio 2 keeping the pitch, an octave up (resampled)", 2.0, 12, true, false, true },
        { "reversed, an octave up, pitch not kept", 1.0, 12, false, true, true, 4.0 },
        { "reversed, an octave up, pitch not kept, longer than the file plays", 1.0, 12, false, true, true, 8.0 },
        { "reversed, beat-matched, pitch kept, a fifth down", 1.2, -7, true, true, false, 6.5 },
    };
    const double splitBeats[] = { 1.5, 3.3 };

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.label);
        EngineFixture f (rate, 512);
        auto& track = f.addTrack (model::TrackType::audio);
        const auto path = f.writeSamples ("tones", eightTones());

        const double clipBeats = state.clipBeats > 0.0 ? state.clipBeats : 8.0 / state.ratio;
        auto& whole = f.addAudioClip (track, path, 0.0, clipBeats);
        auto data = *whole.getAudioData();
        data.timeStretchRatio = state.ratio;
        data.transposeSemitones = state.semitones;
        data.preservePitch = state.preservePitch;
        data.reversed = state.reversed;
        whole.setAudioData (data);
        const auto wholeClip = model::Clip::fromValueTree (whole.toValueTree().createCopy());

        const int length = (int) (clipBeats * samplesPerBeat) + 4800;
        const auto unsplit = renderTrack (f, length);

        // Heard: the pitch the header shows, at the speed the stretch (and resampling) sets.
        const double pitch = std::pow (2.0, state.semitones / 12.0) * (state.preservePitch ? 1.0 : state.ratio);
        const double speed = state.ratio * (state.preservePitch ? 1.0 : std::pow (2.0, state.semitones / 12.0));
        // Reversed, the clip is the mirror of its forward read: its start plays the far end of
        // the stretch it covers, silent where that lies past the file's end.
        const double readEnd = clipBeats * 0.5 * speed;
        for (const int tone : { 0, 1, 3 })
        {
            const double sourceMiddle = (tone + 0.5) * toneSeconds;
            const double outputMiddle = (state.reversed ? readEnd - sourceMiddle : sourceMiddle) / speed;
            const double halfWindow = 0.3 * toneSeconds / speed;
            const auto heard = frequencyOf (unsplit, (size_t) ((outputMiddle - halfWindow) * rate), (size_t) ((outputMiddle + halfWindow) * rate));
            const auto expected = toneFrequency (tone) * pitch;
            EXPECT_NEAR (heard, expected, expected * 0.01) << "tone " << tone;
        }
        if (state.reversed && readEnd > toneCount * toneSeconds)
        {
            const auto silentUntil = (size_t) ((readEnd - toneCount * toneSeconds) / speed * rate) - 2;
            float loudest = 0.0f;
            for (size_t n = 0; n < silentUntil; ++n)
                loudest = std::max (loudest, std::abs (unsplit[n]));
            EXPECT_EQ (loudest, 0.0f) << "the start of a reversed clip reading past the file's end is silent";
        }

        for (const double splitBeat : splitBeats)
        {
            SCOPED_TRACE ("split at beat " + juce::String (splitBeat));
            while (! track.getClips().empty())
                track.removeClip (track.getClips().front()->getId());
            auto right = model::buildRightSplitClip (wholeClip, splitBeat, f.project.getTempoMap());
            ASSERT_NE (right, nullptr);
            track.addClip (std::make_unique<model::Clip> (model::buildLeftSplitClip (wholeClip, splitBeat, f.project.getTempoMap())));
            track.addClip (std::move (right));

            const auto split = renderTrack (f, length);
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t n = 0; n < unsplit.size(); ++n)
                if (std::abs ((double) split[n] - unsplit[n]) > worst)
                {
                    worst = std::abs ((double) split[n] - unsplit[n]);
                    worstAt = n;
                }
            if (state.bitExact)
                EXPECT_EQ (worst, 0.0) << "first at sample " << worstAt;
            else
                EXPECT_LT (worst, 1.0e-5) << "at sample " << worstAt;
        }
    }
}
} // namespace kavrodaw::test
