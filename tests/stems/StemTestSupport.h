#pragma once

#include "stems/ModelConfig.h"
#include "stems/SeparationJob.h"
#include "FakeBackend.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::stems::test
{
/** A waveform model of short chunks: L = chunkSeconds x rate, stems x channels rows out. */
inline ModelConfig waveformConfig (int stems = 6, int channels = 2, double chunkSeconds = 0.1, double overlap = 0.25,
                                   int rate = 44100)
{
    ModelConfig c;
    c.modelId = "test-wave";
    c.sampleRate = rate;
    c.numChannels = channels;
    c.numStems = stems;
    c.chunkDuration = chunkSeconds;
    c.overlapRatio = overlap;
    const auto L = (std::int64_t) (chunkSeconds * rate);
    c.inputShape = { 1, channels, L };
    c.outputShape = { 1, stems, channels, L };
    return c;
}

/** A two-stem layout-1 spectral model: nFft, hop, and V frames of U bins. */
inline ModelConfig spectralConfig (int nFft = 1024, int hop = 256, std::int64_t U = 512, std::int64_t V = 32)
{
    ModelConfig c;
    c.modelId = "test-mdx";
    c.numChannels = 2;
    c.numStems = 2;
    c.requiresStft = true;
    c.stft = { nFft, hop, "hann", 1 };
    c.inputShape = { 1, 4, U, V };
    c.outputShape = { 1, 4, U, V };
    c.stemOrder[0] = StemType::Vocals;
    c.stemOrder[1] = StemType::Other;
    c.chunkDuration = (double) (hop * V) / c.sampleRate;
    return c;
}

/** A deterministic test signal: a few partials and some noise, different per channel. */
inline juce::AudioBuffer<float> testSignal (int channels, int samples, int seed = 1)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (seed);
    for (int j = 0; j < channels; ++j)
        for (int i = 0; i < samples; ++i)
            b.setSample (j, i, 0.3f * std::sin (0.01f * (float) (i * (j + 1))) + 0.2f * std::sin (0.13f * (float) i)
                                   + 0.1f * (random.nextFloat() - 0.5f));
    return b;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct WavData
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    bool ok = false;
};

inline WavData readWav (const juce::File& file)
{
    WavData d;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return d;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    d.rate = reader->sampleRate;
    d.ok = true;
    return d;
}

/** Runs one job on this thread with the given leases and returns its result. */
inline SeparationResult runJobWithLeases (const SeparationRequest& request, const ModelConfig& config, SeparationJob::Leases leases,
                                          std::function<void (SeparationJob&)> beforeRun = {},
                                          std::shared_ptr<InferenceBufferPool> pool = {})
{
    if (pool == nullptr)
        pool = std::make_shared<InferenceBufferPool> (8, std::max (elementCount (config.inputShape), elementCount (config.outputShape)));

    SeparationResult result;
    result.errorMessage = "never completed";
    SeparationJob job ({ 7 }, request, config, std::move (leases), pool, {}, [&result] (SeparationResult r) { result = std::move (r); });
    if (beforeRun)
        beforeRun (job);
    (void) job.runJob();
    return result;
}

/** The same with fake backends, each on an uncached lease (the job owns them). */
inline SeparationResult runJob (const SeparationRequest& request, const ModelConfig& config, std::vector<FakeBackend*> backends,
                                std::function<void (SeparationJob&)> beforeRun = {})
{
    SeparationJob::Leases leases;
    for (auto* b : backends)
        leases.push_back (std::make_unique<SessionCache::Lease> (std::unique_ptr<IInferenceBackend> (b)));
    return runJobWithLeases (request, config, std::move (leases), std::move (beforeRun));
}
} // namespace kavrodaw::stems::test
