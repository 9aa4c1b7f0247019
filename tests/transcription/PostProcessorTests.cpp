#include "transcription/MidiPostProcessor.h"

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
namespace
{
MidiNote note (int n, float start, float end, float velocity = 0.8f, float confidence = 0.9f)
{
    return { n, start, end, velocity, confidence };
}
} // namespace

TEST (MidiPostProcessor, MergeComesBeforeTheGapPass)
{
    struct Case { float secondStart; size_t notes; float firstEnd; };
    const Case cases[] {
        { 1.005f, 1, 1.5f },  // within the tolerance of 0.01: one note
        { 1.020f, 2, 1.0f },  // 20 ms of silence is more than the 5 ms gap: kept as it is
        { 0.900f, 1, 1.5f },  // overlapping notes of one pitch always merge
    };
    for (const auto& c : cases)
    {
        TranscriptionResult r;
        r.notes = { note (60, 0.5f, 1.0f, 0.5f), note (60, c.secondStart, 1.5f, 0.9f) };
        PostProcessConfig config;
        config.velocityNormalization = false;
        MidiPostProcessor::process (r, config);
        ASSERT_EQ (r.notes.size(), c.notes) << c.secondStart;
        EXPECT_FLOAT_EQ (r.notes[0].endTime, c.firstEnd);
        if (c.notes == 1)
        {
            EXPECT_FLOAT_EQ (r.notes[0].velocity, 0.9f); // the larger velocity
        }
    }

    // The gap pass shortens a note whose silence before the next of its pitch is 0 <= gap < minGap.
    std::vector<MidiNote> notes { note (60, 1.003f, 2.0f), note (60, 0.0f, 1.0f), note (62, 2.5f, 3.0f) };
    MidiPostProcessor::enforceMinGap (notes, 0.005f);
    EXPECT_FLOAT_EQ (notes[0].endTime, 1.003f - 0.005f);
}

TEST (MidiPostProcessor, VelocityNormalisation)
{
    std::vector<MidiNote> spread { note (60, 0, 1, 0.2f), note (62, 1, 2, 0.6f) };
    MidiPostProcessor::normalizeVelocity (spread, 0.15f, 1.0f);
    EXPECT_FLOAT_EQ (spread[0].velocity, 0.15f);
    EXPECT_FLOAT_EQ (spread[1].velocity, 1.0f);

    // Alike velocities carry no dynamics: they stay as they are instead of falling to the minimum.
    std::vector<MidiNote> alike { note (60, 0, 1, 0.7f), note (62, 1, 2, 0.705f) };
    MidiPostProcessor::normalizeVelocity (alike, 0.15f, 1.0f);
    EXPECT_FLOAT_EQ (alike[0].velocity, 0.7f);
    std::vector<MidiNote> single { note (60, 0, 1, 0.7f) };
    MidiPostProcessor::normalizeVelocity (single, 0.15f, 1.0f);
    EXPECT_FLOAT_EQ (single[0].velocity, 0.7f);
}

TEST (MidiPostProcessor, KeyDetectionAndCorrection)
{
    const std::vector<MidiNote> triad { note (60, 0, 1), note (64, 0, 1), note (67, 0, 1) };
    EXPECT_EQ (MidiPostProcessor::detectKey (triad), std::make_pair (0, false));
    EXPECT_EQ (MidiPostProcessor::detectKey ({}), std::make_pair (-1, false));
    const std::vector<MidiNote> aMinor { note (57, 0, 2), note (60, 0, 1), note (64, 0, 1), note (69, 1, 2) };
    EXPECT_EQ (MidiPostProcessor::detectKey (aMinor), std::make_pair (9, true));

    struct Case { int root; bool minor; int in, out; };
    const Case cases[] {
        { 0, false, 61, 60 }, // C sharp to C in C major
        { 0, false, 66, 65 }, // F sharp to F
        { 0, false, 64, 64 }, // in the scale: unchanged
        { 9, true, 68, 67 },  // G sharp to G in A minor
        { 2, false, 0, 1 },   // C in D major: nothing below 0, so up to C sharp
    };
    for (const auto& c : cases)
    {
        std::vector<MidiNote> notes { note (c.in, 0, 1) };
        MidiPostProcessor::correctToKey (notes, c.root, c.minor);
        EXPECT_EQ (notes[0].note, c.out) << c.in << " in " << c.root;
    }
}

TEST (MidiPostProcessor, Quantisation)
{
    struct Case { float strength; float start, end; };
    const Case cases[] { { 1.0f, 0.125f, 0.25f }, { 0.8f, 0.126f, 0.26f } };
    for (const auto& c : cases)
    {
        std::vector<MidiNote> notes { note (60, 0.13f, 0.30f) };
        MidiPostProcessor::quantize (notes, 120.0, 0.25, c.strength);
        EXPECT_NEAR (notes[0].startTime, c.start, 1e-5f);
        EXPECT_NEAR (notes[0].endTime, c.end, 1e-5f);
    }
    // Never a negative start or a length under 0.01 s; a tempo of 0 or a NaN does nothing.
    std::vector<MidiNote> edge { note (60, -0.3f, -0.299f) };
    MidiPostProcessor::quantize (edge, 120.0, 0.25, 0.5f);
    EXPECT_GE (edge[0].startTime, 0.0f);
    EXPECT_GE (edge[0].endTime - edge[0].startTime, 0.01f - 1e-6f);
    for (const double bpm : { 0.0, -1.0, std::nan ("") })
    {
        std::vector<MidiNote> kept { note (60, 0.13f, 0.30f) };
        MidiPostProcessor::quantize (kept, bpm, 0.25, 1.0f);
        EXPECT_FLOAT_EQ (kept[0].startTime, 0.13f);
    }
}

