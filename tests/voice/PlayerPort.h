#pragma once

#include "engine/voice/VoiceAudioPort.h"
#include "voice/VoiceResponsePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace kavrodaw::test
{
/** The engine's voice port over a response player, as the assistant wires it. */
class PlayerPort final : public voice::VoiceAudioPort
{
public:
    void feedMicSamples (const float* const* inputs, int numInputs, int numSamples) noexcept override
    {
        micBlocks.fetch_add (inputs != nullptr && numInputs > 0 && numSamples > 0 ? 1 : 0);
    }
    void mixResponseAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept override
    {
        player.processBlock (buffer, numSamples);
    }
    void prepareToPlay (double sampleRate, int blockSize) override
    {
        preparedRate = sampleRate;
        player.prepareToPlay (sampleRate, blockSize);
    }
    void releaseResources() override { player.releaseResources(); }

    /** A clip of one value, playing. */
    void playConstant (float value, int samples)
    {
        std::vector<std::int16_t> pcm ((size_t) samples, (std::int16_t) (value * 32768.0f));
        EXPECT_TRUE (player.loadRawPcm (pcm.data(), pcm.size() * 2, 48000, 1));
        player.play();
    }

    voice::VoiceResponsePlayer player;
    std::atomic<int> micBlocks { 0 };
    double preparedRate = 0.0;
};
} // namespace kavrodaw::test
