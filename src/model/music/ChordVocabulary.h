#pragma once

#include "model/music/KeyResult.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavrodaw::music
{
/** Chord qualities, stored as their number 0 to 15. */
enum class ChordQuality : int
{
    major = 0,
    minor = 1,
    diminished = 2,
    augmented = 3,
    sus2 = 4,
    sus4 = 5,
    dominant7 = 6,
    major7 = 7,
    minor7 = 8,
    diminished7 = 9,
    minorMajor7 = 10,
    augmented7 = 11,
    add9 = 12,
    add11 = 13,
    dominant9 = 14,
    minor9 = 15
};

/** The eight voicing presets, stored as their number. */
enum class VoicingPreset : int
{
    close = 0,
    drop2 = 1,
    drop3 = 2,
    octaveBass = 3,
    power = 4,
    wide = 5,
    danceStack = 6,
    thin = 7
};

/** A user-made voicing: semitone offsets above the chord root at its octave
    (may be negative), kept sorted ascending without duplicates, and a name
    (empty while unsaved). */
struct CustomVoicing
{
    std::vector<int> offsets;
    juce::String name;

    bool operator== (const CustomVoicing&) const = default;
};

/** One diatonic chord of a key: degree 1 to 7, root pitch class, quality. */
struct ScaleChord
{
    int degree = 1;
    int root = 0;
    ChordQuality quality = ChordQuality::major;

    bool operator== (const ScaleChord&) const = default;
};

/** x modulo 12 in 0 to 11. */
[[nodiscard]] int pitchClass (int x) noexcept;

/** Sharp and flat note names of a pitch class (taken modulo 12). */
[[nodiscard]] const char* noteNameSharp (int pitchClass) noexcept;
[[nodiscard]] const char* noteNameFlat (int pitchClass) noexcept;

/** The quality's intervals above the root, ascending; never empty (major for unknown values). */
[[nodiscard]] std::vector<int> getChordIntervals (ChordQuality quality);

/** root + 12 × octave + each interval, the lowest min(inversion, count − 1) raised an
    octave, sorted ascending. No clamping to the MIDI range. */
[[nodiscard]] std::vector<int> getChordMidiNotes (int root, ChordQuality quality, int inversion, int octave);

/** Always seven chords in degree order for the key's scale (chromatic roots with the
    major qualities for a scale outside 1 to 8). */
[[nodiscard]] std::vector<ScaleChord> getChordsInScale (int root, music::NoteScale scale);

/** The semitones of a scale above its root, used for highlighting and snapping;
    major gives the major scale, pentatonic the minor pentatonic, the modes, blues
    and the two minors their own sets, every other value the natural minor. */
[[nodiscard]] std::vector<int> getScaleSemitones (music::NoteScale scale);

/** The chord with the preset applied: sorted, unique, each note in 0 to 127. */
[[nodiscard]] std::vector<int> getVoicedChordMidiNotes (int rootPc, ChordQuality quality, VoicingPreset preset,
                                                        int inversion, int octave);

/** The notes of a custom voicing at the root's octave: sorted, unique, clamped. */
[[nodiscard]] std::vector<int> getCustomVoicingMidiNotes (int rootPc, int octave, const std::vector<int>& offsets);

/** A preset's notes as offsets from pc(rootPc) + 12 × octave, sorted and unique. */
[[nodiscard]] std::vector<int> presetToVoicingOffsets (int rootPc, ChordQuality quality, VoicingPreset preset,
                                                       int inversion, int octave);

/** The chord that a set of pitches spells, tried on the bass first, then on every other
    pitch class in ascending order; nothing for fewer than two pitch classes or no match. */
[[nodiscard]] std::optional<std::pair<int, ChordQuality>> identifyChordFromPitches (const std::vector<int>& pitches);

/** Root name plus quality suffix ("F#m7"); "?" follows the root for an unknown quality. */
[[nodiscard]] std::string chordSymbol (int root, ChordQuality quality, bool useFlats);

/** The roman numeral of a degree 1 to 7 with the quality's case and suffix ("vii°7");
    "?" for any other degree. */
[[nodiscard]] juce::String romanNumeral (int degree, ChordQuality quality);
} // namespace kavrodaw::music