TEST (MidiPostProcessor, ConfidenceGate)
{
    TranscriptionResult r;
    r.notes = { note (61, 0.13f, 0.3f, 0.3f, 0.95f), note (66, 1.0f, 1.2f, 0.9f, 0.95f), note (60, 2.0f, 2.5f, 0.5f, 0.6f) };
    PostProcessConfig config;
    config.instrumentType = InstrumentType::Polyphonic;
    config.confidenceGate = true;
    config.minConfidence = 0.7f;
    config.keyCorrection = true;
    config.quantization = true;
    config.bpm = 120.0;
    config.quantizeGrid = 0.25;
    MidiPostProcessor::process (r, config);
    // The 0.6 note is gone; the mean (0.83) is not above 0.85, so velocities spread, but the
    // survivors are neither snapped to the key nor quantised.
    ASSERT_EQ (r.notes.size(), 2u);
    EXPECT_EQ (r.notes[0].note, 61);
    EXPECT_FLOAT_EQ (r.notes[0].startTime, 0.13f);
    EXPECT_FLOAT_EQ (r.notes[0].velocity, 0.15f);
    EXPECT_GE (r.detectedKey, 0);

    // Highly confident (mean above 0.85): velocity, key correction, quantisation and chords all skipped.
    TranscriptionResult sure;
    sure.notes = { note (61, 0.13f, 0.3f, 0.3f, 0.95f), note (66, 0.14f, 1.2f, 0.9f, 0.9f) };
    MidiPostProcessor::process (sure, config);
    EXPECT_FLOAT_EQ (sure.notes[0].velocity, 0.3f);
    EXPECT_FLOAT_EQ (sure.notes[1].startTime, 0.14f);
    EXPECT_GE (sure.detectedKey, 0);
}

TEST (MidiPostProcessor, MonophonicPasses)
{
    // E4 with a quieter, less sure B4 on top: the fifth goes; an equally loud one stays.
    struct Case { float highVelocity; size_t left; };
    for (const auto& c : { Case { 0.3f, 1 }, Case { 0.8f, 2 } })
    {
        std::vector<MidiNote> notes { note (64, 0.0f, 1.0f, 0.8f, 0.9f), note (71, 0.1f, 0.9f, c.highVelocity, 0.4f) };
        MidiPostProcessor::removeHarmonicArtifacts (notes, 0.55f);
        EXPECT_EQ (notes.size(), c.left);
    }

    // Overlaps: the more confident survives; equal confidence and length, the earlier.
    std::vector<MidiNote> overlap { note (60, 0.0f, 1.0f, 0.8f, 0.5f), note (62, 0.5f, 1.5f, 0.8f, 0.9f) };
    MidiPostProcessor::enforceMonophonic (overlap);
    ASSERT_EQ (overlap.size(), 1u);
    EXPECT_EQ (overlap[0].note, 62);
    std::vector<MidiNote> tie { note (60, 0.0f, 1.0f), note (62, 0.5f, 1.5f) };
    MidiPostProcessor::enforceMonophonic (tie);
    ASSERT_EQ (tie.size(), 1u);
    EXPECT_EQ (tie[0].note, 60);

    // Bends: two are left alone; a fast vibrato keeps its raw offsets, re-centred.
    std::vector<PitchBendEvent> two { { 0.0f, 1.0f }, { 0.01f, -1.0f } };
    MidiPostProcessor::smoothPitchBends (two, 3.0f, true);
    EXPECT_FLOAT_EQ (two[1].semitones, -1.0f);
    std::vector<PitchBendEvent> vibrato;
    for (int i = 0; i < 100; ++i)
        vibrato.push_back ({ i * 0.0101f, (i / 5) % 2 == 0 ? 0.5f : -0.5f });
    auto smoothed = vibrato;
    MidiPostProcessor::smoothPitchBends (vibrato, 3.0f, true);
    MidiPostProcessor::smoothPitchBends (smoothed, 3.0f, false);
    EXPECT_NEAR (vibrato[9].semitones - vibrato[4].semitones, -1.0f, 1e-5f);
    EXPECT_NEAR (smoothed[9].semitones - smoothed[4].semitones, -0.2f, 1e-5f);
}

TEST (MidiPostProcessor, ChordGroupingAndHitsUntouched)
{
    std::vector<MidiNote> notes { note (60, 0.0f, 1.0f), note (64, 0.02f, 1.0f), note (67, 0.04f, 1.0f) };
    MidiPostProcessor::groupChords (notes, 0.03f);
    EXPECT_FLOAT_EQ (notes[1].startTime, 0.0f);
    EXPECT_FLOAT_EQ (notes[2].startTime, 0.04f);

    TranscriptionResult r;
    r.percussionHits = { { 0.3f, 0, 36, 0.9f, 0.2f } };
    PostProcessConfig config;
    config.confidenceGate = true;
    MidiPostProcessor::process (r, config);
    ASSERT_EQ (r.percussionHits.size(), 1u);
    EXPECT_EQ (r.detectedKey, -1);
}

TEST (MidiPostProcessor, NoisyAndGhostNotes)
{
    std::vector<MidiNote> notes { note (60, 0, 0.01f), note (62, 0, 1, 0.01f), note (64, 0, 1, 0.9f) };
    MidiPostProcessor::removeNoisyNotes (notes, 0.02f, 0.05f);
    ASSERT_EQ (notes.size(), 1u);
    std::vector<MidiNote> ghosts { note (60, 0, 1, 0.05f), note (62, 0, 1, 0.9f), note (64, 0, 1, 0.9f) };
    MidiPostProcessor::removeGhostNotes (ghosts, 0.15f);
    EXPECT_EQ (ghosts.size(), 2u);
}
} // namespace kavrodaw::transcription
