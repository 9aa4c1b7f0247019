#include "remix/BassEngine.h"
#include "remix/ChordEngine.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::music;
using namespace kavrodaw::remix;
using kavrodaw::music::NoteScale;
using Q = ChordQuality;

namespace
{
    RevarevChord chord (int root, Q quality, double start = 0.0, double length = 4.0)
    {
        RevarevChord c;
        c.root = root;
        c.quality = quality;
        c.startBeat = start;
        c.durationBeats = length;
        return c;
    }

    std::vector<int> noteNumbers (const model::MidiClipData& clip)
    {
        std::vector<int> numbers;
        for (const auto& n : clip.notes)
            numbers.push_back (n.noteNumber);
        return numbers;
    }

    std::vector<double> starts (const model::MidiClipData& clip)
    {
        std::vector<double> s;
        for (const auto& n : clip.notes)
            s.push_back (n.startBeat);
        return s;
    }

    std::vector<std::pair<int, Q>> rootsAndQualities (const std::vector<RevarevChord>& chords)
    {
        std::vector<std::pair<int, Q>> out;
        for (const auto& c : chords)
            out.emplace_back (c.root, c.quality);
        return out;
    }
} // namespace

TEST (ChordEngine, BorrowedChordsComeFromTheParallelModeOutsideTheKey)
{
    const auto names = [] (int root, NoteScale scale)
    {
        std::vector<std::tuple<int, int, Q>> out;
        for (const auto& c : getBorrowedChords (root, scale))
            out.emplace_back (c.degree, c.root, c.quality);
        return out;
    };
    EXPECT_EQ (names (0, NoteScale::major), (std::vector<std::tuple<int, int, Q>> { { 3, 3, Q::major }, { 6, 8, Q::major }, { 7, 10, Q::major } }));
    EXPECT_EQ (names (9, NoteScale::minor), (std::vector<std::tuple<int, int, Q>> { { 3, 1, Q::minor }, { 6, 6, Q::minor }, { 7, 8, Q::diminished } }));
    EXPECT_EQ (names (0, NoteScale::pentatonic), (std::vector<std::tuple<int, int, Q>> { { 4, 5, Q::major }, { 7, 11, Q::diminished } }));
    EXPECT_TRUE (getBorrowedChords (0, NoteScale::chromatic).empty());
    EXPECT_EQ (names (-12, NoteScale::major), names (0, NoteScale::major)); // a root out of range is wrapped
}

TEST (ChordEngine, JazzPresetInCMajorIsVoiceLed)
{
    const auto p = ChordEngine::getPreset (5, 0, NoteScale::major, 4, 4.0);
    ASSERT_EQ (p.size(), 4u);
    EXPECT_EQ (rootsAndQualities (p), (std::vector<std::pair<int, Q>> { { 2, Q::minor }, { 7, Q::major }, { 0, Q::major }, { 0, Q::major } }));
    const int inversions[] { 0, 0, 2, 2 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p[i].inversion, inversions[i]) << i;
        EXPECT_EQ (p[i].startBeat, 4.0 * (double) i);
        EXPECT_EQ (p[i].durationBeats, 4.0);
        EXPECT_EQ (p[i].octave, 4);
    }
    // Canon over 4 chords plays its first four degrees; a four-degree preset over 8 repeats.
    EXPECT_EQ (rootsAndQualities (ChordEngine::getPreset (7, 0, NoteScale::major, 4, 4.0)),
               (std::vector<std::pair<int, Q>> { { 0, Q::major }, { 7, Q::major }, { 9, Q::minor }, { 4, Q::minor } }));
    const auto pop = ChordEngine::getPreset (0, 0, NoteScale::major, 8, 2.0);
    ASSERT_EQ (pop.size(), 8u);
    EXPECT_EQ (pop[4].root, pop[0].root);
    EXPECT_EQ (pop[7].startBeat, 14.0);
    EXPECT_TRUE (ChordEngine::getPreset (0, 0, NoteScale::major, 0, 4.0).empty());
    EXPECT_TRUE (ChordEngine::getPreset (0, 0, NoteScale::major, -5, 4.0).empty());
    EXPECT_EQ (ChordEngine::getPreset (8, 0, NoteScale::major, 4, 4.0).size(), 4u); // random
    EXPECT_EQ (ChordEngine::getPreset (-1, 0, NoteScale::major, 3, 4.0).size(), 3u);
}

TEST (ChordEngine, PresetNamesAndFamilies)
{
    EXPECT_EQ (ChordEngine::getPresetCount(), 8);
    EXPECT_STREQ (ChordEngine::getPresetName (0), "Pop (I-V-vi-IV)");
    EXPECT_STREQ (ChordEngine::getPresetName (7), "Canon (I-V-vi-iii-IV-I-IV-V)");
    EXPECT_STREQ (ChordEngine::getPresetName (8), "Unknown");
    EXPECT_STREQ (ChordEngine::getPresetName (-1), "Unknown");
    EXPECT_EQ (ChordEngine::getPresetIndicesForFamily (ProgressionFamily::Minor), (std::vector<int> { 2, 3, 6 }));
    EXPECT_EQ (ChordEngine::getPresetIndicesForFamily (ProgressionFamily::Pop), (std::vector<int> { 0, 1, 7 }));
    EXPECT_EQ (ChordEngine::getPresetIndicesForFamily ((ProgressionFamily) 42).size(), 8u);
}

