#include "engine/support/EngineFixture.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/mixer/MixerPanel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace kavrodaw::ui
{
void tolerateXErrors();

namespace
{
/** A song of 40 instrument tracks, each with its instrument and four inserts, as a
    mid-sized song holds them, drawn with the program's look and faces. */
struct FortyTrackSong
{
    FortyTrackSong()
    {
        registerEmbeddedFonts();
        resetTheme();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
        test::FakePluginFormat::setBehaviour ("thru-synth", { .instrument = true });
        test::FakePluginFormat::setBehaviour (insert, {});
        f.plugins->addPluginToKnownList (test::FakePluginFormat::describe (insert));
        for (int t = 0; t < 40; ++t)
        {
            auto& track = f.addTrack (model::TrackType::instrument, "T" + juce::String (t + 1).paddedLeft ('0', 2));
            track.setInstrumentPlugin (test::EngineFixture::pluginStateFor ("thru-synth"));
            for (int i = 0; i < 4; ++i)
                f.addInsert (track, insert);
        }
        f.rebuild();
    }

    ~FortyTrackSong()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        resetTheme();
    }

    static constexpr const char* insert = "x42-eq - Parametric Equalizer Stereo";
    bool xErrorsTolerated = (tolerateXErrors(), true);
    KavroLookAndFeel lookAndFeel;
    test::EngineFixture f;
};

/** The time the calling thread spent on the CPU, in ms: what the message thread costs,
    whatever else the machine runs meanwhile. */
double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

template <typename Fn>
double elapsedMs (Fn&& fn)
{
    const auto start = threadCpuMs();
    fn();
    return threadCpuMs() - start;
}

void reportMedian (benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty())
        return;
    std::sort (ms.begin(), ms.end());
    state.counters["median_cpu_ms"] = ms[ms.size() / 2];
    state.counters["max_cpu_ms"] = ms.back();
}

constexpr int panelWidth = 1920, panelHeight = 1000;

/** Showing the mixer over the 40-track song: the panel made and laid out at the window's
    size, then its first paint with every child, as the window's first paint after the
    show draws it. Target: well under 100 ms together. */
void mixerShowAndFirstPaint (benchmark::State& state)
{
    FortyTrackSong song;
    juce::Image image (juce::Image::ARGB, panelWidth, panelHeight, true);
    std::vector<double> show, paint;
    for (auto _ : state)
    {
        std::unique_ptr<MixerPanel> panel;
        show.push_back (elapsedMs ([&]
        {
            panel = std::make_unique<MixerPanel> (song.f.project, song.f.engine);
            panel->setPluginManager (song.f.plugins.get());
            panel->setSize (panelWidth, panelHeight);
        }));
        paint.push_back (elapsedMs ([&]
        {
            juce::Graphics g (image);
            panel->paintEntireComponent (g, false);
        }));
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
    reportMedian (state, paint);
    std::sort (show.begin(), show.end());
    state.counters["show_median_cpu_ms"] = show[show.size() / 2];
}
BENCHMARK (mixerShowAndFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (20);

/** The mixer over the 40-track song made while hidden, then shown in a window at another
    height than the one it was made at, laid out and painted once, as its first showing in
    the window's dock or its mixer view does it. Wall-clock time, with the waits for the
    display server: needs a display (Xvfb). Target: under 60 ms. */
void mixerFirstShowingInAWindow (benchmark::State& state)
{
    FortyTrackSong song;
    std::vector<double> ms;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::Component window;
        window.setOpaque (true);
        window.setBounds (0, 0, panelWidth, panelHeight);
        window.addToDesktop (0);
        window.setVisible (true);
        if (window.getPeer() == nullptr)
        {
            state.SkipWithError ("no display");
            return;
        }
        auto panel = std::make_unique<MixerPanel> (song.f.project, song.f.engine);
        panel->setPluginManager (song.f.plugins.get());
        panel->setBounds (0, panelHeight / 2, panelWidth, panelHeight / 2);
        panel->setVisible (false);
        window.addChildComponent (*panel);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        panel->setVisible (true);
        panel->setBounds (0, 0, panelWidth, panelHeight);
        window.getPeer()->performAnyPendingRepaintsNow();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());

        state.PauseTiming();
        panel.reset();
        window.removeFromDesktop();
        state.ResumeTiming();
    }
    std::sort (ms.begin(), ms.end());
    state.counters["median_wall_ms"] = ms[ms.size() / 2];
    state.counters["max_wall_ms"] = ms.back();
}
BENCHMARK (mixerFirstShowingInAWindow)->Unit (benchmark::kMillisecond)->Iterations (10);

/** A full repaint of the shown mixer over the 40-track song, as a window that comes back
    (or a theme change) asks of it. */
void mixerFullRepaint (benchmark::State& state)
{
    FortyTrackSong song;
    MixerPanel panel (song.f.project, song.f.engine);
    panel.setPluginManager (song.f.plugins.get());
    panel.setSize (panelWidth, panelHeight);
    juce::Image image (juce::Image::ARGB, panelWidth, panelHeight, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
    std::vector<double> samples;
    for (auto _ : state)
        samples.push_back (elapsedMs ([&]
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, false);
        }));
    reportMedian (state, samples);
}
BENCHMARK (mixerFullRepaint)->Unit (benchmark::kMillisecond)->Iterations (50);
} // namespace
} // namespace kavrodaw::ui
