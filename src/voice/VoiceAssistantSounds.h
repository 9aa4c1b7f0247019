#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace kavrodaw::voice
{
/** One synthesised sound: a single channel and the rate it was rendered for. */
struct SoundBuffer
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 48000.0;
};

/** The assistant's own sounds, rendered for the device's rate whenever the device
    starts: the acknowledge tone (two notes), the confirmation tone (three notes)
    and the 1.2 s thinking loop (six notes). Each render makes new buffers, so a
    sound already handed on never changes. Not thread-safe: its owner guards it.
*/
class VoiceAssistantSounds final
{
public:
    VoiceAssistantSounds() = default;

    /** Renders all three for the rate; nothing for a rate of 0 or less. */
    void prepare (double sampleRate);

    void generateAcknowledgeTone (double sampleRate);
    void generateConfirmationTone (double sampleRate);
    void generateThinkingLoop (double sampleRate);

    std::shared_ptr<const SoundBuffer> acknowledgeTone;
    std::shared_ptr<const SoundBuffer> confirmationTone;
    std::shared_ptr<const SoundBuffer> thinkingLoop;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceAssistantSounds)
};
} // namespace kavrodaw::voice
