#include "remix/ChordEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kavrodaw::remix
{
namespace
{
    struct ProgressionPreset
    {
        const char* name;
        std::vector<int> degrees;
        bool minor;
    };

    const std::vector<ProgressionPreset> kPresets {
        { "Pop (I-V-vi-IV)", { 0, 4, 5, 3 }, false },
        { "Emotional (vi-IV-I-V)", { 5, 3, 0, 4 }, false },
        { "EDM/Trance (i-VI-III-VII)", { 0, 5, 2, 6 }, true },
        { "Dark Minor (i-iv-v-i)", { 0, 3, 4, 0 }, true },
        { "Rock (I-IV-vi-V)", { 0, 3, 5, 4 }, false },
        { "Jazz (ii-V-I-I)", { 1, 4, 0, 0 }, false },
        { "Trap/808 (i-i-iv-iv)", { 0, 0, 3, 3 }, true },
        { "Canon (I-V-vi-iii-IV-I-IV-V)", { 0, 4, 5, 2, 3, 0, 3, 4 }, false },
    };

    bool usesMinorPatterns (music::NoteScale scale) noexcept
    {
        switch (scale)
        {
            case music::NoteScale::minor:
            case music::NoteScale::dorian:
            case music::NoteScale::harmonicMinor:
            case music::NoteScale::melodicMinor: return true;
            default: return false;
        }
    }

    /** The key's pitch classes above its root, as the borrowed chords see them. */
    std::vector<int> pitchClassSet (music::NoteScale scale)
    {
        switch (scale)
        {
            case music::NoteScale::major: return { 0, 2, 4, 5, 7, 9, 11 };
            case music::NoteScale::minor: return { 0, 2, 3, 5, 7, 8, 10 };
            case music::NoteScale::dorian: return { 0, 2, 3, 5, 7, 9, 10 };
            case music::NoteScale::mixolydian: return { 0, 2, 4, 5, 7, 9, 10 };
            case music::NoteScale::pentatonic: return { 0, 2, 4, 7, 9 };
            case music::NoteScale::blues: return { 0, 3, 5, 6, 7, 10 };
            case music::NoteScale::harmonicMinor: return { 0, 2, 3, 5, 7, 8, 11 };
            case music::NoteScale::melodicMinor: return { 0, 2, 3, 5, 7, 9, 11 };
            case music::NoteScale::chromatic:
            default: return { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
        }
    }

    int chordCount (int numChords) noexcept { return std::clamp (numChords, 0, ChordEngine::maxChords); }

    double finiteBeats (double beats) noexcept { return std::isfinite (beats) ? beats : 0.0; }

    RevarevChord chordAt (const std::vector<music::ScaleChord>& scaleChords, int index, int position, double beatsPerChord)
    {
        const auto& source = scaleChords[(size_t) (index >= 0 && index < 7 ? index : 0)];
        RevarevChord chord;
        chord.root = source.root;
        chord.quality = source.quality;
        chord.inversion = 0;
        chord.octave = 4;
        chord.startBeat = position * beatsPerChord;
        chord.durationBeats = beatsPerChord;
        return chord;
    }

    void appendNotes (model::MidiClipData& clip, const std::vector<int>& notes, const RevarevChord& chord)
    {
        for (auto n : notes)
        {
            if (n < 0 || n > 127)
                continue;
            model::MidiNote note;
            note.noteNumber = n;
            note.velocity = 0.63f;
            note.startBeat = chord.startBeat;
            note.lengthBeats = chord.durationBeats * 0.95;
            note.channel = 1;
            clip.notes.push_back (note);
        }
    }
} // namespace

std::vector<music::ScaleChord> getBorrowedChords (int root, music::NoteScale scale)
{
    root = music::pitchClass (root);
    const auto parallel = music::getChordsInScale (root, scale == music::NoteScale::major ? music::NoteScale::minor
                                                                                   : music::NoteScale::major);
    std::array<bool, 12> inKey {};
    for (auto s : pitchClassSet (scale))
        inKey[(size_t) music::pitchClass (root + s)] = true;

    std::vector<music::ScaleChord> borrowed;
    for (const auto& c : parallel)
        if (! inKey[(size_t) music::pitchClass (c.root)])
            borrowed.push_back (c);
    return borrowed;
}

std::vector<int> ChordEngine::getCommonProgressionPattern (int root, music::NoteScale scale, int numChords)
{
    std::random_device device;
    std::mt19937 random (device());
    return getCommonProgressionPattern (root, scale, numChords, random);
}

std::vector<int> ChordEngine::getCommonProgressionPattern (int, music::NoteScale scale, int numChords, std::mt19937& random)
{
    static const std::vector<std::array<int, 4>> majorPatterns {
        { 0, 4, 5, 3 }, { 0, 3, 4, 3 }, { 1, 4, 0, 3 }, { 0, 5, 3, 4 },
        { 0, 3, 5, 4 }, { 0, 4, 1, 3 }, { 3, 0, 4, 5 }, { 0, 2, 3, 4 },
    };
    static const std::vector<std::array<int, 4>> minorPatterns {
        { 0, 5, 2, 4 }, { 0, 3, 5, 2 }, { 0, 4, 5, 3 }, { 0, 2, 5, 4 }, { 0, 3, 4, 5 }, { 5, 2, 0, 4 },
    };
    const auto& table = usesMinorPatterns (scale) ? minorPatterns : majorPatterns;
    std::uniform_int_distribution<size_t> pick (0, table.size() - 1);
    const auto& pattern = table[pick (random)];

    std::vector<int> indices;
    const int count = chordCount (numChords);
    indices.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
        indices.push_back (pattern[(size_t) (i % 4)]);
    return indices;
}

std::vector<RevarevChord> ChordEngine::generateProgression (const music::KeyResult& key, int numChords, double beatsPerChord)
{
    std::random_device device;
    std::mt19937 random (device());
    return generateProgression (key, numChords, beatsPerChord, random);
}

std::vector<RevarevChord> ChordEngine::generateProgression (const music::KeyResult& key, int numChords, double beatsPerChord,
                                                            std::mt19937& random)
{
    const auto scaleChords = music::getChordsInScale (music::pitchClass (key.root), key.scale);
    const auto indices = getCommonProgressionPattern (key.root, key.scale, numChords, random);
    beatsPerChord = finiteBeats (beatsPerChord);

    std::vector<RevarevChord> progression;
    progression.reserve (indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        progression.push_back (chordAt (scaleChords, indices[i], (int) i, beatsPerChord));
    applyVoiceLeading (progression);
    return progression;
}

std::vector<std::vector<RevarevChord>> ChordEngine::generateIdeas (const music::KeyResult& key, int numChords, int numIdeas,
                                                                   double beatsPerChord)
{
    std::vector<std::vector<RevarevChord>> ideas;
    std::random_device device;
    std::mt19937 random (device());
    for (int i = 0; i < std::clamp (numIdeas, 0, maxChords); ++i)
        ideas.push_back (generateProgression (key, numChords, beatsPerChord, random));
    return ideas;
}

int ChordEngine::getPresetCount() noexcept { return (int) kPresets.size(); }

const char* ChordEngine::getPresetName (int index) noexcept
{
    return (unsigned) index < kPresets.size() ? kPresets[(size_t) index].name : "Unknown";
}

std::vector<int> ChordEngine::getPresetIndicesForFamily (ProgressionFamily family)
{
    switch (family)
    {
        case ProgressionFamily::Pop: return { 0, 1, 7 };
        case ProgressionFamily::EdmTrance: return { 2 };
        case ProgressionFamily::Minor: return { 2, 3, 6 };
        case ProgressionFamily::Jazz: return { 5 };
        case ProgressionFamily::Trap: return { 6 };
        case ProgressionFamily::Rock: return { 4 };
        case ProgressionFamily::All:
        default: return { 0, 1, 2, 3, 4, 5, 6, 7 };
    }
}

std::vector<RevarevChord> ChordEngine::getPreset (int presetIndex, int root, music::NoteScale scale, int numChords,
                                                  double beatsPerChord)
{
    root = music::pitchClass (root);
    if ((unsigned) presetIndex >= kPresets.size())
    {
        music::KeyResult key;
        key.root = root;
        key.scale = scale;
        key.confidence = 1.0f;
        return generateProgression (key, numChords, beatsPerChord);
    }

    const auto scaleChords = music::getChordsInScale (root, scale);
    const auto& degrees = kPresets[(size_t) presetIndex].degrees;
    beatsPerChord = finiteBeats (beatsPerChord);

    std::vector<RevarevChord> progression;
    const int count = chordCount (numChords);
    progression.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
        progression.push_back (chordAt (scaleChords, std::clamp (degrees[(size_t) i % degrees.size()], 0, 6), i, beatsPerChord));
    applyVoiceLeading (progression);
    return progression;
}

void ChordEngine::applyVoiceLeading (std::vector<RevarevChord>& progression)
{
    for (size_t i = 1; i < progression.size(); ++i)
    {
        const auto& before = progression[i - 1];
        const auto previous = music::getChordMidiNotes (before.root, before.quality, before.inversion, before.octave);

        int bestCost = 9999, bestInversion = 0;
        for (const auto& candidate : getInversions (progression[i]))
        {
            const auto notes = music::getChordMidiNotes (candidate.root, candidate.quality, candidate.inversion, candidate.octave);
            int cost = 0;
            for (size_t j = 0; j < std::min (notes.size(), previous.size()); ++j)
                cost += std::abs (notes[j] - previous[j]);
            if (cost < bestCost)
            {
                bestCost = cost;
                bestInversion = candidate.inversion;
            }
        }
        progression[i].inversion = bestInversion;
    }
}

std::vector<RevarevChord> ChordEngine::getInversions (const RevarevChord& chord)
{
    std::vector<RevarevChord> inversions;
    const auto n = (int) music::getChordIntervals (chord.quality).size();
    for (int k = 0; k < n; ++k)
    {
        auto copy = chord;
        copy.inversion = k;
        inversions.push_back (copy);
    }
    return inversions;
}

std::vector<RevarevChord> ChordEngine::getAlternatives (const RevarevChord& chord, int root, music::NoteScale scale)
{
    root = music::pitchClass (root);
    std::vector<RevarevChord> alternatives;
    const auto fromScale = [&] (const music::ScaleChord& c)
    {
        auto alternative = chord;
        alternative.root = c.root;
        alternative.quality = c.quality;
        alternative.inversion = 0;
        alternatives.push_back (alternative);
    };

    for (const auto& c : music::getChordsInScale (root, scale))
        if (c.root != chord.root || c.quality != chord.quality)
            fromScale (c);
    for (const auto& c : getBorrowedChords (root, scale))
        fromScale (c);

    const auto onOwnRoot = [&] (music::ChordQuality quality)
    {
        auto alternative = chord;
        alternative.quality = quality;
        alternatives.push_back (alternative);
    };
    if (chord.quality != music::ChordQuality::sus2)
        onOwnRoot (music::ChordQuality::sus2);
    if (chord.quality != music::ChordQuality::sus4)
        onOwnRoot (music::ChordQuality::sus4);
    onOwnRoot (music::ChordQuality::dominant7);
    onOwnRoot (music::ChordQuality::major7);
    onOwnRoot (music::ChordQuality::minor7);
    return alternatives;
}

bool ChordEngine::isChordInDiatonicOrBorrowed (const RevarevChord& chord, int root, music::NoteScale scale)
{
    root = music::pitchClass (root);
    const auto matches = [&] (const music::ScaleChord& c) { return c.root == chord.root && c.quality == chord.quality; };
    const auto diatonic = music::getChordsInScale (root, scale);
    if (std::any_of (diatonic.begin(), diatonic.end(), matches))
        return true;
    const auto borrowed = getBorrowedChords (root, scale);
    return std::any_of (borrowed.begin(), borrowed.end(), matches);
}

std::vector<int> ChordEngine::spreadNotes (std::vector<int> notes, VoicingSpread spread)
{
    switch (spread)
    {
        case VoicingSpread::Doubled:
            if (! notes.empty())
                notes.push_back (notes.back() + 12);
            break;
        case VoicingSpread::Open:
            if (notes.size() >= 2)
            {
                const auto top = notes.back();
                notes.front() -= 12;
                notes.push_back (top + 12);
            }
            break;
        case VoicingSpread::Wide:
            if (notes.size() >= 3)
            {
                const auto top = notes.back();
                notes[0] -= 24;
                notes[1] -= 12;
                notes.push_back (top + 12);
                notes.push_back (top + 24);
            }
            break;
        case VoicingSpread::Close:
        default: break;
    }
    return notes;
}

model::MidiClipData ChordEngine::toMidiClipData (const std::vector<RevarevChord>& progression)
{
    return toMidiClipData (progression, VoicingSpread::Close);
}

model::MidiClipData ChordEngine::toMidiClipData (const std::vector<RevarevChord>& progression, VoicingSpread spread)
{
    model::MidiClipData clip;
    for (const auto& chord : progression)
        appendNotes (clip, spreadNotes (music::getChordMidiNotes (chord.root, chord.quality, chord.inversion, chord.octave), spread),
                     chord);
    return clip;
}
} // namespace kavrodaw::remix
