#pragma once

#include "stems/records/StemRecords.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kavrodaw::stems
{
/** STFT parameters of a spectral model. The window is always Hann; its name is kept only. */
struct StftParams
{
    int nFft = 4096;
    int hopLength = 1024;
    juce::String window = "hann";
    /** 0: complex pairs per channel; 1: real and imaginary planes, centred transform. */
    int layout = 0;
};

/** One separation model: identity, audio format, chunking, tensors and stems. */
struct ModelConfig
{
    juce::String modelId;
    juce::String version;
    juce::String displayName;
    juce::String family;
    juce::File modelFile;
    SeparationQuality quality = SeparationQuality::Standard;
    int schemaVersion = 1;
    juce::String minEngineVersion;
    juce::String fileHash;
    int onnxOpset = 17;
    int sampleRate = 44100;
    int numChannels = 2;
    int numStems = 6;
    double chunkDuration = 7.8;
    double overlapRatio = 0.25;
    juce::String inputName = "input";
    juce::String outputName = "output";
    std::vector<std::int64_t> inputShape;
    std::vector<std::int64_t> outputShape;
    std::array<StemType, 6> stemOrder { StemType::Drums, StemType::Bass, StemType::Other,
                                        StemType::Vocals, StemType::Guitar, StemType::Piano };
    bool requiresStft = false;
    StftParams stft;
    juce::String description;
    /** Size of the model file in bytes; 0 without a file. */
    std::int64_t sizeBytes = 0;
};

/** The number of elements of a shape: the product of its dimensions, 0 without any. */
inline std::int64_t elementCount (const std::vector<std::int64_t>& dims) noexcept
{
    if (dims.empty())
        return 0;
    std::int64_t n = 1;
    for (auto d : dims)
        n *= d;
    return n;
}
} // namespace kavrodaw::stems
