#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "ui/mixer/MixerPanel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace kavrodaw::ui
{
void tolerateXErrors();

namespace
{
constexpr double frameMs = 1000.0 / 60.0;

/** 64 audio tracks playing sines of different levels into 8 buses, and a mixer over
    them in a 1920 × 600 window, ticked as the tick service would. */
struct BusySession
{
    BusySession()
    {
        const auto sine = f.writeSine ("tone", 220.0, 4.0, 0.5f, 2);
        for (int b = 0; b < 8; ++b)
            f.addBus ("Bus " + juce::String (b + 1));
        for (int t = 0; t < 64; ++t)
        {
            auto& track = f.addTrack (model::TrackType::audio, "Track " + juce::String (t + 1));
            f.addAudioClip (track, sine, 0.0, 64.0, -(float) (t % 24));
            track.getRouting().setOutputBusId (f.project.getBusByIndex (t % 8)->getId());
        }
        f.rebuild();

        panel = std::make_unique<MixerPanel> (f.project, f.engine);
        panel->setPluginManager (f.plugins.get());
        panel->setSize (1920, 600);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (panel.get(), true);
        window.setVisible (true);
        test::play (f);
    }

    ~BusySession()
    {
        window.clearContentComponent();
        panel.reset();
    }

    /** A block of audio, so that every meter moves before the next tick. */
    void advanceAudio() { f.render (735); }

    bool xErrorsTolerated = (tolerateXErrors(), true);
    test::EngineFixture f { 44100.0, 735 };
    std::unique_ptr<MixerPanel> panel;
    juce::DocumentWindow window { "Mixer", juce::Colours::black, 0 };
};

/** Reports the median and 99th percentile of the samples, in ms and as shares of a 60 fps frame. */
void report (benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty())
        return;
    std::sort (ms.begin(), ms.end());
    const auto median = ms[ms.size() / 2];
    const auto p99 = ms[std::min (ms.size() - 1, (size_t) ((double) ms.size() * 0.99))];
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["median_frame_share"] = median / frameMs;
    state.counters["p99_frame_share"] = p99 / frameMs;
}

template <typename Fn>
double timeMs (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** The mixer's tick with every meter moving. Target: at most 4 ms. */
void mixerTick (benchmark::State& state)
{
    BusySession s;
    std::vector<double> samples;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.advanceAudio();
        state.ResumeTiming();
        samples.push_back (timeMs ([&] { s.panel->uiTick (2); }));
    }
    report (state, samples);
}
BENCHMARK (mixerTick)->Unit (benchmark::kMillisecond)->Iterations (300);

/** Painting what a tick dirtied: each strip's meter (with the strip under it) after a tick. Target: at most 4 ms.
    The strips in view are found by the viewport's area alone: asking a strip whether it
    is showing asks the window server, which a repaint never does. */
void mixerDirtyPaint (benchmark::State& state)
{
    BusySession s;
    juce::Image image (juce::Image::ARGB, 1920, 600, true);
    std::vector<double> samples;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.advanceAudio();
        s.panel->uiTick (2);
        state.ResumeTiming();
        samples.push_back (timeMs ([&]
        {
            juce::Graphics g (image);
            auto paintMeter = [&g, &s] (ChannelStripComponent& strip)
            {
                const auto area = strip.levelMeter.getBounds() + strip.getScreenPosition() - s.panel->getScreenPosition();
                juce::Graphics::ScopedSaveState save (g);
                g.reduceClipRegion (area);
                g.setOrigin (strip.getScreenPosition() - s.panel->getScreenPosition());
                strip.paintEntireComponent (g, false);
            };
            for (auto& strip : s.panel->trackStrips)
                if (s.panel->viewport.getViewArea().intersects (strip->getBounds()))
                    paintMeter (*strip);
            for (auto& strip : s.panel->busStrips)
                if (s.panel->viewport.getViewArea().intersects (strip->getBounds()))
                    paintMeter (*strip);
            paintMeter (*s.panel->masterStrip);
        }));
    }
    report (state, samples);
}
BENCHMARK (mixerDirtyPaint)->Unit (benchmark::kMillisecond)->Iterations (300);

/** The meters alone (without the strips under them), to tell their share of the dirty paint. */
void mixerMetersOnlyPaint (benchmark::State& state)
{
    BusySession s;
    juce::Image image (juce::Image::ARGB, 1920, 600, true);
    std::vector<double> samples;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.advanceAudio();
        s.panel->uiTick (2);
        state.ResumeTiming();
        samples.push_back (timeMs ([&]
        {
            juce::Graphics g (image);
            for (auto& strip : s.panel->trackStrips)
                if (s.panel->viewport.getViewArea().intersects (strip->getBounds()))
                    strip->levelMeter.paintEntireComponent (g, false);
            s.panel->masterStrip->levelMeter.paintEntireComponent (g, false);
        }));
    }
    report (state, samples);
}
BENCHMARK (mixerMetersOnlyPaint)->Unit (benchmark::kMillisecond)->Iterations (300);

/** A full paint of the 1920 × 600 panel with its children. */
void mixerFullPaint (benchmark::State& state)
{
    BusySession s;
    s.advanceAudio();
    s.panel->uiTick (2);
    juce::Image image (juce::Image::ARGB, 1920, 600, true);
    std::vector<double> samples;
    for (auto _ : state)
    {
        samples.push_back (timeMs ([&]
        {
            juce::Graphics g (image);
            s.panel->paintEntireComponent (g, false);
        }));
    }
    report (state, samples);
}
BENCHMARK (mixerFullPaint)->Unit (benchmark::kMillisecond)->Iterations (100);
} // namespace
} // namespace kavrodaw::ui
