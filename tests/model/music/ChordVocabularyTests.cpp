#include "model/music/ChordVocabulary.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::music;

TEST (ChordVocabulary, VoicingPresetsFollowTheirRules)
{
    using V = VoicingPreset;
    using Q = ChordQuality;
    const struct
    {
        const char* label;
        Q quality;
        V preset;
        int inversion;
        std::vector<int> expected;
    } cases[] {
        { "C close", Q::major, V::close, 0, { 60, 64, 67 } },
        { "C drop 2", Q::major, V::drop2, 0, { 52, 60, 67 } },
        { "C drop 3 acts as drop 2 on a triad", Q::major, V::drop3, 0, { 52, 60, 67 } },
        { "C octave bass", Q::major, V::octaveBass, 0, { 48, 60, 64, 67 } },
        { "C power", Q::major, V::power, 0, { 60, 67, 72 } },
        { "C wide", Q::major, V::wide, 0, { 48, 64, 79 } },
        { "C dance stack", Q::major, V::danceStack, 0, { 48, 60, 64, 67, 72, 76, 84 } },
        { "C thin leaves a triad alone", Q::major, V::thin, 0, { 60, 64, 67 } },
        { "C7 drop 2", Q::dominant7, V::drop2, 0, { 55, 60, 64, 70 } },
        { "C7 drop 3", Q::dominant7, V::drop3, 0, { 52, 60, 67, 70 } },
        { "C7 thin drops the fifth", Q::dominant7, V::thin, 0, { 60, 64, 70 } },
        { "C7 first inversion thin finds no fifth above E", Q::dominant7, V::thin, 1, { 64, 67, 70, 72 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (getVoicedChordMidiNotes (0, c.quality, c.preset, c.inversion, 5), c.expected);
    }
}

TEST (ChordVocabulary, NotesBeyondTheMidiRangeAreClampedAndMerged)
{
    EXPECT_EQ (getVoicedChordMidiNotes (7, ChordQuality::major, VoicingPreset::close, 0, 10), std::vector<int> ({ 127 }));
    // B dominant ninth at octave 9: the two top notes clamp to 127 and merge.
    EXPECT_EQ (presetToVoicingOffsets (11, ChordQuality::dominant9, VoicingPreset::close, 0, 9), std::vector<int> ({ 0, 4, 7, 8 }));
    EXPECT_EQ (getCustomVoicingMidiNotes (0, 5, { 7, -12, 0, 7 }), std::vector<int> ({ 48, 60, 67 }));
}

TEST (ChordVocabulary, IdentificationTriesTheBassFirstThenAscendingRoots)
{
    using Q = ChordQuality;
    const struct
    {
        const char* label;
        std::vector<int> pitches;
        std::optional<std::pair<int, Q>> expected;
    } cases[] {
        { "single pitch", { 60 }, std::nullopt },
        { "one pitch class in octaves", { 48, 60, 72 }, std::nullopt },
        { "E G C is C major", { 64, 67, 72 }, std::make_pair (0, Q::major) },
        { "C D G with C lowest is Csus2", { 60, 62, 67 }, std::make_pair (0, Q::sus2) },
        { "C D G with G lowest is Gsus4", { 55, 60, 62 }, std::make_pair (7, Q::sus4) },
        { "C E G D reads as C", { 60, 64, 67, 74 }, std::make_pair (0, Q::major) },
        { "C E G Bb D is C9", { 60, 64, 67, 70, 74 }, std::make_pair (0, Q::dominant9) },
        { "C Eb Gb A on Eb is Eb dim7", { 63, 66, 69, 72 }, std::make_pair (3, Q::diminished7) },
        { "unmatched", { 60, 61 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (identifyChordFromPitches (c.pitches), c.expected);
    }
}

TEST (ChordVocabulary, SymbolsAndRomanNumerals)
{
    EXPECT_EQ (chordSymbol (-3, ChordQuality::minor, false), "Am");
    EXPECT_EQ (chordSymbol (1, ChordQuality::major, true), "Db");
    EXPECT_EQ (chordSymbol (6, ChordQuality::minor7, false), "F#m7");
    EXPECT_EQ (chordSymbol (0, (ChordQuality) 16, false), "C?");

    const struct
    {
        int degree;
        int quality;
        const char* expected;
    } numerals[] { { 7, 9, "vii\xc2\xb0" "7" }, { 7, 2, "vii\xc2\xb0" }, { 5, 6, "V7" }, { 3, 11, "III+7" },
                   { 1, 7, "IM7" }, { 2, 8, "ii7" }, { 0, 1, "?" }, { 8, 0, "?" } };
    for (const auto& n : numerals)
    {
        SCOPED_TRACE (n.expected);
        EXPECT_EQ (romanNumeral (n.degree, (ChordQuality) n.quality), juce::String (juce::CharPointer_UTF8 (n.expected)));
    }
}

TEST (ChordVocabulary, ChordsInScaleAlwaysGiveSevenDegrees)
{
    const auto cMajor = getChordsInScale (0, kavrodaw::music::NoteScale::major);
    ASSERT_EQ (cMajor.size(), 7u);
    EXPECT_EQ (cMajor[6], (ScaleChord { 7, 11, ChordQuality::diminished }));

    const auto aMinor = getChordsInScale (9, kavrodaw::music::NoteScale::minor);
    EXPECT_EQ (aMinor[1], (ScaleChord { 2, 11, ChordQuality::diminished }));
    EXPECT_EQ (aMinor[2], (ScaleChord { 3, 0, ChordQuality::major }));

    const auto chromatic = getChordsInScale (0, kavrodaw::music::NoteScale::chromatic);
    EXPECT_EQ (chromatic.size(), 7u);
    EXPECT_EQ (chromatic[1], (ScaleChord { 2, 1, ChordQuality::minor }));

    EXPECT_EQ (getChordsInScale (0, kavrodaw::music::NoteScale::harmonicMinor)[2].quality, ChordQuality::augmented);
}

TEST (ChordVocabulary, EachScaleHighlightsItsOwnPitchSet)
{
    const struct
    {
        kavrodaw::music::NoteScale scale;
        std::vector<int> expected;
    } cases[] {
        { kavrodaw::music::NoteScale::major, { 0, 2, 4, 5, 7, 9, 11 } },
        { kavrodaw::music::NoteScale::minor, { 0, 2, 3, 5, 7, 8, 10 } },
        { kavrodaw::music::NoteScale::dorian, { 0, 2, 3, 5, 7, 9, 10 } },
        { kavrodaw::music::NoteScale::mixolydian, { 0, 2, 4, 5, 7, 9, 10 } },
        { kavrodaw::music::NoteScale::pentatonic, { 0, 3, 5, 7, 10 } },
        { kavrodaw::music::NoteScale::blues, { 0, 3, 5, 6, 7, 10 } },
        { kavrodaw::music::NoteScale::harmonicMinor, { 0, 2, 3, 5, 7, 8, 11 } },
        { kavrodaw::music::NoteScale::melodicMinor, { 0, 2, 3, 5, 7, 9, 11 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.scale);
        EXPECT_EQ (getScaleSemitones (c.scale), c.expected);
    }
}
