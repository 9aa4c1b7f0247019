#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::voice
{
/** What the audio engine asks of the voice assistant: the microphone's block
    before the outputs are cleared, the spoken answer mixed in last (after the
    master volume and the preview players), and the device's start and stop.

    The engine calls prepareToPlay and releaseResources while no block of its own
    runs through the port, and the two audio calls on the audio thread, where they
    must not lock, allocate or do I/O.
*/
class VoiceAudioPort
{
public:
    virtual ~VoiceAudioPort() = default;

    /** Audio thread: the device's input channels for this block (some may be null). */
    virtual void feedMicSamples (const float* const* inputs, int numInputs, int numSamples) noexcept = 0;

    /** Audio thread: adds what the assistant is playing to the first numSamples of every channel. */
    virtual void mixResponseAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept = 0;

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
    virtual void releaseResources() = 0;
};
} // namespace kavrodaw::voice
