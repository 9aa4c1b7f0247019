// Timings of the main editor: one layout pass at 1440 x 900 with every present
// child, a UI-scale change as the Settings menu makes it (apply, recolour, lay out,
// repaint the whole editor into an image), and building and tearing down the
// editor. Each is reported as median and 99th percentile over repetitions.

#include "support/DemoProject.h"
#include "support/TempAppData.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/editor/MainEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using namespace kavrodaw;
using namespace kavrodaw::ui;

double percentile99 (const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    auto sorted = values;
    std::sort (sorted.begin(), sorted.end());
    const auto index = (size_t) std::ceil (0.99 * (double) sorted.size()) - 1;
    return sorted[std::min (index, sorted.size() - 1)];
}

/** An editor over the demo song with the mixer slide open, so every slot is laid out. */
struct DemoEditor
{
    DemoEditor()
    {
        ui::resetTheme();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        editor = std::make_unique<MainEditor>();
        auto demo = test::makeDemoProject (nullptr, appData.getRoot().getChildFile ("demo"));
        const auto file = appData.getRoot().getChildFile ("Demo.kdaw");
        if (demo->save (file))
            (void) editor->getProject().load (file); // a failed load benchmarks the empty project
        editor->toggleMixerSlidePanel();
        editor->resized();
    }

    ~DemoEditor()
    {
        editor.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ui::resetTheme();
    }

    test::TempAppData appData;
    ui::KavroLookAndFeel lookAndFeel;
    std::unique_ptr<MainEditor> editor;
};

/** The layout pass alone: children keep their bounds, so none lays itself out again. */
void MainEditorResized (benchmark::State& state)
{
    DemoEditor d;
    for (auto _ : state)
        d.editor->resized();
}

/** A window resize: every child gets new bounds and lays itself out. */
void MainEditorWindowResize (benchmark::State& state)
{
    DemoEditor d;
    bool narrow = false;
    for (auto _ : state)
    {
        narrow = ! narrow;
        d.editor->setSize (narrow ? 1400 : 1440, 900);
    }
}

void MainEditorUiScaleChange (benchmark::State& state)
{
    DemoEditor d;
    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    bool larger = false;
    for (auto _ : state)
    {
        larger = ! larger;
        d.editor->handleSettingsMenu (larger ? 3125 : 3100); // apply, recolour, relayout
        juce::Graphics g (image);
        d.editor->paintEntireComponent (g, true);
    }
}

void MainEditorConstructionAndTeardown (benchmark::State& state)
{
    test::TempAppData appData;
    ui::resetTheme();
    for (auto _ : state)
    {
        auto editor = std::make_unique<MainEditor>();
        benchmark::DoNotOptimize (editor.get());
        editor.reset();
    }
    ui::resetTheme();
}
} // namespace

BENCHMARK (MainEditorResized)->Repetitions (20)->ComputeStatistics ("p99", percentile99)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
BENCHMARK (MainEditorWindowResize)->Repetitions (20)->ComputeStatistics ("p99", percentile99)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
BENCHMARK (MainEditorUiScaleChange)->Repetitions (20)->Iterations (5)->ComputeStatistics ("p99", percentile99)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
BENCHMARK (MainEditorConstructionAndTeardown)->Repetitions (10)->Iterations (1)->ComputeStatistics ("p99", percentile99)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
