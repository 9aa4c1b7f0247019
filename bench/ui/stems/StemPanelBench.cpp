#include <benchmark/benchmark.h>

#include "stems/SeparationEngine.h"
#include "ui/stems/StemSeparationPanel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>

using namespace kavrodaw;

/** In BenchXErrors.cpp (X11's macros stay out of this file). */
void tolerateXErrors();

namespace
{
/** Six 30-second stereo stems in a private folder, removed at the end. */
struct SixStems
{
    SixStems()
    {
        folder = juce::File::createTempFile ("kavro-stem-bench");
        folder.createDirectory();
        juce::Random random (3);
        for (int s = 0; s < 6; ++s)
        {
            const auto file = folder.getChildFile (stems::stemTypeWord ((stems::StemType) s) + ".wav");
            juce::AudioBuffer<float> b (2, 44100 * 30);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, (random.nextFloat() - 0.5f) * (0.2f + 0.6f * (float) ((i / 11025) % 2)));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            list.push_back ({ (stems::StemType) s, file });
        }
    }
    ~SixStems() { folder.deleteRecursively(); }

    juce::File folder;
    std::vector<stems::StemFile> list;
};

/** A panel at 1440 x 900 showing six revealed result rows. */
struct ShownPanel
{
    ShownPanel()
    {
        panel.setBounds (0, 0, 1440, 900);
        panel.onRefinedComplete ([this]
        {
            stems::SeparationResult r;
            r.status = stems::JobStatus::Completed;
            r.stems = files.list;
            r.elapsedSeconds = 12.3;
            return r;
        }());
        // The thumbnails load in the background; the reveal runs on the message loop.
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < until && ! revealed())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    bool revealed()
    {
        auto& view = panel.getResultView();
        for (int i = 0; i < view.getNumRows(); ++i)
            if (view.getRow (i)->getWaveform().getFadeProgress() < 1.0f)
                return false;
        return view.getNumRows() == 6;
    }

    SixStems files;
    stems::SeparationEngine engine;
    ui::StemSeparationPanel panel { engine };
};

void reportMedianAndP99 (benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort (micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min (micros.size() - 1, (size_t) ((double) micros.size() * 0.99))];
}

/** The panel laid out and drawn whole into an image, as a window resize does. */
void panelResizeAndPaint (benchmark::State& state)
{
    ShownPanel shown;
    if (! shown.revealed())
    {
        state.SkipWithError ("thumbnails did not load");
        return;
    }
    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    std::vector<double> micros;
    bool wide = false;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        wide = ! wide;
        shown.panel.setBounds (0, 0, wide ? 1440 : 1439, 900);
        juce::Graphics g (image);
        shown.panel.paintEntireComponent (g, false);
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    reportMedianAndP99 (state, micros);
}
BENCHMARK (panelResizeAndPaint)->Unit (benchmark::kMillisecond)->Iterations (200);

/** One 30 Hz preview tick across six rows as the window draws it: the panel is
    on the desktop, the playhead moves and the window's peer paints and shows
    whatever the move asked to repaint. Needs a display (Xvfb).
*/
void playheadTick (benchmark::State& state)
{
    ShownPanel shown;
    if (! shown.revealed())
    {
        state.SkipWithError ("thumbnails did not load");
        return;
    }
    tolerateXErrors();
    shown.panel.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    shown.panel.setVisible (true);
    auto* peer = shown.panel.getPeer();
    if (peer == nullptr)
    {
        state.SkipWithError ("no display");
        return;
    }
    // The window's first exposure paints everything: let it pass.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    peer->performAnyPendingRepaintsNow();

    auto& view = shown.panel.getResultView();
    std::vector<double> micros;
    float position = 0.0f;
    for (auto _ : state)
    {
        // The peer paints only once the X server has shown its previous picture: let that arrive.
        state.PauseTiming();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        position += 1.0f / (30.0f * 30.0f); // 30 ticks a second over 30 seconds
        if (position > 1.0f)
            position = 0.0f;
        view.setPlayheadPosition (position);
        peer->performAnyPendingRepaintsNow();
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    reportMedianAndP99 (state, micros);
    shown.panel.removeFromDesktop();
}
BENCHMARK (playheadTick)->Unit (benchmark::kMicrosecond)->Iterations (900);

/** The result view with six rows drawn whole into an image, as a full repaint
    (an exposure or a resize) draws it.
*/
void resultViewWholeRedraw (benchmark::State& state)
{
    ShownPanel shown;
    if (! shown.revealed())
    {
        state.SkipWithError ("thumbnails did not load");
        return;
    }
    auto& view = shown.panel.getResultView();
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    std::vector<double> micros;
    float position = 0.0f;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        position += 1.0f / (30.0f * 30.0f);
        if (position > 1.0f)
            position = 0.0f;
        view.setPlayheadPosition (position);
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    reportMedianAndP99 (state, micros);
}
BENCHMARK (resultViewWholeRedraw)->Unit (benchmark::kMicrosecond)->Iterations (300);

/** The preview timer's own call per tick across six rows, without the redraw it asks for. */
void playheadCallOnly (benchmark::State& state)
{
    ShownPanel shown;
    auto& view = shown.panel.getResultView();
    std::vector<double> micros;
    float position = 0.0f;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        position += 1.0f / (30.0f * 30.0f);
        if (position > 1.0f)
            position = 0.0f;
        view.setPlayheadPosition (position);
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    reportMedianAndP99 (state, micros);
}
BENCHMARK (playheadCallOnly)->Unit (benchmark::kMicrosecond)->Iterations (900);
} // namespace
