#include "stems/ChunkProcessor.h"

#include "stems/ModelRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kavrodaw::stems
{
/** Everything one call shares between its chunks. */
struct ChunkProcessor::Run
{
    const juce::AudioBuffer<float>& input;
    Buffers& stems;
    Buffers& weights;
    const ModelConfig& config;
    InferenceBufferPool& pool;
    Progress progress;
    std::atomic<bool>& cancel;

    Geometry geometry;
    long long numChunks = 0;
    std::vector<float> window;
    long long inputCount = 0, outputCount = 0;

    // Spectral models only: the transform and the block of stem-major rows a chunk unpacks into.
    std::unique_ptr<SpectralProcessor> spectral;
    std::vector<float> rows;

    int numSamples() const { return input.getNumSamples(); }
    int chunkStart (long long i) const { return (int) (i * geometry.hop); }
    int chunkCount (long long i) const { return (int) std::min<long long> (numSamples() - i * geometry.hop, geometry.length); }

    void fill (long long i, float* tensor) const
    {
        if (spectral != nullptr)
            fillSpectralInputTensor (*spectral, input, chunkStart (i), (int) geometry.length, config, tensor, inputCount);
        else
            fillInputTensor (tensor, inputCount, input, chunkStart (i), (int) geometry.length, config.numChannels);
    }

    /** Adds chunk i's model output (and, for spectral models, its input) into the stems. */
    void add (long long i, const float* output, const float* chunkInput)
    {
        const float* block = output;
        if (spectral != nullptr)
        {
            std::fill (rows.begin(), rows.end(), 0.0f);
            unpackSpectralOutput (*spectral, output, chunkInput, config, (int) geometry.length, rows.data());
            block = rows.data();
        }
        overlapAddChunk (block, stems, weights, window, config, chunkStart (i), (int) geometry.length, chunkCount (i));
        if (progress)
            progress ((float) (i + 1) / (float) numChunks);
    }
};

ChunkProcessor::Geometry ChunkProcessor::geometryFor (const ModelConfig& config)
{
    Geometry g;
    g.length = ModelRegistry::chunkLength (config);
    g.overlap = (long long) (config.overlapRatio * (double) g.length);
    g.hop = g.length - g.overlap;
    return g;
}

void ChunkProcessor::generateHannWindow (std::vector<float>& window, int length)
{
    if (length < 1)
        return;
    if ((int) window.size() < length)
        window.resize ((size_t) length);
    for (int k = 0; k < length; ++k)
        window[(size_t) k] = length == 1 ? 0.0f
                                         : (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * k / (length - 1))));
}

void ChunkProcessor::fillInputTensor (float* tensor, long long elementCount, const juce::AudioBuffer<float>& input,
                                      int start, int chunkLength, int numChannels)
{
    std::fill (tensor, tensor + elementCount, 0.0f);
    const int count = std::max (0, std::min (input.getNumSamples() - start, chunkLength));
    for (int j = 0; j < numChannels && j < input.getNumChannels(); ++j)
    {
        const long long offset = (long long) j * chunkLength;
        const int n = (int) std::clamp<long long> (elementCount - offset, 0, count);
        if (n > 0)
            std::memcpy (tensor + offset, input.getReadPointer (j, start), (size_t) n * sizeof (float));
    }
}

void ChunkProcessor::overlapAddChunk (const float* output, Buffers& stems, Buffers& weights, const std::vector<float>& window,
                                      const ModelConfig& config, int start, int chunkLength, int count)
{
    for (int s = 0; s < config.numStems && s < (int) stems.size() && s < (int) weights.size(); ++s)
    {
        for (int j = 0; j < config.numChannels && j < stems[(size_t) s].getNumChannels(); ++j)
        {
            const float* src = output + ((long long) s * config.numChannels + j) * chunkLength;
            float* dst = stems[(size_t) s].getWritePointer (j, start);
            for (int k = 0; k < count; ++k)
                dst[k] += src[k] * window[(size_t) k];
        }
        float* w = weights[(size_t) s].getWritePointer (0, start);
        for (int k = 0; k < count; ++k)
            w[k] += window[(size_t) k];
    }
}

