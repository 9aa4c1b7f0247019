#pragma once

#include "engine/files/BeatInfo.h"
#include "model/MidiClipData.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::remix
{
/** Turns a melodic lane into a monophonic MIDI line: one pitch per 50 ms frame by
    autocorrelation, runs of one note number as notes, boundaries on the eighth-beat grid.
    Stateless; any thread. */
class MelodicTranscriber
{
public:
    MelodicTranscriber() = delete;

    /** Notes in time order, velocity 0.63, channel 1. An empty clip for an empty buffer, a
        rate outside 8 kHz to 384 kHz, or nothing pitched. Without a tempo, seconds. */
    static model::MidiClipData transcribe (const juce::AudioBuffer<float>& audio, double sampleRate, const BeatInfo& beat);

    /** The fundamental of one frame between 50 Hz and 2 kHz, or 0 when it has none. */
    static double estimatePitch (const float* samples, int count, double sampleRate);

    static double quantizeToBeat (double timeSeconds, double bpm, double phaseSeconds, double gridBeats) noexcept;
};
} // namespace kavrodaw::remix
