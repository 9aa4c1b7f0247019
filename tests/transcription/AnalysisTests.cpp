#include "TestSignals.h"
#include "transcription/InstrumentClassifier.h"

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
using namespace test;

namespace
{
const OnsetDetector::Config pitched { 2048, 512, 0.3f, 30.0f, true };
const OnsetDetector::Config drums { 2048, 512, 0.2f, 20.0f, true };

juce::AudioBuffer<float> noiseBurst (juce::AudioBuffer<float> b, double at, double length, float gain, juce::Random& r)
{
    const int first = samplesAt (at), count = samplesAt (length);
    for (int i = 0; i < count && first + i < b.getNumSamples(); ++i)
        b.addSample (0, first + i, gain * (r.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / (float) samplesAt (0.01)));
    return b;
}
} // namespace

//==============================================================================
TEST (InstrumentClassifier, FeaturesOfSmallSpectra)
{
    const float flat[] { 0.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    EXPECT_NEAR (InstrumentClassifier::computeSpectralFlatness (flat, 5), 1.0f, 1e-6f);
    EXPECT_EQ (InstrumentClassifier::computeSpectralFlatness (flat, 1), 0.0f);
    const float peaky[] { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    EXPECT_LT (InstrumentClassifier::computeSpectralFlatness (peaky, 5), 0.01f);
    // Everything above 0.3 x the peak is harmonic; the rest (1e-20 floor) makes the ratio huge.
    EXPECT_GT (InstrumentClassifier::computeHNR (peaky, 5), 100.0f);
    const float silent[] { 0.0f, 0.0f, 0.0f };
    EXPECT_EQ (InstrumentClassifier::computeHNR (silent, 3), 0.0f);

    // Polyphony: peaks in the ratio 2 are one source, in the ratio 1.5 two.
    std::vector<float> spectrum (1025, 0.0f);
    const double binHz = 44100.0 / 2048.0;
    spectrum[20] = 1.0f;
    spectrum[40] = 0.8f;
    EXPECT_EQ (InstrumentClassifier::estimatePolyphony (spectrum.data(), 1025, binHz), 1);
    spectrum[40] = 0.0f;
    spectrum[30] = 0.8f;
    EXPECT_EQ (InstrumentClassifier::estimatePolyphony (spectrum.data(), 1025, binHz), 2);
    spectrum[30] = 0.05f; // below a tenth of the largest: no peak
    EXPECT_EQ (InstrumentClassifier::estimatePolyphony (spectrum.data(), 1025, binHz), 1);
    EXPECT_EQ (InstrumentClassifier::estimatePolyphony (spectrum.data(), 3, binHz), 0);
}

TEST (InstrumentClassifier, DecidesTiesTowardPercussiveThenMonophonic)
{
    struct Case { float mono, poly, perc; InstrumentType expected; };
    const Case cases[] {
        { 0.5f, 0.1f, 0.5f, InstrumentType::Percussive },
        { 0.4f, 0.4f, 0.1f, InstrumentType::Monophonic },
        { 0.2f, 0.6f, 0.1f, InstrumentType::Polyphonic },
        { 0.5f, 0.0f, 0.7f, InstrumentType::Percussive },
    };
    for (const auto& c : cases)
    {
        const auto r = InstrumentClassifier::decide (c.mono, c.poly, c.perc);
        EXPECT_EQ (r.type, c.expected) << c.mono << " " << c.poly << " " << c.perc;
        EXPECT_NEAR (r.monophonicScore + r.polyphonicScore + r.percussiveScore, 1.0f, 1e-5f);
    }
    // A mean HNR of -30 dB: the scores go below zero before clamping, so only percussive stays.
    const float h = -30.0f;
    const auto r = InstrumentClassifier::decide (0.5f + 0.3f * (h / 20.0f), 0.3f * (h / 15.0f), 0.3f * (1.0f - h / 15.0f));
    EXPECT_EQ (r.type, InstrumentType::Percussive);
    EXPECT_NEAR (r.confidence, 0.9f / 0.95f, 1e-5f);
}

TEST (InstrumentClassifier, ClassifiesMaterial)
{
    // Too short: nothing decided.
    const auto tooShort = InstrumentClassifier::classify (silence (2047.0 / testRate), testRate, 10.0f);
    EXPECT_EQ (tooShort.type, InstrumentType::Unknown);
    EXPECT_EQ (tooShort.confidence, 0.0f);
    EXPECT_EQ (tooShort.percussiveScore, 0.0f);
    EXPECT_EQ (InstrumentClassifier::classify (silence (1.0), 0.0, 10.0f).type, InstrumentType::Unknown);

    // Digital silence: flatness 1, HNR 0, so 0.5 / 0 / 0.7 raw.
    const auto quiet = InstrumentClassifier::classify (silence (1.0), testRate, 10.0f);
    EXPECT_EQ (quiet.type, InstrumentType::Percussive);
    EXPECT_NEAR (quiet.confidence, 0.7f / 1.2f, 1e-3f);

    auto sine = silence (2.0);
    addSineHz (sine, 440.0, 0.0, 2.0, 0.5f);
    EXPECT_EQ (InstrumentClassifier::classify (sine, testRate, 10.0f).type, InstrumentType::Monophonic);

    auto triad = silence (2.0);
    for (const double hz : { 200.0, 470.0, 1130.0 })
        addSineHz (triad, hz, 0.0, 2.0, 0.3f);
    EXPECT_EQ (InstrumentClassifier::classify (triad, testRate, 10.0f).type, InstrumentType::Polyphonic);

    // Only the first maxSeconds count: a drum intro, then a long sine.
    juce::Random random (7);
    auto intro = silence (6.0);
    for (int i = 0; i < 16; ++i)
        intro = noiseBurst (std::move (intro), 0.125 * i, 0.1, 0.8f, random);
    addSineHz (intro, 440.0, 2.0, 4.0, 0.5f);
    const auto judged = InstrumentClassifier::classify (intro, testRate, 2.0f);
    EXPECT_EQ (judged.type, InstrumentType::Percussive);
    juce::AudioBuffer<float> introAlone (1, samplesAt (2.0));
    introAlone.copyFrom (0, 0, intro, 0, 0, introAlone.getNumSamples());
    const auto alone = InstrumentClassifier::classify (introAlone, testRate, 10.0f);
    EXPECT_EQ (judged.percussiveScore, alone.percussiveScore);
    EXPECT_EQ (judged.monophonicScore, alone.monophonicScore);
    EXPECT_NE (InstrumentClassifier::classify (intro, testRate, 10.0f).percussiveScore, judged.percussiveScore);
}

//==============================================================================
TEST (OnsetDetector, NeedsThreeFramesAndAStrictPeak)
{
    auto one = silence (2048.0 / testRate);
    addSineHz (one, 440.0, 0.0, 0.04, 0.5f);
    EXPECT_TRUE (OnsetDetector::detect (one.getReadPointer (0), one.getNumSamples(), testRate, pitched).empty());
    EXPECT_TRUE (OnsetDetector::detect (one.getReadPointer (0), one.getNumSamples(), 0.0, pitched).empty());

    // A plateau is no peak; a strict peak above the median passes.
    EXPECT_TRUE (OnsetDetector::pickPeaks ({ 0.0f, 1.0f, 1.0f, 0.0f, 0.0f }, testRate, pitched).empty());
    const auto onsets = OnsetDetector::pickPeaks ({ 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }, testRate, pitched);
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_FLOAT_EQ (onsets[0].time, (float) (2 * 512 / testRate)); // the start of the frame
    EXPECT_FLOAT_EQ (onsets[0].strength, 1.0f);
}

TEST (OnsetDetector, MinimumGapCountsFromTheLastAcceptedOnset)
{
    // Peaks at frames 2, 4 and 6: 1024 samples apart (23 ms) with a gap of 30 ms (1323 samples).
    const std::vector<float> flux { 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0 };
    const auto onsets = OnsetDetector::pickPeaks (flux, testRate, pitched);
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_FLOAT_EQ (onsets[0].time, (float) (2 * 512 / testRate));
    EXPECT_FLOAT_EQ (onsets[1].time, (float) (6 * 512 / testRate));
}

TEST (OnsetDetector, FindsClicksWhereAubioDoes)
{
    const auto folder = juce::File::createTempFile ("onsets");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("clicks.wav");

    juce::Random random (11);
    auto clicks = silence (4.0);
    std::vector<double> truth;
    for (int i = 0; i < 12; ++i)
    {
        const double t = 0.25 + 0.31 * i;
        truth.push_back (t);
        for (int k = 0; k < 2000; ++k) // a decaying noise click
            clicks.setSample (0, samplesAt (t) + k, 0.8f * std::exp (-k / 300.0f) * (random.nextFloat() * 2.0f - 1.0f));
    }
    ASSERT_TRUE (writeWav (wav, clicks));

    juce::ChildProcess aubio;
    ASSERT_TRUE (aubio.start (juce::StringArray { "aubioonset", "-i", wav.getFullPathName() }));
    const auto output = aubio.readAllProcessOutput();
    std::vector<double> reference;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.trim().isNotEmpty())
            reference.push_back (line.trim().getDoubleValue());
    ASSERT_EQ (reference.size(), truth.size()) << output;

    const auto ours = OnsetDetector::detect (clicks.getReadPointer (0), clicks.getNumSamples(), testRate, drums);
    // Our onsets are frame starts: the flux peaks when the attack sits past the middle of the
    // window, so they come a little earlier than aubio's, never later.
    ASSERT_EQ (ours.size(), truth.size());
    for (size_t i = 0; i < ours.size(); ++i)
    {
        EXPECT_LE (ours[i].time, reference[i] + 0.001) << "click " << i;
        EXPECT_NEAR (ours[i].time, reference[i], 0.03) << "click " << i;
    }
    folder.deleteRecursively();
}

//==============================================================================
TEST (PitchTracker, ConvertsBetweenHertzAndNoteNumbers)
{
    EXPECT_FLOAT_EQ (PitchTracker::freqToMidi (440.0f), 69.0f);
    EXPECT_FLOAT_EQ (PitchTracker::freqToMidi (0.0f), -1.0f);
    EXPECT_FLOAT_EQ (PitchTracker::freqToMidi (-5.0f), -1.0f);
    EXPECT_NEAR (PitchTracker::midiToFreq (60.0f), 261.63f, 0.01f);
}

TEST (PitchTracker, EstimatesTonesAndLeavesSilenceUnvoiced)
{
    // 441 Hz has a period of exactly 100 samples.
    auto tone = silence (0.1);
    addSineHz (tone, 441.0, 0.0, 0.1, 0.5f);
    const auto [hz, confidence] = PitchTracker::yinEstimate (tone.getReadPointer (0) + 1000, 2048, testRate);
    EXPECT_NEAR (hz, 441.0f, 0.5f);
    EXPECT_GT (confidence, 0.95f);

    // Silence (and anything under -60 dBFS) no longer reads as a 2 kHz tone at full confidence.
    const auto quiet = silence (0.1);
    const auto [quietHz, quietConfidence] = PitchTracker::yinEstimate (quiet.getReadPointer (0), 2048, testRate);
    EXPECT_EQ (quietHz, 0.0f);
    EXPECT_EQ (quietConfidence, 0.0f);

    // Frames every hop, times at frame starts; too little audio gives none.
    auto line = silence (1.0);
    addSineHz (line, 220.0, 0.5, 0.5, 0.5f);
    const auto frames = PitchTracker::track (line.getReadPointer (0), line.getNumSamples(), testRate, 2048, 256, 0.5f);
    ASSERT_EQ (frames.size(), (size_t) ((line.getNumSamples() - 2048) / 256 + 1));
    EXPECT_FLOAT_EQ (frames[3].time, (float) (768 / testRate));
    EXPECT_EQ (frames.front().frequency, 0.0f);
    EXPECT_NEAR (frames[(size_t) samplesAt (0.75) / 256].frequency, 220.0f, 1.0f);
    EXPECT_TRUE (PitchTracker::track (line.getReadPointer (0), 2047, testRate, 2048, 256, 0.5f).empty());
    EXPECT_TRUE (PitchTracker::track (line.getReadPointer (0), line.getNumSamples(), 0.0, 2048, 256, 0.5f).empty());
}

TEST (PitchTracker, FollowsABassDownToItsLowestStrings)
{
    // Low E (41.2 Hz), dropped D (36.7 Hz) and a five-string's low B (30.9 Hz), each with a weak
    // fundamental under strong upper partials: the period, not an overtone's, is the pitch, also
    // where the period is longer than the compared window.
    for (const int note : { 28, 26, 23 })
    {
        auto tone = silence (1.0);
        addHarmonicTone (tone, note, 0.0, 1.0, { 0.3f, 0.6f, 0.5f, 0.3f, 0.2f });
        const auto frames = PitchTracker::track (tone.getReadPointer (0), tone.getNumSamples(), testRate, 2048, 256, 0.5f);
        ASSERT_FALSE (frames.empty());
        int right = 0, voiced = 0;
        for (const auto& f : frames)
            if (f.frequency > 0.0f && f.time > 0.1f && f.time < 0.8f)
            {
                ++voiced;
                right += std::abs (PitchTracker::freqToMidi (f.frequency) - (float) note) < 0.3f ? 1 : 0;
            }
        EXPECT_GT (voiced, 100) << note;
        EXPECT_EQ (right, voiced) << note;

        // One frame with room after its window for the long lag.
        const auto [hz, confidence] = PitchTracker::yinEstimate (tone.getReadPointer (0) + 4410, 1024, 4096, testRate);
        EXPECT_NEAR (PitchTracker::freqToMidi (hz), (float) note, 0.3f) << note;
        EXPECT_GT (confidence, 0.9f) << note;
    }
}
} // namespace kavrodaw::transcription
