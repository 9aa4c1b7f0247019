#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::voice
{
/** The voice assistant as the engine sees it (stand-in until the assistant exists):
    the microphone feed before the outputs are cleared, the spoken answer mixed in
    last, and device start and stop. The stand-in is never enabled, so it takes no
    microphone audio and speaks nothing.
*/
class VoiceAssistant
{
public:
    virtual ~VoiceAssistant() = default;

    /** Audio thread: nothing while the assistant is disabled. */
    virtual void feedMicSamples (const float* const* inputs, int numInputs, int numSamples) noexcept;

    /** Audio thread: adds the answer that is playing; nothing plays here. */
    virtual void mixResponseAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    virtual void prepareToPlay (double sampleRate, int blockSize);
    virtual void releaseResources();

    bool isEnabled() const noexcept { return false; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = 0.0;
};
} // namespace kavrodaw::voice
