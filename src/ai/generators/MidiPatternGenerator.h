#pragma once

#include "model/MidiNote.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Key and scale names, and the rule-based pattern
    generator behind generate_midi_pattern. */
namespace kavrodaw::ai
{
/** 60 plus the pitch class of a bare key name ("C", "F#", "Bb", "DB", ...:
    trimmed, letter case ignored); 60 for empty text or any other name
    ("Cb", "E#", "A minor"). */
int rootFromKeyName (const juce::String& keyName);

/** Semitones above the root: "major" and "pentatonic" (trimmed, letter case
    ignored) by name, every other name the natural minor. */
std::vector<int> semitonesForScale (const juce::String& scaleName);

/** What the pattern generator reads; texts already trimmed and lower-cased. */
struct MidiPatternSettings
{
    juce::String style { "drum" };
    int bars = 4;
    /** The meter's numerator where the pattern starts: beats in each of its bars. */
    int beatsPerBar = 4;
    float density = 1.0f;
    int rootNote = 60;
    juce::String scale { "minor" };
    juce::String patternRole;
    juce::String chordVoicing { "triad" };
    juce::String chordInversion { "root" };
    int chordSpread = 0;
    juce::String chordRhythm { "whole" };
    juce::String articulation { "sustain" };
    double strumBeats = 0.0;
    double quantizeDivision = 0.25;
    double humanizeBeats = 0.0;
    float velocityMin = 0.55f;
    float velocityMax = 0.95f;
    int octaveLow = -1;
    int octaveHigh = 1;
    /** Below 0: none given (the drum branch then lets its own generator seed itself). */
    int seed = -1;
    /** Empty: the whole kit. */
    juce::String drumVoice;
};

enum class PatternBranch
{
    drums,
    bass,
    chords,
    genreLead,
    melodicLine
};

/** Which kind of pattern the settings ask for: drums for the drum style, the
    drum role, or a genre style without a pitched role; then bass, chords, the
    lead of an electronic or metal style, and a melodic line for the rest. */
PatternBranch choosePatternBranch (const MidiPatternSettings& settings);

/** Appends one clip's notes, in the order they are made (not sorted), drawing
    every random value from the given generator in a fixed order, so that the
    same settings and the same seeded generator give the same notes. The patterns
    are made in bars of 4 beats; in another meter each bar holds what fits of its
    4-beat bar (the notes that start within it, none running past its end), and a
    longer bar repeats that bar's beats from its fifth on. The drum branch uses its
    own generator instead (see the seed). */
void generateMidiPatternNotes (const MidiPatternSettings& settings, juce::Random& random, std::vector<model::MidiNote>& notes);
} // namespace kavrodaw::ai
