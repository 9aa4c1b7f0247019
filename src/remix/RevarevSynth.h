#pragma once

#include "app/UserFileWriter.h"

#include "model/MidiClipData.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::remix
{
/** The four sounds of the preview synthesiser; any other value renders silence. */
enum class SynthPreset : int
{
    Piano = 0,
    Pad = 1,
    SubBass = 2,
    Pluck = 3
};

/** A sound that every note on every channel plays. */
class SimpleSound final : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

/** The shared part of the preview voices: a few harmonics, an envelope per sample, a
    release that fades the voice until it frees itself. */
class PreviewVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override { return sound != nullptr; }
    void startNote (int midiNote, float velocity, juce::SynthesiserSound*, int) override;
    void stopNote (float, bool) override { releasing = true; }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;

protected:
    virtual float initialEnvelope() const noexcept = 0;
    /** One sample's step of the envelope. */
    virtual void stepEnvelope() noexcept = 0;
    virtual float threshold() const noexcept { return 0.001f; }
    /** The waveform at θ, from sin θ and cos θ (the harmonics follow from them). */
    virtual double waveform (double sinTheta, double cosTheta) const noexcept = 0;
    virtual float outputGain() const noexcept = 0;

    double frequency = 0.0;
    double phase = 0.0;
    float level = 0.0f;
    float envelope = 0.0f;
    bool releasing = false;
};

class SimpleVoice final : public PreviewVoice
{
protected:
    float initialEnvelope() const noexcept override { return 1.0f; }
    void stepEnvelope() noexcept override;
    double waveform (double s, double c) const noexcept override;
    float outputGain() const noexcept override { return 0.3f; }
};

class BrightPadVoice final : public PreviewVoice
{
protected:
    float initialEnvelope() const noexcept override { return 0.0f; }
    void stepEnvelope() noexcept override;
    double waveform (double s, double c) const noexcept override;
    float outputGain() const noexcept override { return 0.22f; }
};

class SubBassVoice final : public PreviewVoice
{
protected:
    float initialEnvelope() const noexcept override { return 0.0f; }
    void stepEnvelope() noexcept override;
    double waveform (double s, double c) const noexcept override;
    float outputGain() const noexcept override { return 0.35f; }
};

class PluckVoice final : public PreviewVoice
{
protected:
    float initialEnvelope() const noexcept override { return 1.0f; }
    void stepEnvelope() noexcept override;
    float threshold() const noexcept override { return 0.0005f; }
    double waveform (double s, double c) const noexcept override;
    float outputGain() const noexcept override { return 0.28f * level; }
};

/** Renders a MIDI clip offline with one of the preview sounds, for the remix panel's
    previews and its WAV files. Stateless; any thread. */
class RevarevSynth
{
public:
    RevarevSynth() = delete;

    /** The clip at the tempo, plus half a second for the releases. Empty (no channels, no
        samples) for a tempo or rate that is not a positive number, no notes, or a render
        longer than maxSeconds; silent for an unknown preset. */
    static juce::AudioBuffer<float> renderToBuffer (const model::MidiClipData& clip, double bpm, double sampleRate,
                                                    int numChannels, SynthPreset preset);

    /** Renders in stereo and writes a 16-bit WAV through a temporary file into one of the
        grant's files (UserFileWriter), which then counts it as written; false, with the file
        untouched, when there is nothing to write, the grant does not hold it or the write fails. */
    static bool renderToWav (const model::MidiClipData& clip, double bpm, double sampleRate, UserFileWriter::Grant& grant,
                             const juce::File& file, SynthPreset preset);

    /** Renders longer than this are refused (a clip with a note at beat 10^9). */
    static constexpr double maxSeconds = 30.0 * 60.0;
    static constexpr int maxChannels = 8;
};
} // namespace kavrodaw::remix
