#pragma once

#include "model/MidiClipData.h"
#include "model/music/ChordVocabulary.h"
#include "model/music/KeyResult.h"

#include <random>
#include <vector>

namespace kavrodaw::remix
{
/** One chord of a progression: root pitch class, quality, how many of the lowest tones
    are raised an octave, the octave of its base note (root + 12 × octave) and its place
    in beats. */
struct RevarevChord
{
    int root = 0;
    music::ChordQuality quality = music::ChordQuality::major;
    int inversion = 0;
    int octave = 4;
    double startBeat = 0.0;
    double durationBeats = 4.0;

    bool operator== (const RevarevChord&) const = default;
};

/** The style filter over the presets. */
enum class ProgressionFamily : int
{
    All = 0,
    Pop = 1,
    EdmTrance = 2,
    Minor = 3,
    Jazz = 4,
    Trap = 5,
    Rock = 6
};

/** How the chords of a clip are spread over the keyboard. */
enum class VoicingSpread : int
{
    Close = 0,
    Doubled = 1,
    Open = 2,
    Wide = 3
};

/** The chords of the key's parallel mode whose roots lie outside the key, in degree order. */
[[nodiscard]] std::vector<music::ScaleChord> getBorrowedChords (int root, music::NoteScale scale);

/** Progressions from common patterns or named presets, voice leading, alternatives for
    one chord and the notes of a progression. Pure functions; any thread. */
class ChordEngine
{
public:
    ChordEngine() = delete;

    /** numChords indices into the key's seven chords, from one pattern drawn at random
        (minor patterns for minor, Dorian and the two minors). The first form draws from a
        generator of its own, seeded from the system's random device. */
    static std::vector<int> getCommonProgressionPattern (int root, music::NoteScale scale, int numChords);
    static std::vector<int> getCommonProgressionPattern (int root, music::NoteScale scale, int numChords, std::mt19937& random);

    /** numChords chords of a random common pattern in the key, voice-led. */
    static std::vector<RevarevChord> generateProgression (const music::KeyResult& key, int numChords, double beatsPerChord);
    static std::vector<RevarevChord> generateProgression (const music::KeyResult& key, int numChords, double beatsPerChord,
                                                          std::mt19937& random);

    static std::vector<std::vector<RevarevChord>> generateIdeas (const music::KeyResult& key, int numChords, int numIdeas,
                                                                 double beatsPerChord);

    static int getPresetCount() noexcept;
    /** "Unknown" outside 0 to 7. */
    static const char* getPresetName (int index) noexcept;
    static std::vector<int> getPresetIndicesForFamily (ProgressionFamily family);

    /** The preset's degrees in the key, repeated over numChords chords and voice-led; an
        index outside 0 to 7 gives a random progression. */
    static std::vector<RevarevChord> getPreset (int presetIndex, int root, music::NoteScale scale, int numChords,
                                                double beatsPerChord);

    /** Gives each chord after the first the inversion nearest to the chord before it. */
    static void applyVoiceLeading (std::vector<RevarevChord>& progression);

    static std::vector<RevarevChord> getInversions (const RevarevChord& chord);

    /** The key's other diatonic chords, its borrowed chords, then suspended and seventh
        chords on the chord's own root. */
    static std::vector<RevarevChord> getAlternatives (const RevarevChord& chord, int root, music::NoteScale scale);

    static bool isChordInDiatonicOrBorrowed (const RevarevChord& chord, int root, music::NoteScale scale);

    /** Every chord's notes at its own beats, 95 % of its length, velocity 0.63, channel 1.
        Notes outside 0 to 127 (a chord placed very high or low) are left out. */
    static model::MidiClipData toMidiClipData (const std::vector<RevarevChord>& progression);
    static model::MidiClipData toMidiClipData (const std::vector<RevarevChord>& progression, VoicingSpread spread);

    /** A chord's notes with the spread applied (lowest first before the spread). */
    static std::vector<int> spreadNotes (std::vector<int> notes, VoicingSpread spread);

    /** Chord counts the generators accept; larger requests are cut to this. */
    static constexpr int maxChords = 1024;
};
} // namespace kavrodaw::remix