TEST (ChordEngine, RandomProgressionsFollowOnePatternOfTheKey)
{
    KeyResult aMinor;
    aMinor.root = 9;
    aMinor.scale = NoteScale::minor;
    std::mt19937 random (1234);
    EXPECT_TRUE (ChordEngine::generateProgression (aMinor, 0, 4.0, random).empty());

    const auto scale = getChordsInScale (9, NoteScale::minor);
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto p = ChordEngine::generateProgression (aMinor, 6, 2.0, random);
        ASSERT_EQ (p.size(), 6u);
        EXPECT_EQ (p[4].root, p[0].root);
        EXPECT_EQ (p[5].root, p[1].root);
        EXPECT_EQ (p[5].startBeat, 10.0);
        for (const auto& c : p)
            EXPECT_TRUE (std::any_of (scale.begin(), scale.end(), [&] (const ScaleChord& s) { return s.root == c.root && s.quality == c.quality; }));
    }
    // The same seed draws the same pattern.
    std::mt19937 a (99), b (99);
    EXPECT_EQ (ChordEngine::generateProgression (aMinor, 4, 4.0, a), ChordEngine::generateProgression (aMinor, 4, 4.0, b));
    EXPECT_EQ (ChordEngine::generateIdeas (aMinor, 4, 3, 4.0).size(), 3u);
}

TEST (ChordEngine, VoiceLeadingPicksTheNearestInversion)
{
    std::vector<RevarevChord> p { chord (9, Q::minor), chord (0, Q::major, 4.0) };
    ChordEngine::applyVoiceLeading (p);
    EXPECT_EQ (p[0].inversion, 0);
    EXPECT_EQ (p[1].inversion, 2);

    std::vector<RevarevChord> one { chord (0, Q::major) };
    one[0].inversion = 1;
    ChordEngine::applyVoiceLeading (one);
    EXPECT_EQ (one[0].inversion, 1);

    const auto inversions = ChordEngine::getInversions (chord (0, Q::dominant9));
    ASSERT_EQ (inversions.size(), 5u);
    EXPECT_EQ (inversions[4].inversion, 4);
}

TEST (ChordEngine, AlternativesOfG7AndGInCMajor)
{
    auto g7 = chord (7, Q::dominant7, 8.0, 2.0);
    g7.inversion = 1;
    const auto alternatives = ChordEngine::getAlternatives (g7, 0, NoteScale::major);
    const std::vector<std::pair<int, Q>> expected {
        { 0, Q::major }, { 2, Q::minor }, { 4, Q::minor }, { 5, Q::major }, { 7, Q::major }, { 9, Q::minor }, { 11, Q::diminished },
        { 3, Q::major }, { 8, Q::major }, { 10, Q::major },
        { 7, Q::sus2 }, { 7, Q::sus4 }, { 7, Q::dominant7 }, { 7, Q::major7 }, { 7, Q::minor7 },
    };
    EXPECT_EQ (rootsAndQualities (alternatives), expected);
    for (size_t i = 0; i < alternatives.size(); ++i)
    {
        EXPECT_EQ (alternatives[i].inversion, i < 10 ? 0 : 1) << i;
        EXPECT_EQ (alternatives[i].startBeat, 8.0);
        EXPECT_EQ (alternatives[i].durationBeats, 2.0);
    }

    const auto forG = ChordEngine::getAlternatives (chord (7, Q::major), 0, NoteScale::major);
    EXPECT_EQ (forG.size(), 14u);
    EXPECT_EQ (std::count_if (forG.begin(), forG.begin() + 6, [] (const RevarevChord& c) { return c.root == 7; }), 0);

    EXPECT_TRUE (ChordEngine::isChordInDiatonicOrBorrowed (chord (7, Q::major), 0, NoteScale::major));
    EXPECT_TRUE (ChordEngine::isChordInDiatonicOrBorrowed (chord (10, Q::major), 0, NoteScale::major));
    EXPECT_FALSE (ChordEngine::isChordInDiatonicOrBorrowed (chord (7, Q::dominant7), 0, NoteScale::major));
}

