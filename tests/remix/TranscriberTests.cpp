#include "remix/DrumTranscriber.h"
#include "remix/MelodicTranscriber.h"

#include "RemixTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kavrodaw;
using namespace kavrodaw::remix;

namespace
{
    using namespace kavrodaw::test::remix;

    /** A tone burst: a smooth 5 ms rise, then an exponential decay until it is inaudible
        (no click anywhere that would spread into the other bands). */
    void addBurst (juce::AudioBuffer<float>& audio, double at, double hz, float gain, double decay)
    {
        const int start = (int) (at * rate);
        for (int i = 0; i < (int) (14.0 / decay * rate) && start + i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double rise = t < 0.005 ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t / 0.005) : 1.0;
            const double envelope = rise * std::exp (-t * decay);
            audio.addSample (0, start + i, gain * (float) (envelope * std::sin (juce::MathConstants<double>::twoPi * hz * t)));
        }
    }

    void addKick (juce::AudioBuffer<float>& audio, double at) { addBurst (audio, at, 90.0, 0.9f, 20.0); }
    void addSnare (juce::AudioBuffer<float>& audio, double at) { addBurst (audio, at, 900.0, 0.6f, 30.0); }
    void addHat (juce::AudioBuffer<float>& audio, double at) { addBurst (audio, at, 10000.0, 0.3f, 60.0); }

    juce::AudioBuffer<float> sine (double hz, double seconds, int channels = 1)
    {
        auto audio = silence (seconds, channels);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        return audio;
    }
} // namespace

TEST (DrumTranscriber, KickSnareAndHatsLandOnTheGrid)
{
    // 120 BPM: kicks on beats 1 and 3, snares on 2 and 4, hats on the off-beat eighths.
    auto audio = silence (2.5);
    addKick (audio, 0.5);
    addKick (audio, 1.5);
    addSnare (audio, 1.0);
    addSnare (audio, 2.0);
    for (double t : { 0.25, 0.75, 1.25, 1.75 })
        addHat (audio, t);

    BeatInfo beat { 120.0f, 0.0f, true };
    const auto clip = DrumTranscriber::transcribe (audio, rate, beat);
    std::map<int, std::vector<double>> byNote;
    for (const auto& n : clip.notes)
    {
        byNote[n.noteNumber].push_back (n.startBeat);
        EXPECT_EQ (n.channel, 10);
        EXPECT_GT (n.velocity, 0.0f);
        EXPECT_LE (n.velocity, 1.0f);
    }
    EXPECT_EQ (byNote[36], (std::vector<double> { 1.0, 3.0 }));
    // The snare band also hears the top of a kick's spectrum (a 1024-point frame cannot
    // part 90 Hz from 200 Hz): every snare is found, and nothing else lands there.
    for (double b : { 2.0, 4.0 })
        EXPECT_NE (std::find (byNote[38].begin(), byNote[38].end(), b), byNote[38].end()) << b;
    for (double b : byNote[38])
        EXPECT_TRUE (b == 1.0 || b == 2.0 || b == 3.0 || b == 4.0) << b;
    EXPECT_EQ (byNote[42], (std::vector<double> { 0.5, 1.5, 2.5, 3.5 }));
    EXPECT_TRUE (std::is_sorted (clip.notes.begin(), clip.notes.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; }));

    // Without a tempo, starts are the onset times in seconds; a phase after the onset gives a negative start.
    const auto seconds = DrumTranscriber::transcribe (audio, rate, {});
    for (const auto& n : seconds.notes)
    {
        if (n.noteNumber == 36)
        {
            EXPECT_NEAR (std::fmod (n.startBeat, 1.0), 0.5, 0.03);
        }
    }
    const auto late = DrumTranscriber::transcribe (audio, rate, BeatInfo { 120.0f, 1.0f, true });
    EXPECT_EQ (late.notes.front().startBeat, -1.5);
}

TEST (DrumTranscriber, GridRollsAndHold)
{
    EXPECT_EQ (DrumTranscriber::quantizeToBeat (1.02, 120.0, 0.0, 0.25), 2.0);
    EXPECT_EQ (DrumTranscriber::quantizeToBeat (1.1, 120.0, 0.0, 0.125), 2.25);
    EXPECT_EQ (DrumTranscriber::quantizeToBeat (1.1, 0.0, 0.0, 0.125), 1.1);
    EXPECT_EQ (DrumTranscriber::quantizeToBeat (0.0, 120.0, 0.1, 0.25), -0.25);

    const auto roll = DrumTranscriber::generateSnareRoll (0.0, 1.0, 120.0, 4);
    ASSERT_EQ (roll.notes.size(), 4u);
    const float velocities[] { 0.3f, 0.5f, 0.7f, 0.9f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (roll.notes[i].startBeat, 0.25 * (double) i);
        EXPECT_NEAR (roll.notes[i].velocity, velocities[i], 1e-6);
        EXPECT_EQ (roll.notes[i].lengthBeats, 0.125);
        EXPECT_EQ (roll.notes[i].noteNumber, 38);
        EXPECT_EQ (roll.notes[i].channel, 10);
    }
    EXPECT_TRUE (DrumTranscriber::generateSnareRoll (0.0, 0.2, 120.0, 4).notes.empty());
    EXPECT_TRUE (DrumTranscriber::generateSnareRoll (0.0, 1.0, 0.0, 4).notes.empty());
    EXPECT_TRUE (DrumTranscriber::generateSnareRoll (0.0, 1.0, 120.0, 0).notes.empty());
    EXPECT_FLOAT_EQ (DrumTranscriber::generateSnareRoll (0.0, 0.3, 1.0, 4).notes.at (0).velocity, 0.9f);
    EXPECT_EQ (DrumTranscriber::generateSnareRoll (0.0, 1.0e12, 1.0, 4).notes.size(), (size_t) DrumTranscriber::maxRollNotes);

    // Two kicks 20 ms apart give one onset: the second falls in the hold.
    auto twice = silence (1.0);
    addKick (twice, 0.3);
    addKick (twice, 0.32);
    EXPECT_EQ (DrumTranscriber::detectOnsets (twice.getReadPointer (0), twice.getNumSamples(), rate, 60.0, 200.0).size(), 1u);
}

