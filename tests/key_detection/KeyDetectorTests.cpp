#include "key_detection/KeyDetector.h"
#include "key_detection/PowerSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

using namespace kavrodaw;
using kavrodaw::music::KeyDetector;
using kavrodaw::music::KeyResult;
using kavrodaw::music::NoteScale;

namespace
{
    double frequencyOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    /** Equal-loudness sines of the given MIDI notes, the first one louder, on `channels` channels. */
    juce::AudioBuffer<float> notes (std::initializer_list<int> midiNotes, double seconds, double rate = 44100.0, int channels = 1)
    {
        juce::AudioBuffer<float> buffer (channels, (int) (seconds * rate));
        buffer.clear();
        bool first = true;
        for (const auto note : midiNotes)
        {
            const auto step = juce::MathConstants<double>::twoPi * frequencyOf (note) / rate;
            const float gain = first ? 0.3f : 0.15f;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.addSample (c, i, gain * (float) std::sin (step * i));
            first = false;
        }
        return buffer;
    }

    void expectSilentAnswer (const KeyResult& k)
    {
        EXPECT_EQ (k.root, 0);
        EXPECT_EQ (k.scale, NoteScale::major);
        EXPECT_EQ (k.confidence, 0.0f);
        for (auto v : k.chroma)
            EXPECT_EQ (v, 0.0f);
    }
} // namespace

TEST (KeyResult, NamesSpellTheRootFlatAndOnlySomeScales)
{
    struct Case { int root; NoteScale scale; const char* name; };
    const Case cases[] {
        { 0, NoteScale::major, "C Major" },          { 1, NoteScale::minor, "Db Minor" },
        { 10, NoteScale::dorian, "Bb Dorian" },      { 7, NoteScale::mixolydian, "G Mixolydian" },
        { 9, NoteScale::harmonicMinor, "A Harm. Minor" }, { 3, NoteScale::melodicMinor, "Eb Mel. Minor" },
        { 6, NoteScale::pentatonic, "Gb" },          { 8, NoteScale::blues, "Ab" },
        { 4, NoteScale::chromatic, "E" },            { 2, (NoteScale) 42, "D" },
        { -1, NoteScale::major, "B Major" },         { 13, NoteScale::minor, "Db Minor" },
    };
    for (const auto& c : cases)
    {
        KeyResult k;
        k.root = c.root;
        k.scale = c.scale;
        EXPECT_EQ (k.getKeyName(), c.name) << c.root << " " << (int) c.scale;
    }
    EXPECT_EQ (KeyResult().getKeyName(), "C Major");
}

TEST (KeyDetector, NothingHeardGivesCMajorWithNoConfidence)
{
    expectSilentAnswer (KeyDetector::detect (juce::AudioBuffer<float>(), 44100.0));
    expectSilentAnswer (KeyDetector::detect (juce::AudioBuffer<float> (2, 0), 44100.0));

    juce::AudioBuffer<float> silence (2, 44100 * 2);
    silence.clear();
    expectSilentAnswer (KeyDetector::detect (silence, 44100.0));

    // Each third is shorter than one 4096-sample frame: nothing is analysed.
    expectSilentAnswer (KeyDetector::detect (notes ({ 60, 64, 67 }, (3 * 4096 - 3) / 44100.0), 44100.0));
    expectSilentAnswer (KeyDetector::detect (notes ({ 60 }, 1.0 / 44100.0), 44100.0));

    // Opposite channels cancel in the mix; a third channel is never heard.
    auto opposite = notes ({ 60, 64, 67 }, 2.0, 44100.0, 3);
    opposite.applyGain (1, 0, opposite.getNumSamples(), -1.0f);
    expectSilentAnswer (KeyDetector::detect (opposite, 44100.0));

    EXPECT_EQ (KeyDetector::computeChromagram (nullptr, 0, 44100.0), (std::array<float, 12> {}));

    // With 12286 samples the last third holds exactly one frame: something is heard.
    EXPECT_GT (KeyDetector::detect (notes ({ 60, 64, 67 }, (3 * 4096 - 2) / 44100.0), 44100.0).confidence, 0.0f);
}

