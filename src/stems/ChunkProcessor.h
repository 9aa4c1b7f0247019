#pragma once

#include "stems/InferenceBufferPool.h"
#include "stems/SpectralProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace kavrodaw::stems
{
struct ChunkProcessResult
{
    bool success = false;
    juce::String error;
};

/** Cuts a source into overlapping chunks of the model's length, runs each through
    a backend (one, or one worker per backend) and overlap-adds the outputs into
    Hann-weighted stem sums plus the sums of the windows. Stateless.
*/
class ChunkProcessor final
{
public:
    using Buffers = std::vector<juce::AudioBuffer<float>>;
    using Progress = std::function<void (float)>;

    /** Chunk length L, overlap and hop H for a configuration. */
    struct Geometry
    {
        long long length = 0, overlap = 0, hop = 0;
        long long numChunks (long long numSamples) const { return hop > 0 ? (numSamples + hop - 1) / hop : 0; }
    };
    static Geometry geometryFor (const ModelConfig& config);

    static ChunkProcessResult processAllChunks (const juce::AudioBuffer<float>& input, Buffers& stems, Buffers& weights,
                                                const ModelConfig& config, std::vector<IInferenceBackend*> backends,
                                                InferenceBufferPool& pool, Progress progress, std::atomic<bool>& cancel);

    static void generateHannWindow (std::vector<float>& window, int length);

    static void fillInputTensor (float* tensor, long long elementCount, const juce::AudioBuffer<float>& input,
                                 int start, int chunkLength, int numChannels);

    static void overlapAddChunk (const float* output, Buffers& stems, Buffers& weights, const std::vector<float>& window,
                                 const ModelConfig& config, int start, int chunkLength, int count);

    static void fillSpectralInputTensor (const SpectralProcessor& spectral, const juce::AudioBuffer<float>& input, int start,
                                         int chunkLength, const ModelConfig& config, float* tensor, long long elementCount);

    static void unpackSpectralOutput (const SpectralProcessor& spectral, const float* output, const float* input,
                                      const ModelConfig& config, int chunkLength, float* stems);

private:
    struct Run;
    static ChunkProcessResult processSingleDevice (Run& run, IInferenceBackend& backend);
    static ChunkProcessResult processMultiDevice (Run& run, const std::vector<IInferenceBackend*>& backends);
};
} // namespace kavrodaw::stems