void ChunkProcessor::fillSpectralInputTensor (const SpectralProcessor& spectral, const juce::AudioBuffer<float>& input, int start,
                                              int chunkLength, const ModelConfig& config, float* tensor, long long elementCount)
{
    std::fill (tensor, tensor + elementCount, 0.0f);
    const int nFft = spectral.getNFft(), bins = spectral.getNumBins();
    const int count = std::max (0, std::min (input.getNumSamples() - start, chunkLength));
    const bool centred = config.stft.layout == 1;
    const int padded = centred ? chunkLength + nFft : chunkLength;
    const int offset = centred ? nFft / 2 : 0;
    const int frames = spectral.getNumFrames (padded);

    std::vector<float> signal ((size_t) padded, 0.0f);
    std::vector<float> spectrum ((size_t) (2LL * frames * bins), 0.0f);

    for (int j = 0; j < config.numChannels && j < input.getNumChannels(); ++j)
    {
        std::fill (signal.begin(), signal.end(), 0.0f);
        if (count > 0)
            std::memcpy (signal.data() + offset, input.getReadPointer (j, start), (size_t) count * sizeof (float));
        spectral.forward (signal.data(), padded, spectrum.data());

        if (! centred)
        {
            const long long block = (long long) j * 2 * bins * frames;
            for (int b = 0; b < bins; ++b)
                for (int f = 0; f < frames; ++f)
                {
                    const long long at = block + 2LL * ((long long) b * frames + f);
                    if (at + 1 < elementCount)
                    {
                        tensor[at] = spectrum[(size_t) (2LL * ((long long) f * bins + b))];
                        tensor[at + 1] = spectrum[(size_t) (2LL * ((long long) f * bins + b) + 1)];
                    }
                }
            continue;
        }

        const auto& shape = config.inputShape;
        const long long U = shape.size() >= 3 ? shape[2] : bins;
        const long long V = shape.size() >= 4 ? shape[3] : frames;
        const long long re = (2LL * j) * U * V, im = (2LL * j + 1) * U * V;
        for (long long b = 0; b < std::min<long long> (bins, U); ++b)
            for (long long f = 0; f < std::min<long long> (frames, V); ++f)
            {
                const long long at = b * V + f;
                if (im + at < elementCount)
                {
                    tensor[re + at] = spectrum[(size_t) (2 * (f * bins + b))];
                    tensor[im + at] = spectrum[(size_t) (2 * (f * bins + b) + 1)];
                }
            }
    }
}

void ChunkProcessor::unpackSpectralOutput (const SpectralProcessor& spectral, const float* output, const float* input,
                                           const ModelConfig& config, int chunkLength, float* stems)
{
    const int nFft = spectral.getNFft(), bins = spectral.getNumBins();
    const int ch = config.numChannels;

    if (config.stft.layout != 1)
    {
        const int frames = spectral.getNumFrames (chunkLength);
        const long long outCount = elementCount (config.outputShape);
        std::vector<float> spectrum ((size_t) (2LL * frames * bins), 0.0f);
        for (int s = 0; s < config.numStems; ++s)
            for (int j = 0; j < ch; ++j)
            {
                const long long block = ((long long) s * ch + j) * 2 * bins * frames;
                if (block + 2LL * bins * frames > outCount)
                    continue;
                for (int b = 0; b < bins; ++b)
                    for (int f = 0; f < frames; ++f)
                    {
                        const long long at = block + 2LL * ((long long) b * frames + f);
                        spectrum[(size_t) (2LL * ((long long) f * bins + b))] = output[at];
                        spectrum[(size_t) (2LL * ((long long) f * bins + b) + 1)] = output[at + 1];
                    }
                spectral.inverse (spectrum.data(), frames, stems + ((long long) s * ch + j) * chunkLength, chunkLength);
            }
        return;
    }

    const int padded = chunkLength + nFft;
    const int frames = spectral.getNumFrames (padded);
    const auto& shape = config.outputShape;
    const long long U = shape.size() >= 3 ? shape[2] : bins;
    const long long V = shape.size() >= 4 ? shape[3] : frames;
    const int copy = std::min (padded - nFft / 2, chunkLength);
    std::vector<float> spectrum ((size_t) (2LL * frames * bins), 0.0f);
    std::vector<float> signal ((size_t) padded, 0.0f);

    auto synthesise = [&] (const float* planes, const float* subtract, int j, float* row)
    {
        std::fill (spectrum.begin(), spectrum.end(), 0.0f);
        const long long re = (2LL * j) * U * V, im = (2LL * j + 1) * U * V;
        for (long long b = 0; b < std::min<long long> (bins, U); ++b)
            for (long long f = 0; f < std::min<long long> (frames, V); ++f)
            {
                const long long at = b * V + f;
                float r = planes[re + at], i = planes[im + at];
                if (subtract != nullptr)
                {
                    r = subtract[re + at] - r;
                    i = subtract[im + at] - i;
                }
                spectrum[(size_t) (2 * (f * bins + b))] = r;
                spectrum[(size_t) (2 * (f * bins + b) + 1)] = i;
            }
        // Frames the model's shape leaves out are unknown, not silent: they take no part in the overlap-add.
        spectral.inverse (spectrum.data(), (int) std::min<long long> (frames, V), signal.data(), padded);
        std::memcpy (row, signal.data() + nFft / 2, (size_t) std::max (0, copy) * sizeof (float));
    };

    for (int j = 0; j < ch; ++j)
    {
        synthesise (output, nullptr, j, stems + (long long) j * chunkLength);
        if (config.numStems > 1 && input != nullptr)
            // The second stem is the mixture less the first: input minus output, value by value.
            synthesise (output, input, j, stems + ((long long) ch + j) * chunkLength);
    }
}