TEST (KeyDetector, DamagedInputIsNoKey)
{
    const auto chord = notes ({ 60, 64, 67 }, 2.0, 44100.0, 2);

    // Rates nobody records at, or none at all, are refused before anything is sized by them.
    for (const double rate : { 0.0, -44100.0, 7999.0, 384001.0, 1.0e9, std::nan (""), HUGE_VAL })
        expectSilentAnswer (KeyDetector::detect (chord, rate));
    EXPECT_GT (KeyDetector::detect (chord, 8000.0).confidence, 0.0f);

    for (const float bad : { std::nanf (""), HUGE_VALF, -HUGE_VALF })
    {
        auto damaged = chord;
        damaged.setSample (1, 5000, bad);
        expectSilentAnswer (KeyDetector::detect (damaged, 44100.0));
    }

    // Eight channels: only the first two are heard, and they are silent here.
    juce::AudioBuffer<float> eight (8, chord.getNumSamples());
    eight.clear();
    for (int c = 2; c < 8; ++c)
        eight.copyFrom (c, 0, chord, 0, 0, chord.getNumSamples());
    expectSilentAnswer (KeyDetector::detect (eight, 44100.0));

    // A raised stop flag ends the analysis with the answer for silence.
    std::atomic<bool> stop { true };
    expectSilentAnswer (KeyDetector::detect (chord, 44100.0, &stop));
    stop = false;
    EXPECT_GT (KeyDetector::detect (chord, 44100.0, &stop).confidence, 0.0f);
}

TEST (KeyDetector, ChordsAndScalesFindTheirKey)
{
    struct Case { std::initializer_list<int> notes; double rate; int channels; int root; NoteScale scale; };
    const Case cases[] {
        { { 60, 64, 67 }, 44100.0, 1, 0, NoteScale::major },     // C E G
        { { 57, 60, 64 }, 48000.0, 2, 9, NoteScale::minor },     // A C E
        { { 66, 70, 73 }, 44100.0, 2, 6, NoteScale::major },     // F# A# C#
        { { 62, 65, 69 }, 22050.0, 1, 2, NoteScale::minor },     // D F A
    };
    for (const auto& c : cases)
    {
        const auto key = KeyDetector::detect (notes (c.notes, 3.0, c.rate, c.channels), c.rate);
        EXPECT_EQ (key.root, c.root) << key.getKeyName();
        EXPECT_EQ (key.scale, c.scale) << key.getKeyName();
        EXPECT_GT (key.confidence, 0.3f);
        EXPECT_EQ (*std::max_element (key.chroma.begin(), key.chroma.end()), 1.0f);
        EXPECT_EQ (key.chroma[(size_t) (*c.notes.begin() % 12)], 1.0f) << "the loudest note leads the chromagram";
    }
}

TEST (KeyDetector, ChromagramKeepsTheBandAndPitchClasses)
{
    const double rate = 44100.0;
    // 440 Hz lands on A; 30 Hz and 8 kHz lie outside the band and leave nothing.
    const auto a = notes ({ 69 }, 1.0, rate);
    const auto chroma = KeyDetector::computeChromagram (a.getReadPointer (0), a.getNumSamples(), rate);
    EXPECT_EQ (chroma[9], 1.0f);
    for (size_t pc = 0; pc < 12; ++pc)
        EXPECT_TRUE (pc == 9 || chroma[pc] < 0.2f) << pc << ": " << chroma[pc];

    // Loud tones outside 60 Hz to 5 kHz do not count: a quiet A still leads.
    juce::AudioBuffer<float> outside (1, 44100);
    for (int i = 0; i < outside.getNumSamples(); ++i)
        outside.setSample (0, i, (float) (0.45 * std::sin (juce::MathConstants<double>::twoPi * 30.0 * i / rate)
                                          + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 8000.0 * i / rate)
                                          + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)));
    const auto quiet = KeyDetector::computeChromagram (outside.getReadPointer (0), outside.getNumSamples(), rate);
    EXPECT_EQ (quiet[9], 1.0f);
    for (size_t pc = 0; pc < 12; ++pc)
        EXPECT_TRUE (pc == 9 || quiet[pc] < 0.2f) << pc << ": " << quiet[pc];
}

