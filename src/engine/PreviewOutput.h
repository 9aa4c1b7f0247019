#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw
{
/** A player outside the project's mix whose audio the engine adds after the master
    volume: prepared when the device starts, asked for each block, released when the
    device stops. processBlock runs on the audio thread inside the block's read scope
    of the engine's epoch reclaimer, and must neither lock, allocate nor wait.
*/
class PreviewOutput
{
public:
    virtual ~PreviewOutput() = default;

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
    virtual void processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept = 0;
    virtual void releaseResources() = 0;
};
} // namespace kavrodaw