TEST (Transcribers, DamagedInputGivesAnEmptyClip)
{
    auto kick = silence (1.0, 2);
    addKick (kick, 0.2);
    kick.copyFrom (1, 0, kick, 0, 0, kick.getNumSamples());
    const BeatInfo beat { 120.0f, 0.0f, true };
    ASSERT_FALSE (DrumTranscriber::transcribe (kick, rate, beat).notes.empty());
    const auto tone = sine (440.0, 1.0, 2);
    ASSERT_FALSE (MelodicTranscriber::transcribe (tone, rate, beat).notes.empty());

    const auto bothEmpty = [&] (const juce::AudioBuffer<float>& drums, const juce::AudioBuffer<float>& melody, double r)
    {
        EXPECT_TRUE (DrumTranscriber::transcribe (drums, r, beat).notes.empty()) << r;
        EXPECT_TRUE (MelodicTranscriber::transcribe (melody, r, beat).notes.empty()) << r;
    };
    bothEmpty (juce::AudioBuffer<float>(), juce::AudioBuffer<float>(), rate);
    bothEmpty (silence (1.0 / rate), silence (1.0 / rate), rate);
    bothEmpty (silence (1023.0 / rate), silence (0.049), rate);
    for (const double r : { 0.0, -44100.0, 1.0e9, std::nan ("") })
        bothEmpty (kick, tone, r);

    auto nan = kick, nanTone = tone;
    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::fill (nan.getWritePointer (c), std::nanf (""), nan.getNumSamples());
        juce::FloatVectorOperations::fill (nanTone.getWritePointer (c), HUGE_VALF, nanTone.getNumSamples());
    }
    bothEmpty (nan, nanTone, rate);

    // Eight channels: only the first two are heard.
    juce::AudioBuffer<float> eight (8, kick.getNumSamples()), eightTone (8, tone.getNumSamples());
    eight.clear();
    eightTone.clear();
    for (int c = 2; c < 8; ++c)
    {
        eight.copyFrom (c, 0, kick, 0, 0, kick.getNumSamples());
        eightTone.copyFrom (c, 0, tone, 0, 0, tone.getNumSamples());
    }
    bothEmpty (eight, eightTone, rate);
}

TEST (MelodicTranscriber, SteadyToneIsOneNoteToTheEnd)
{
    const auto clip = MelodicTranscriber::transcribe (sine (440.0, 2.0), rate, BeatInfo { 120.0f, 0.0f, true });
    ASSERT_EQ (clip.notes.size(), 1u);
    EXPECT_EQ (clip.notes[0].noteNumber, 69);
    EXPECT_EQ (clip.notes[0].startBeat, 0.0);
    EXPECT_EQ (clip.notes[0].getEndBeat(), 4.0);
    EXPECT_FLOAT_EQ (clip.notes[0].velocity, 0.63f);
    EXPECT_EQ (clip.notes[0].channel, 1);

    EXPECT_NEAR (MelodicTranscriber::estimatePitch (sine (220.0, 0.05).getReadPointer (0), 2205, rate), 220.0, 2.0);
    EXPECT_EQ (MelodicTranscriber::estimatePitch (silence (0.05).getReadPointer (0), 2205, rate), 0.0);
    EXPECT_EQ (MelodicTranscriber::estimatePitch (silence (0.05).getReadPointer (0), 63, rate), 0.0);
}

TEST (MelodicTranscriber, ScaleOnTheEighthGrid)
{
    // C major scale, one note per half beat at 120 BPM (0.25 s each).
    const int scale[] { 60, 62, 64, 65, 67, 69, 71, 72 };
    auto audio = silence (2.0);
    for (int i = 0; i < 8; ++i)
    {
        const double hz = 440.0 * std::pow (2.0, (scale[i] - 69) / 12.0);
        const int start = (int) (i * 0.25 * rate);
        for (int s = 0; s < (int) (0.25 * rate); ++s)
            audio.setSample (0, start + s, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * s / rate));
    }
    const auto clip = MelodicTranscriber::transcribe (audio, rate, BeatInfo { 120.0f, 0.0f, true });
    std::vector<int> numbers;
    for (const auto& n : clip.notes)
    {
        numbers.push_back (n.noteNumber);
        EXPECT_EQ (std::fmod (n.startBeat, 0.125), 0.0);
        EXPECT_GE (n.lengthBeats, 0.125);
    }
    EXPECT_EQ (numbers, (std::vector<int> (std::begin (scale), std::end (scale))));
    for (size_t i = 0; i < clip.notes.size(); ++i)
        EXPECT_NEAR (clip.notes[i].startBeat, 0.5 * (double) i, 0.125) << i;

    // Without a tempo, seconds.
    const auto seconds = MelodicTranscriber::transcribe (sine (440.0, 1.0), rate, {});
    ASSERT_EQ (seconds.notes.size(), 1u);
    EXPECT_NEAR (seconds.notes[0].getEndBeat(), 1.0, 1e-9);

    // Silence between two tones splits them.
    auto gap = sine (440.0, 2.0);
    gap.clear (0, (int) (0.8 * rate), (int) (0.4 * rate));
    EXPECT_EQ (MelodicTranscriber::transcribe (gap, rate, BeatInfo { 120.0f, 0.0f, true }).notes.size(), 2u);
}
