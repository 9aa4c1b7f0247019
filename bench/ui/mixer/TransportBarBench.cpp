#include "engine/support/EngineFixture.h"
#include "model/TempoActions.h"
#include "model/TrackActions.h"
#include "support/DirtyAreas.h"
#include "ui/mixer/TransportBar.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace kavrodaw::ui
{
namespace
{
/** A transport bar 1920 pixels wide over a 41-track song, keeping the areas it asks to repaint. */
struct BarSession
{
    BarSession()
    {
        for (int t = 0; t < 41; ++t)
            f.addTrack (model::TrackType::audio, "Track " + juce::String (t + 1));
        bar = std::make_unique<TransportBar> (f.engine, f.project);
        bar->cpuLoadSource = [] { return 0.0; };
        bar->setSize (1920, bar->getTransportBarHeight());
        host.setSize (1920, bar->getHeight());
        host.addAndMakeVisible (*bar);
        dirty = new test::DirtyAreas();
        dirty->bounds = bar->getLocalBounds();
        bar->setCachedComponentImage (dirty); // the bar owns it
        settle();
    }

    ~BarSession()
    {
        host.removeChildComponent (bar.get());
        bar.reset();
    }

    /** Lets the bar's posted refresh run, then forgets what it asked to repaint. */
    void settle()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        dirty->areas.clear();
    }

    /** Paints what the bar asked to repaint since the last call, as a window's next frame would. */
    double paintDirty (juce::Image& image, double& pixels)
    {
        const auto areas = dirty->areas;
        dirty->areas.clear();
        pixels = 0.0;
        for (const auto& r : areas)
            pixels += (double) r.getWidth() * r.getHeight();
        const auto start = std::chrono::steady_clock::now();
        if (! areas.isEmpty())
        {
            juce::Graphics g (image);
            g.reduceClipRegion (areas);
            bar->paintEntireComponent (g, false);
        }
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    test::EngineFixture f { 44100.0, 512 };
    juce::Component host;
    std::unique_ptr<TransportBar> bar;
    test::DirtyAreas* dirty = nullptr;
};

/** Each iteration makes one change, lets the bar's refresh run, and times painting what it dirtied;
    reports the median paint and the mean repainted pixels. */
void measureChange (benchmark::State& state, const std::function<void (BarSession&, int)>& change)
{
    BarSession s;
    juce::Image image (juce::Image::ARGB, 1920, s.bar->getHeight(), true);
    std::vector<double> ms;
    double totalPixels = 0.0;
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        change (s, i++);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        state.ResumeTiming();
        double pixels = 0.0;
        ms.push_back (s.paintDirty (image, pixels));
        totalPixels += pixels;
    }
    std::sort (ms.begin(), ms.end());
    if (! ms.empty())
    {
        state.counters["median_paint_ms"] = ms[ms.size() / 2];
        state.counters["repainted_pixels"] = totalPixels / (double) ms.size();
    }
}

/** A move of a fader drag. Target: nothing of the bar repainted. */
void transportBarFaderMove (benchmark::State& state)
{
    measureChange (state, [] (BarSession& s, int i)
    {
        auto& track = *s.f.project.getTrackByIndex (0);
        model::SetTrackPropertyAction (s.f.project, track, model::SetTrackPropertyAction::volume, -(double) (i % 24)).perform();
    });
}
BENCHMARK (transportBarFaderMove)->Unit (benchmark::kMillisecond)->Iterations (100);

/** A tempo edit: only the tempo's readout repainted. */
void transportBarTempoEdit (benchmark::State& state)
{
    measureChange (state, [] (BarSession& s, int i)
    { model::SetTempoAction (s.f.project, i % 2 == 0 ? 121.0 : 120.0).perform(); });
}
BENCHMARK (transportBarTempoEdit)->Unit (benchmark::kMillisecond)->Iterations (100);
} // namespace
} // namespace kavrodaw::ui
