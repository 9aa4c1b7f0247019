#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Stand-ins for players owned by subsystems that are not built yet. Each honours
// the calls the engine makes: prepared when the device starts, asked to add its
// audio after the master volume, released when the device stops. None of them
// plays anything yet.

namespace kavrodaw::revarev
{
/** The remix panel's lane player (stand-in: never plays). */
class VeriZudozPlayer
{
public:
    virtual ~VeriZudozPlayer() = default;
    virtual void prepareToPlay (double sampleRate, int blockSize) { preparedRate = sampleRate; preparedBlockSize = blockSize; }
    virtual void processBlock (juce::AudioBuffer<float>&, int) noexcept {}
    virtual void releaseResources() { preparedRate = 0.0; }

    double preparedRate = 0.0;
    int preparedBlockSize = 0;
};
} // namespace kavrodaw::revarev
