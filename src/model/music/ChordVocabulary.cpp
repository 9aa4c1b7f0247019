#include "model/music/ChordVocabulary.h"

#include <algorithm>
#include <array>

namespace kavrodaw::music
{
namespace
{
constexpr std::array<const char*, 12> sharpNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
constexpr std::array<const char*, 12> flatNames { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

void sortUniqueClamped (std::vector<int>& notes)
{
    for (auto& n : notes)
        n = juce::jlimit (0, 127, n);
    std::sort (notes.begin(), notes.end());
    notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
}

bool isKnownQuality (ChordQuality q) noexcept
{
    return (int) q >= 0 && (int) q <= 15;
}
} // namespace

int pitchClass (int x) noexcept
{
    const auto r = x % 12;
    return r < 0 ? r + 12 : r;
}

const char* noteNameSharp (int pc) noexcept { return sharpNames[(size_t) pitchClass (pc)]; }
const char* noteNameFlat (int pc) noexcept { return flatNames[(size_t) pitchClass (pc)]; }

std::vector<int> getChordIntervals (ChordQuality quality)
{
    switch (quality)
    {
        case ChordQuality::major:       return { 0, 4, 7 };
        case ChordQuality::minor:       return { 0, 3, 7 };
        case ChordQuality::diminished:  return { 0, 3, 6 };
        case ChordQuality::augmented:   return { 0, 4, 8 };
        case ChordQuality::sus2:        return { 0, 2, 7 };
        case ChordQuality::sus4:        return { 0, 5, 7 };
        case ChordQuality::dominant7:   return { 0, 4, 7, 10 };
        case ChordQuality::major7:      return { 0, 4, 7, 11 };
        case ChordQuality::minor7:      return { 0, 3, 7, 10 };
        case ChordQuality::diminished7: return { 0, 3, 6, 9 };
        case ChordQuality::minorMajor7: return { 0, 3, 7, 11 };
        case ChordQuality::augmented7:  return { 0, 4, 8, 10 };
        case ChordQuality::add9:        return { 0, 4, 7, 14 };
        case ChordQuality::add11:       return { 0, 4, 7, 17 };
        case ChordQuality::dominant9:   return { 0, 4, 7, 10, 14 };
        case ChordQuality::minor9:      return { 0, 3, 7, 10, 14 };
        default:                        return { 0, 4, 7 };
    }
}

std::vector<int> getChordMidiNotes (int root, ChordQuality quality, int inversion, int octave)
{
    const auto intervals = getChordIntervals (quality);
    std::vector<int> notes;
    notes.reserve (intervals.size());
    for (auto i : intervals)
        notes.push_back (root + 12 * octave + i);

    const auto raised = std::min (inversion, (int) notes.size() - 1);
    for (int i = 0; i < raised; ++i)
        notes[(size_t) i] += 12;

    std::sort (notes.begin(), notes.end());
    return notes;
}

std::vector<ScaleChord> getChordsInScale (int root, music::NoteScale scale)
{
    using Q = ChordQuality;
    static const std::array<int, 7> majorSteps { 0, 2, 4, 5, 7, 9, 11 };
    static const std::array<int, 7> minorSteps { 0, 2, 3, 5, 7, 8, 10 };
    static const std::array<int, 7> dorianSteps { 0, 2, 3, 5, 7, 9, 10 };
    static const std::array<int, 7> mixolydianSteps { 0, 2, 4, 5, 7, 9, 10 };
    static const std::array<int, 7> harmonicMinorSteps { 0, 2, 3, 5, 7, 8, 11 };
    static const std::array<int, 7> melodicMinorSteps { 0, 2, 3, 5, 7, 9, 11 };
    static const std::array<int, 7> chromaticSteps { 0, 1, 2, 3, 4, 5, 6 };

    static const std::array<Q, 7> majorQualities { Q::major, Q::minor, Q::minor, Q::major, Q::major, Q::minor, Q::diminished };
    static const std::array<Q, 7> minorQualities { Q::minor, Q::diminished, Q::major, Q::minor, Q::minor, Q::major, Q::major };
    static const std::array<Q, 7> dorianQualities { Q::minor, Q::minor, Q::major, Q::major, Q::minor, Q::diminished, Q::major };
    static const std::array<Q, 7> mixolydianQualities { Q::major, Q::minor, Q::diminished, Q::major, Q::minor, Q::minor, Q::major };
    static const std::array<Q, 7> harmonicMinorQualities { Q::minor, Q::diminished, Q::augmented, Q::minor, Q::major, Q::major, Q::diminished };
    static const std::array<Q, 7> melodicMinorQualities { Q::minor, Q::minor, Q::augmented, Q::major, Q::major, Q::diminished, Q::diminished };

    const std::array<int, 7>* steps = &chromaticSteps;
    const std::array<Q, 7>* qualities = &majorQualities;

    switch (scale)
    {
        case music::NoteScale::major:
        case music::NoteScale::pentatonic:
        case music::NoteScale::blues:         steps = &majorSteps; break;
        case music::NoteScale::minor:         steps = &minorSteps; qualities = &minorQualities; break;
        case music::NoteScale::dorian:        steps = &dorianSteps; qualities = &dorianQualities; break;
        case music::NoteScale::mixolydian:    steps = &mixolydianSteps; qualities = &mixolydianQualities; break;
        case music::NoteScale::harmonicMinor: steps = &harmonicMinorSteps; qualities = &harmonicMinorQualities; break;
        case music::NoteScale::melodicMinor:  steps = &melodicMinorSteps; qualities = &melodicMinorQualities; break;
        case music::NoteScale::chromatic:
        default: break;
    }

    std::vector<ScaleChord> chords;
    chords.reserve (7);
    for (size_t i = 0; i < 7; ++i)
        chords.push_back ({ (int) i + 1, (root + (*steps)[i]) % 12, (*qualities)[i] });
    return chords;
}

std::vector<int> getScaleSemitones (music::NoteScale scale)
{
    switch (scale)
    {
        case music::NoteScale::major:         return { 0, 2, 4, 5, 7, 9, 11 };
        case music::NoteScale::pentatonic:    return { 0, 3, 5, 7, 10 };
        case music::NoteScale::dorian:        return { 0, 2, 3, 5, 7, 9, 10 };
        case music::NoteScale::mixolydian:    return { 0, 2, 4, 5, 7, 9, 10 };
        case music::NoteScale::blues:         return { 0, 3, 5, 6, 7, 10 };
        case music::NoteScale::harmonicMinor: return { 0, 2, 3, 5, 7, 8, 11 };
        case music::NoteScale::melodicMinor:  return { 0, 2, 3, 5, 7, 9, 11 };
        case music::NoteScale::minor:
        case music::NoteScale::chromatic:
        default:                              return { 0, 2, 3, 5, 7, 8, 10 };
    }
}

std::vector<int> getVoicedChordMidiNotes (int rootPc, ChordQuality quality, VoicingPreset preset, int inversion, int octave)
{
    auto notes = getChordMidiNotes (rootPc, quality, inversion, octave);
    if (notes.empty())
        return notes;

    const auto n = (int) notes.size();
    const auto b0 = notes[0];
    const auto b1 = n >= 2 ? notes[1] : b0 + 4;

    switch (preset)
    {
        case VoicingPreset::close: break;
        case VoicingPreset::drop2:
            if (n > 1)
                notes[(size_t) (n - 2)] -= 12;
            break;
        case VoicingPreset::drop3:
            if (n > 3)
                notes[(size_t) (n - 3)] -= 12;
            else if (n > 1)
                notes[(size_t) (n - 2)] -= 12;
            break;
        case VoicingPreset::octaveBass: notes.push_back (b0 - 12); break;
        case VoicingPreset::power: notes = { b0, b0 + 7, b0 + 12 }; break;
        case VoicingPreset::wide:
            for (int i = 0; i < n; ++i)
                notes[(size_t) i] += 12 * (i - 1);
            break;
        case VoicingPreset::danceStack:
            notes.push_back (b0 - 12);
            notes.push_back (b0 + 12);
            notes.push_back (b1 + 12);
            notes.push_back (b0 + 24);
            break;
        case VoicingPreset::thin:
            if (n >= 4)
                notes.erase (std::remove (notes.begin(), notes.end(), b0 + 7), notes.end());
            break;
        default: break;
    }

    sortUniqueClamped (notes);
    return notes;
}

std::vector<int> getCustomVoicingMidiNotes (int rootPc, int octave, const std::vector<int>& offsets)
{
    const auto base = pitchClass (rootPc) + 12 * octave;
    std::vector<int> notes;
    notes.reserve (offsets.size());
    for (auto o : offsets)
        notes.push_back (base + o);
    sortUniqueClamped (notes);
    return notes;
}

std::vector<int> presetToVoicingOffsets (int rootPc, ChordQuality quality, VoicingPreset preset, int inversion, int octave)
{
    const auto base = pitchClass (rootPc) + 12 * octave;
    auto offsets = getVoicedChordMidiNotes (rootPc, quality, preset, inversion, octave);
    for (auto& o : offsets)
        o -= base;
    std::sort (offsets.begin(), offsets.end());
    offsets.erase (std::unique (offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::optional<std::pair<int, ChordQuality>> identifyChordFromPitches (const std::vector<int>& pitches)
{
    if (pitches.size() < 2)
        return std::nullopt;

    const auto bass = *std::min_element (pitches.begin(), pitches.end());
    std::array<bool, 12> present {};
    for (auto p : pitches)
        present[(size_t) pitchClass (p)] = true;

    std::vector<int> classes;
    for (int pc = 0; pc < 12; ++pc)
        if (present[(size_t) pc])
            classes.push_back (pc);

    if (classes.size() < 2)
        return std::nullopt;

    struct Template
    {
        std::vector<int> intervals;
        ChordQuality quality;
    };

    using Q = ChordQuality;
    static const std::vector<Template> templates {
        { { 3, 6, 9 }, Q::diminished7 },  { { 4, 8, 10 }, Q::augmented7 }, { { 4, 7, 10, 2 }, Q::dominant9 },
        { { 3, 7, 10, 2 }, Q::minor9 },   { { 3, 7, 11 }, Q::minorMajor7 }, { { 4, 7, 11 }, Q::major7 },
        { { 4, 7, 10 }, Q::dominant7 },   { { 3, 7, 10 }, Q::minor7 },      { { 3, 6 }, Q::diminished },
        { { 4, 8 }, Q::augmented },       { { 3, 7 }, Q::minor },           { { 4, 7 }, Q::major },
        { { 2, 7 }, Q::sus2 },            { { 5, 7 }, Q::sus4 },
    };

    std::vector<int> candidates { pitchClass (bass) };
    for (auto pc : classes)
        if (pc != pitchClass (bass))
            candidates.push_back (pc);

    for (auto r : candidates)
        for (const auto& t : templates)
            if (std::all_of (t.intervals.begin(), t.intervals.end(),
                             [&] (int i) { return present[(size_t) ((r + i) % 12)]; }))
                return std::make_pair (r, t.quality);

    return std::nullopt;
}

std::string chordSymbol (int root, ChordQuality quality, bool useFlats)
{
    static const std::array<const char*, 16> suffixes { "", "m", "dim", "aug", "sus2", "sus4", "7", "maj7",
                                                        "m7", "dim7", "mM7", "aug7", "add9", "add11", "9", "m9" };
    std::string name = useFlats ? noteNameFlat (root) : noteNameSharp (root);
    if (! isKnownQuality (quality))
        return name + "?";
    return name + suffixes[(size_t) quality];
}

juce::String romanNumeral (int degree, ChordQuality quality)
{
    static const std::array<const char*, 7> upper { "I", "II", "III", "IV", "V", "VI", "VII" };
    static const std::array<const char*, 7> lower { "i", "ii", "iii", "iv", "v", "vi", "vii" };

    if (degree < 1 || degree > 7)
        return "?";

    const auto q = (int) quality;
    const auto index = (size_t) (degree - 1);
    juce::String numeral;

    if (q == 1 || q == 8 || q == 10 || q == 15)
        numeral = lower[index];
    else if (q == 2 || q == 9)
        numeral = juce::String (lower[index]) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
    else if (q == 3 || q == 11)
        numeral = juce::String (upper[index]) + "+";
    else
        numeral = upper[index];

    if (q == 6 || q == 8 || q == 9 || q == 11)
        numeral << "7";
    else if (q == 7 || q == 10)
        numeral << "M7";
    else if (q == 14 || q == 15)
        numeral << "9";

    return numeral;
}
} // namespace kavrodaw::music

namespace kavrodaw::music
{
juce::String KeyResult::getKeyName() const
{
    juce::String name (noteNameFlat (root));
    switch (scale)
    {
        case music::NoteScale::major:         return name + " Major";
        case music::NoteScale::minor:         return name + " Minor";
        case music::NoteScale::dorian:        return name + " Dorian";
        case music::NoteScale::mixolydian:    return name + " Mixolydian";
        case music::NoteScale::harmonicMinor: return name + " Harm. Minor";
        case music::NoteScale::melodicMinor:  return name + " Mel. Minor";
        case music::NoteScale::chromatic:
        case music::NoteScale::pentatonic:
        case music::NoteScale::blues:
        default:                              return name;
    }
}
} // namespace kavrodaw::music
