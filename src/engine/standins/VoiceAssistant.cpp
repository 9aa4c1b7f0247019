#include "engine/standins/VoiceAssistant.h"

#include "app/Logger.h"

namespace kavrodaw::voice
{
void VoiceAssistant::feedMicSamples (const float* const*, int, int) noexcept {}

void VoiceAssistant::mixResponseAudio (juce::AudioBuffer<float>&, int) noexcept {}

void VoiceAssistant::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    Logger::info ("VoiceAssistant: prepareToPlay rate=" + juce::String (newSampleRate) + " block=" + juce::String (blockSize));
}

void VoiceAssistant::releaseResources()
{
    sampleRate = 0.0;
}
} // namespace kavrodaw::voice
