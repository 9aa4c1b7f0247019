#include "cloud/AudioUpload.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

namespace
{
/** A 48 kHz stereo 16-bit WAV of the given minutes: a tone with a little noise, so FLAC has real work. */
juce::File writeSource (int minutes)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-upload-bench-" + juce::String (minutes) + "min.wav");
    if (file.existsAsFile())
        return file;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> block (2, 48000);
    juce::Random random (2);
    double phase = 0.0;
    for (int second = 0; second < minutes * 60; ++second)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0;
            const float s = 0.4f * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
            block.setSample (0, i, s);
            block.setSample (1, i, -s);
        }
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return file;
}

} // namespace

/** FLAC and base64 of a whole source file, as an edit tool sends it (arg: minutes). */
static void BM_EncodeSourceAsFlacBase64 (benchmark::State& state)
{
    const auto source = writeSource ((int) state.range (0));
    const auto peakBefore = bench::peakResidentKiB();
    size_t characters = 0;
    for (auto _ : state)
    {
        const auto text = cloud::encodeAudioFileAsFlacBase64 (source);
        characters = (size_t) text.length();
        benchmark::DoNotOptimize (text.getCharPointer().getAddress());
    }
    state.counters["base64 MB"] = (double) characters / 1.0e6;
    state.counters["peak RSS MiB"] = (double) bench::peakResidentKiB() / 1024.0;
    state.counters["peak RSS growth MiB"] = (double) (bench::peakResidentKiB() - peakBefore) / 1024.0;
    state.counters["s per minute"] = benchmark::Counter ((double) state.range (0),
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_EncodeSourceAsFlacBase64)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond)->Iterations (2);
