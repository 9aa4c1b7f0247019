#pragma once

#include "app/EpochReclaimer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace kavrodaw
{
class MidiDeviceManager;

/** Plays a hardware synthesiser for one track: the block's MIDI goes out to a MIDI
    output (through the device manager's output queue, never waiting on a port),
    and the instrument's audio comes back on one or two device inputs, delayed by a
    fixed latency so that it lines up with the mix.

    The configuration is published whole (the audio thread reads it inside its
    epoch read scope), so it can change while the device plays. prepare() sizes the
    delay line and runs on the message thread before the processor is published or
    while no block runs.
*/
class ExternalInstrumentProcessor final
{
public:
    static constexpr int maxInputChannels = 64;

    struct Config
    {
        juce::String outputDevice;
        int midiChannel = 1;
        int returnLeft = -1;
        int returnRight = -1;
        int latency = 0;
    };

    explicit ExternalInstrumentProcessor (MidiDeviceManager* manager);

    void setConfig (const Config& config);
    Config getConfig() const;

    /** The callback input index of each absolute device input channel (-1 when not
        delivered); the return channels are absolute channels mapped through it. */
    void setInputMap (const std::array<int, maxInputChannels>& absoluteToCallback) noexcept;

    void prepare (double sampleRate, int blockSize);

    /** Audio thread: sends the block's MIDI, then plays the delayed return into output. */
    void process (const juce::MidiBuffer& midi, const juce::AudioBuffer<float>* input, juce::AudioBuffer<float>& output,
                  int numSamples) noexcept;
    void processAudioReturn (const juce::AudioBuffer<float>* input, juce::AudioBuffer<float>& output, int numSamples) noexcept;
    void applyLatencyDelay (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Message thread: all notes off on every channel of the output. */
    void sendAllNotesOff();

    /** ms / 1000 x rate, rounded half away from zero; never negative. */
    static int msToSamples (float ms, double sampleRate) noexcept;

    double getSampleRate() const noexcept { return sampleRate.load(); }

private:
    int callbackIndexFor (int absoluteChannel, int numInputChannels) const noexcept;

    MidiDeviceManager* midiManager;
    PublishedPointer<Config> config;
    std::atomic<double> sampleRate { 44100.0 };
    juce::AudioBuffer<float> delayLine;
    int writePosition = 0;
    std::array<std::atomic<int>, maxInputChannels> inputMap;
    std::atomic<bool> identityMap { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalInstrumentProcessor)
};
} // namespace kavrodaw
