#pragma once

#include "model/TempoMapSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw
{
/** The metronome click: a 30 ms decaying sine added to the output while the
    metronome is on and the transport plays. The first beat of each bar is
    accented (1200 Hz at 0.7; other beats 800 Hz at 0.5).

    Audio thread only, except setSampleRate and stop, which the device start and
    stop call while no block runs. Allocates nothing.
*/
class MetronomeGenerator final
{
public:
    MetronomeGenerator() = default;

    /** Stores the rate and cancels a pending click (device start). */
    void setSampleRate (double newSampleRate) noexcept;

    /** Cancels the running click (device stop). */
    void stop() noexcept;

    /** Adds the click samples of one block (or one pass of a loop within a block) to
        every channel of the buffer. The beats run from startBeat up to, not including,
        endBeat: a beat on the end clicks with what plays next. A block in which the
        playhead wrapped or stood still (end ≤ start) starts no click. A beats-per-bar
        value below 1 is treated as 4.
    */
    void processBlock (juce::AudioBuffer<float>& buffer, double startBeat, double endBeat, int beatsPerBar, bool enabled) noexcept;

    /** As above, with the bars the tempo map counts: a beat is accented when it starts
        a bar of the meter in force there (model::TempoMapSnapshot::barAt), so that every
        meter change moves the accents with it.
    */
    void processBlock (juce::AudioBuffer<float>& buffer, double startBeat, double endBeat,
                       const model::TempoMapSnapshot& meters, bool enabled) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getFrequency() const noexcept { return frequency; }
    float getAmplitude() const noexcept { return amplitude; }
    int getRemainingSamples() const noexcept { return remaining; }

private:
    /** Adds the block; the accent comes from meters when given, else from beatsPerBar. */
    void render (juce::AudioBuffer<float>& buffer, double startBeat, double endBeat,
                 const model::TempoMapSnapshot* meters, int beatsPerBar, bool enabled) noexcept;

    double sampleRate = 0.0;
    double frequency = 800.0;
    float amplitude = 0.4f;
    double elapsed = 0.0;
    int remaining = 0;
    int startOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeGenerator)
};
} // namespace kavrodaw