TEST (ChordEngine, ClipNotesWithEachSpread)
{
    const std::vector<RevarevChord> c { chord (0, Q::major, 4.0, 4.0) };
    const auto clip = ChordEngine::toMidiClipData (c);
    EXPECT_EQ (noteNumbers (clip), (std::vector<int> { 48, 52, 55 }));
    for (const auto& n : clip.notes)
    {
        EXPECT_EQ (n.startBeat, 4.0);
        EXPECT_DOUBLE_EQ (n.lengthBeats, 3.8);
        EXPECT_FLOAT_EQ (n.velocity, 0.63f);
        EXPECT_EQ (n.channel, 1);
    }
    struct Case { VoicingSpread spread; std::vector<int> notes; };
    const Case cases[] {
        { VoicingSpread::Close, { 48, 52, 55 } },
        { VoicingSpread::Doubled, { 48, 52, 55, 67 } },
        { VoicingSpread::Open, { 36, 52, 55, 67 } },
        { VoicingSpread::Wide, { 24, 40, 55, 67, 79 } },
        { (VoicingSpread) 9, { 48, 52, 55 } },
    };
    for (const auto& k : cases)
        EXPECT_EQ (noteNumbers (ChordEngine::toMidiClipData (c, k.spread)), k.notes) << (int) k.spread;

    EXPECT_TRUE (ChordEngine::toMidiClipData ({}).notes.empty());
    EXPECT_EQ (getChordMidiNotes (0, Q::dominant9, 4, 4), (std::vector<int> { 60, 62, 64, 67, 70 }));

    // A chord placed past the top of the keyboard writes no note number out of range.
    auto high = chord (11, Q::major);
    high.octave = 12;
    for (const auto& n : ChordEngine::toMidiClipData ({ high }, VoicingSpread::Wide).notes)
        EXPECT_LE (n.noteNumber, 127);
}

TEST (BassEngine, PatternsOnOneChord)
{
    struct Case
    {
        BassPattern pattern;
        RevarevChord chord;
        std::vector<int> notes;
        std::vector<double> starts;
    };
    const Case cases[] {
        { BassPattern::Root, chord (0, Q::major), { 24 }, { 0.0 } },
        { BassPattern::Walking, chord (0, Q::major), { 24, 28, 31, 31 }, { 0, 1, 2, 3 } },
        { BassPattern::Walking, chord (9, Q::minor), { 33, 36, 40, 40 }, { 0, 1, 2, 3 } },
        { BassPattern::Walking, chord (0, Q::major, 0.0, 1.5), { 24 }, { 0.0 } },
        { BassPattern::Octave, chord (11, Q::major), { 35, 47 }, { 0, 2 } },
        { BassPattern::Arpeggio, chord (0, Q::dominant9), { 24, 28, 31, 34 }, { 0, 1, 2, 3 } },
        { BassPattern::Arpeggio, chord (0, Q::major, 0.0, 3.0), { 24, 28, 31 }, { 0, 1, 2 } },
        { BassPattern::Syncopated, chord (0, Q::major, 0.0, 2.0), { 24, 24 }, { 0, 1.5 } },
        { BassPattern::Syncopated, chord (0, Q::major, 0.0, 3.0), { 24, 24, 31 }, { 0, 1.5, 2.5 } },
        { BassPattern::Syncopated, chord (0, Q::major, 0.0, 8.0), { 24, 24, 31, 24 }, { 0, 1.5, 2.5, 3.5 } },
        { BassPattern::OffBeat, chord (0, Q::major), { 24, 24, 24, 24 }, { 0.5, 1.5, 2.5, 3.5 } },
        { BassPattern::OffBeat, chord (0, Q::major, 0.0, 0.5), {}, {} },
        { (BassPattern) 17, chord (-1, Q::major), { 35 }, { 0.0 } },
    };
    for (const auto& k : cases)
    {
        const auto clip = BassEngine::generateBassline ({ k.chord }, {}, k.pattern, 4.0);
        EXPECT_EQ (noteNumbers (clip), k.notes) << (int) k.pattern;
        EXPECT_EQ (starts (clip), k.starts) << (int) k.pattern;
    }

    const auto root = BassEngine::generateBassline ({ chord (0, Q::major) }, {}, BassPattern::Root, 4.0);
    EXPECT_DOUBLE_EQ (root.notes[0].lengthBeats, 3.6);
    EXPECT_FLOAT_EQ (root.notes[0].velocity, 0.71f);

    const auto walk = BassEngine::generateBassline ({ chord (0, Q::major) }, {}, BassPattern::Walking, 4.0);
    EXPECT_FLOAT_EQ (walk.notes[0].velocity, 0.75f);
    EXPECT_FLOAT_EQ (walk.notes[3].velocity, 0.67f);
    EXPECT_DOUBLE_EQ (walk.notes[1].lengthBeats, 0.9);

    const auto rolling = BassEngine::generateBassline ({ chord (0, Q::major) }, {}, BassPattern::Rolling, 4.0);
    ASSERT_EQ (rolling.notes.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (rolling.notes[i].velocity, i % 4 == 0 ? 0.78f : 0.52f);
    EXPECT_NEAR (rolling.notes[0].lengthBeats, 0.198, 1e-9);

    EXPECT_TRUE (BassEngine::generateBassline ({}, {}, BassPattern::Walking, 4.0).notes.empty());
    // A chord of absurd length stays bounded.
    EXPECT_LE (BassEngine::generateBassline ({ chord (0, Q::major, 0.0, 1.0e12) }, {}, BassPattern::Rolling, 4.0).notes.size(),
               (size_t) BassEngine::maxNotesPerChord);
}
