#pragma once

#include "engine/files/BeatInfo.h"
#include "model/MidiClipData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kavrodaw::remix
{
/** Turns a drum lane into General MIDI drums on channel 10: band-limited onset detectors
    for kick (36), snare (38) and hi-hat (42), each onset on the beat grid of the tempo.
    Stateless; any thread. */
class DrumTranscriber
{
public:
    DrumTranscriber() = delete;

    struct OnsetEvent
    {
        double time = 0.0;
        float strength = 0.0f;
    };

    /** The drum notes, sorted by start. An empty clip for an empty buffer, a rate outside
        8 kHz to 384 kHz, or nothing that rises. Without a tempo starts are in seconds. */
    static model::MidiClipData transcribe (const juce::AudioBuffer<float>& audio, double sampleRate, const BeatInfo& beat);

    /** Onsets of the energy between lowHz and highHz, in time order. */
    static std::vector<OnsetEvent> detectOnsets (const float* samples, int count, double sampleRate, double lowHz,
                                                 double highHz);

    static double quantizeToBeat (double timeSeconds, double bpm, double phaseSeconds, double gridBeats) noexcept;

    /** Snares on every subdivision from startBeat over lengthBeats, rising from 0.3 to 0.9. */
    static model::MidiClipData generateSnareRoll (double startBeat, double lengthBeats, double third, int subdivisionsPerBeat);

    /** Roll notes beyond this are not written. */
    static constexpr int maxRollNotes = 4096;
};
} // namespace kavrodaw::remix