ChunkProcessResult ChunkProcessor::processAllChunks (const juce::AudioBuffer<float>& input, Buffers& stems, Buffers& weights,
                                                     const ModelConfig& config, std::vector<IInferenceBackend*> backends,
                                                     InferenceBufferPool& pool, Progress progress, std::atomic<bool>& cancel)
{
    if (backends.empty())
        return { false, "No backends provided" };
    for (auto* b : backends)
        if (b == nullptr)
            return { false, "No backends provided" };

    const auto geometry = geometryFor (config);
    if (geometry.length <= 0 || geometry.hop <= 0)
        return { false, "Invalid chunk/overlap configuration" };
    if (config.numStems < 1)
        return { true, {} }; // nothing to produce

    // Buffers and tensors must hold the chunk geometry before any copy runs.
    if (const auto why = ModelRegistry::checkGeometry (config); why.isNotEmpty())
        return { false, "Model does not fit its chunk geometry: " + why };
    if (input.getNumChannels() < config.numChannels || (int) stems.size() < config.numStems || (int) weights.size() < config.numStems)
        return { false, "Buffers do not match the model's channels and stems" };
    for (int s = 0; s < config.numStems; ++s)
        if (stems[(size_t) s].getNumSamples() < input.getNumSamples() || stems[(size_t) s].getNumChannels() < config.numChannels
            || weights[(size_t) s].getNumSamples() < input.getNumSamples() || weights[(size_t) s].getNumChannels() < 1)
            return { false, "Buffers do not match the model's channels and stems" };

    Run run { input, stems, weights, config, pool, std::move (progress), cancel };
    run.geometry = geometry;
    run.numChunks = geometry.numChunks (input.getNumSamples());
    generateHannWindow (run.window, (int) geometry.length);
    run.inputCount = elementCount (config.inputShape);
    run.outputCount = elementCount (config.outputShape);
    if (config.requiresStft)
    {
        run.spectral = std::make_unique<SpectralProcessor> (config.stft);
        run.rows.assign ((size_t) ((long long) config.numStems * config.numChannels * geometry.length), 0.0f);
    }

    return backends.size() == 1 ? processSingleDevice (run, *backends.front()) : processMultiDevice (run, backends);
}

ChunkProcessResult ChunkProcessor::processSingleDevice (Run& run, IInferenceBackend& backend)
{
    auto in = run.pool.acquire (run.inputCount);
    auto out = run.pool.acquire (run.outputCount);
    auto giveBack = [&] { run.pool.release (in); run.pool.release (out); };
    if (in.data == nullptr || out.data == nullptr)
    {
        giveBack();
        return { false, "Buffer pool exhausted" };
    }

    InferenceIO io;
    io.inputs.push_back ({ run.config.inputName.toStdString(), { run.config.inputShape }, in.data, run.inputCount * 4 });
    io.outputs.push_back ({ run.config.outputName.toStdString(), { run.config.outputShape }, out.data, run.outputCount * 4 });

    for (long long i = 0; i < run.numChunks; ++i)
    {
        if (run.cancel.load())
        {
            giveBack();
            return { false, "Cancelled" };
        }
        run.fill (i, in.data);
        std::fill (out.data, out.data + run.outputCount, 0.0f);
        if (! backend.runInference (io))
        {
            giveBack();
            return { false, "Inference failed on chunk " + juce::String (i) + ": " + backend.getLastError() };
        }
        run.add (i, out.data, in.data);
    }
    giveBack();
    return { true, {} };
}

ChunkProcessResult ChunkProcessor::processMultiDevice (Run& run, const std::vector<IInferenceBackend*>& backends)
{
    const long long B = (long long) backends.size();
    std::vector<std::unique_ptr<InferenceWorker>> workers;
    for (auto* b : backends)
        workers.push_back (std::make_unique<InferenceWorker> (*b, run.pool, run.config));

    // Workers stop and give their buffers back before this returns, whatever the outcome.
    auto staging = run.pool.acquire (run.inputCount);
    if (staging.data == nullptr)
        return { false, run.spectral != nullptr ? "Buffer pool exhausted for multi-device spectral input staging"
                                                : "Buffer pool exhausted for multi-device input staging" };

    for (long long k = 0; k < std::min (run.numChunks, B); ++k)
    {
        run.fill (k, staging.data);
        workers[(size_t) k]->submitChunk ((int) k, staging.data, run.inputCount);
    }

    for (long long i = 0; i < run.numChunks; ++i)
    {
        if (run.cancel.load())
        {
            run.pool.release (staging);
            return { false, "Cancelled" };
        }
        auto& worker = *workers[(size_t) (i % B)];
        int index = -1;
        float* output = nullptr;
        if (! worker.waitForResult (index, output) || output == nullptr || index < 0)
        {
            run.pool.release (staging);
            const auto why = backends[(size_t) (i % B)]->getLastError();
            return { false, "Inference failed on chunk " + juce::String (i) + " (device " + juce::String (i % B) + ")"
                                + (why.isNotEmpty() ? ": " + why : juce::String()) };
        }
        // The worker's input buffer still holds this chunk's input until the next submit:
        // a spectral model's complementary stem is derived from it, as on one device.
        run.add (index, output, worker.getInputBuffer());

        if (const long long next = i + B; next < run.numChunks)
        {
            run.fill (next, staging.data);
            worker.submitChunk ((int) next, staging.data, run.inputCount);
        }
    }
    run.pool.release (staging);
    return { true, {} };
}
} // namespace kavrodaw::stems
