#include <benchmark/benchmark.h>

#include "library/preview/SamplePreviewPlayer.h"
#include "library/preview/WaveformThumbnailCache.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace kavrodaw;
using namespace kavrodaw::library;

namespace
{
struct PreviewBenchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_preview_bench", {});
    PreviewBenchFolder() { folder.createDirectory(); }
    ~PreviewBenchFolder() { folder.deleteRecursively(); }
};

juce::File previewBenchFolder()
{
    static PreviewBenchFolder holder;
    return holder.folder;
}

// One 512-frame stereo block of a playing stereo sample, retuned so interpolation runs.
void BM_PreviewProcessBlock (benchmark::State& state)
{
    const auto file = previewBenchFolder().getChildFile ("loop.wav");
    {
        juce::AudioBuffer<float> audio (2, 48000 * 20);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * std::sin ((float) i * 0.01f + (float) ch));
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    EpochReclaimer reclaimer;
    auto reader = reclaimer.registerReader();
    SamplePreviewPlayer player (reclaimer);
    player.prepareToPlay (44100.0, 512);
    player.loadSample (file);
    player.setProjectParams (124.0, 120.0);
    player.play();
    juce::AudioBuffer<float> out (2, 512);
    for (auto _ : state)
    {
        if (! player.playing.load())
        {
            player.stop();
            player.play();
        }
        const EpochReclaimer::ScopedRead read (reader);
        player.processBlock (out, 512);
        benchmark::DoNotOptimize (out.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_PreviewProcessBlock);

// Saving and loading a thumbnail cache of 100,000 entries.
void BM_ThumbnailSaveAndLoad (benchmark::State& state)
{
    const auto dir = previewBenchFolder().getChildFile ("thumbs");
    {
        // Fill through the file format: one hand-written file, loaded once.
        juce::MemoryOutputStream out;
        out.write ("0BMTVAWK", 8);
        out.writeInt (100000);
        for (int i = 0; i < 100000; ++i)
        {
            const auto key = "/library/pack" + juce::String (i % 200) + "/sample number " + juce::String (i) + ".wav";
            out.writeInt (key.getNumBytesAsUTF8());
            out.write (key.toRawUTF8(), key.getNumBytesAsUTF8());
            for (int b = 0; b < 256; ++b)
                out.writeFloat ((b < 128 ? -1.0f : 1.0f) * (float) (b % 128) / 128.0f);
        }
        dir.createDirectory();
        dir.getChildFile ("waveforms.cache").replaceWithData (out.getData(), out.getDataSize());
    }
    kavrodaw::library::WaveformThumbnailCache cache (dir);
    const bool save = state.range (0) == 1;
    if (save)
        cache.loadFromDisk();
    for (auto _ : state)
    {
        if (save)
            benchmark::DoNotOptimize (cache.saveToDisk());
        else
        {
            kavrodaw::library::WaveformThumbnailCache fresh (dir);
            fresh.loadFromDisk();
            benchmark::DoNotOptimize (fresh.getCacheSize());
        }
    }
}
BENCHMARK (BM_ThumbnailSaveAndLoad)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
