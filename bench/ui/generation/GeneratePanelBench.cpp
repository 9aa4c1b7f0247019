#include <benchmark/benchmark.h>

#include "generation/ACEStepClient.h"
#include "generation/GenerationEngine.h"
#include "ui/generation/GeneratePanel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

using namespace kavrodaw;

namespace
{
double threadCpuMicros()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e6 + (double) t.tv_nsec * 1.0e-3;
}

/** A backend whose job runs until the bench lets it go. */
struct HeldBackend final : generation::ACEStepClient
{
    generation::ModelInfo getModelInfo() const override { return {}; }
    generation::GenerationResult generate (const generation::GenerationRequest&) override
    {
        release.wait (60000);
        return {};
    }
    bool connect() override { return true; }
    void disconnect() override {}
    bool isConnected() const override { return true; }
    juce::WaitableEvent release { true };
};

/** The generate panel at 460 x 540 drawn into an image (the software renderer) while a
    queued job runs: its own paint (background, tinted header, spinner, glow) or, with
    withControls, the whole component with every control. */
void paintWhileGenerating (benchmark::State& state, bool withControls)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_panel_bench", {});
    {
        generation::GenerationEngine engine (folder);
        auto backend = std::make_unique<HeldBackend>();
        auto& held = *backend;
        engine.getRouter().addBackend ("local", std::move (backend));
        ui::GeneratePanel panel (engine);
        panel.setVisible (true);
        engine.generateSample ("held", 30.0, 120.0);
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (panel.getState() != ui::GeneratePanel::State::Generating && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (panel.getState() != ui::GeneratePanel::State::Generating)
            state.SkipWithError ("the job did not start");

        juce::Image image (juce::Image::ARGB, 460, 540, true);
        {
            // The first paint at a size draws the cached layers; the figures are for the frames after it.
            const auto cpuStart = threadCpuMicros();
            juce::Graphics g (image);
            panel.paint (g);
            state.counters["first_paint_cpu_us"] = threadCpuMicros() - cpuStart;
        }
        std::vector<double> micros, cpuMicros;
        for (auto _ : state)
        {
            panel.timerCallback(); // the spinner turns
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadCpuMicros();
            juce::Graphics g (image);
            if (withControls)
                panel.paintEntireComponent (g, false);
            else
                panel.paint (g);
            cpuMicros.push_back (threadCpuMicros() - cpuStart);
            micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
        }
        // Wall time, and the thread's own CPU time (on a loaded machine the wall time's tail is
        // mostly the time other programs had the core).
        const auto report = [&state] (std::vector<double>& values, const std::string& prefix)
        {
            if (values.empty())
                return;
            std::sort (values.begin(), values.end());
            state.counters[prefix + "median_us"] = values[values.size() / 2];
            state.counters[prefix + "p99_us"] = values[std::min (values.size() - 1, (size_t) ((double) values.size() * 0.99))];
        };
        report (micros, "");
        report (cpuMicros, "cpu_");
        held.release.signal();
    }
    folder.deleteRecursively();
}

void generatePanelPaintWhileGenerating (benchmark::State& state) { paintWhileGenerating (state, false); }
void generatePanelWithControlsWhileGenerating (benchmark::State& state) { paintWhileGenerating (state, true); }
} // namespace

BENCHMARK (generatePanelPaintWhileGenerating)->Unit (benchmark::kMillisecond)->Iterations (300);
BENCHMARK (generatePanelWithControlsWhileGenerating)->Unit (benchmark::kMillisecond)->Iterations (300);
