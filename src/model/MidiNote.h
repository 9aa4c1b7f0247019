#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kavrodaw::model
{
/** One MIDI note: positions in beats from the start of its clip or pattern.

    The records order by position alone (operator<). Reading an element brings
    every number into its range: note 0 to 127, velocity 0 to 1, channel 1 to 16,
    finite positions and a length not below 0.
*/
struct MidiNote
{
    int noteNumber = 60;
    float velocity = 0.8f;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
    int channel = 1;

    [[nodiscard]] double getEndBeat() const noexcept { return startBeat + lengthBeats; }

    bool operator< (const MidiNote& other) const noexcept { return startBeat < other.startBeat; }
    bool operator== (const MidiNote&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static MidiNote fromValueTree (const juce::ValueTree& tree);
};

/** One controller event; value normalised 0 to 1 (MIDI value / 127). */
struct MidiCC
{
    double beat = 0.0;
    int controller = 0;
    float value = 0.0f;
    int channel = 1;

    bool operator< (const MidiCC& other) const noexcept { return beat < other.beat; }
    bool operator== (const MidiCC&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static MidiCC fromValueTree (const juce::ValueTree& tree);
};

/** One pitch-bend event; value -1 (full down) to +1 (full up). */
struct MidiPitchBend
{
    double beat = 0.0;
    float value = 0.0f;

    bool operator< (const MidiPitchBend& other) const noexcept { return beat < other.beat; }
    bool operator== (const MidiPitchBend&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static MidiPitchBend fromValueTree (const juce::ValueTree& tree);
};
} // namespace kavrodaw::model