TEST (KeyDetector, ProfilesPreferTheEarlierRootAndMajorOnTiesAndModesMustBeatTheHolder)
{
    // A flat chromagram correlates with nothing: every score is 0, the first candidate keeps it.
    std::array<float, 12> flat;
    flat.fill (1.0f);
    const auto even = KeyDetector::correlateProfiles (flat);
    EXPECT_EQ (even.root, 0);
    EXPECT_EQ (even.scale, NoteScale::major);
    EXPECT_EQ (even.confidence, 0.0f);
    EXPECT_EQ (even.chroma, flat);

    // C, Db, D, Eb, E and Ab equally: the major/minor match is middling (about 0.4), so
    // the modes are checked. Dorian on C (3 of 7) takes it first, Dorian on Db (4 of 7)
    // beats it, and no later candidate beats 4 of 7.
    std::array<float, 12> cluster {};
    for (int pc : { 0, 1, 2, 3, 4, 8 })
        cluster[(size_t) pc] = 1.0f;
    const auto modal = KeyDetector::correlateProfiles (cluster);
    EXPECT_EQ (modal.root, 1);
    EXPECT_EQ (modal.scale, NoteScale::dorian);
    EXPECT_FLOAT_EQ (modal.confidence, 4.0f / 7.0f);
    EXPECT_EQ (modal.getKeyName(), "Db Dorian");

    // The seven white keys match C major well above the modal window: no mode is tried.
    std::array<float, 12> white {};
    for (int pc : { 0, 2, 4, 5, 7, 9, 11 })
        white[(size_t) pc] = 1.0f;
    const auto plain = KeyDetector::correlateProfiles (white);
    EXPECT_EQ (plain.getKeyName(), "C Major");
    EXPECT_GE (plain.confidence, 0.7f);

    // A profile matched exactly is far above the modal window.
    std::array<float, 12> g {};
    const float majorA[12] { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
    for (int k = 0; k < 12; ++k)
        g[(size_t) ((7 + k) % 12)] = majorA[k] / 6.35f;
    const auto exact = KeyDetector::correlateProfiles (g);
    EXPECT_EQ (exact.root, 7);
    EXPECT_EQ (exact.scale, NoteScale::major);
    EXPECT_GE (exact.confidence, 0.7f);
    EXPECT_FLOAT_EQ (kavrodaw::music::correlate (g, g.data()), 1.0f);
    EXPECT_EQ (kavrodaw::music::correlate (flat, majorA), 0.0f);
}

TEST (PowerSpectrum, MatchesAFullLengthTransform)
{
    for (const int order : { 4, 10, 12 })
    {
        const int n = 1 << order;
        std::vector<float> frame ((size_t) n), work ((size_t) n * 2, 0.0f), power ((size_t) n / 2 + 1);
        juce::Random random (order);
        for (auto& s : frame)
            s = random.nextFloat() * 2.0f - 1.0f;
        std::copy (frame.begin(), frame.end(), work.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (work.data());

        kavrodaw::music::PowerSpectrum spectrum (order);
        spectrum.compute (frame.data(), power.data());
        for (int k = 0; k <= n / 2; ++k)
            EXPECT_NEAR (std::sqrt (power[(size_t) k]), work[(size_t) k], 1e-3f * (float) std::sqrt ((double) n)) << order << " " << k;
    }
}
