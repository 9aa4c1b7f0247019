#include <benchmark/benchmark.h>

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/Project.h"
#include "stems/SeparationEngine.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/remix/VeriZudozPanel.h"

#include <algorithm>

using namespace kavrodaw;

namespace
{
/** The panel over a private settings folder, no audio device, 16 bars chosen. */
struct PanelAt
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempAppData appData;
    model::Project project;
    AudioFileManager files;
    stems::SeparationEngine separation;
    AudioEngine audio;
    std::unique_ptr<ui::VeriZudozPanel> panel;

    PanelAt (int width, int height)
    {
        ui::setTheme (ui::Theme::createDarkTheme (1.0f));
        panel = std::make_unique<ui::VeriZudozPanel> (project, files, separation, audio, nullptr);
        panel->cacheRoot = appData.getRoot().getChildFile ("cache");
        panel->setBounds (0, 0, width, height);
        panel->getBarsCombo().setSelectedId (16, juce::sendNotificationSync);
    }
    ~PanelAt()
    {
        panel.reset();
        ui::resetTheme();
    }
};

void reportWorst (benchmark::State& state, std::vector<double>& millis)
{
    std::sort (millis.begin(), millis.end());
    if (! millis.empty())
        state.counters["worst_ms"] = millis.back();
}
} // namespace

/** Target: under 150 ms to regenerate chords and bass at 16 bars, both previews rendered and loaded. */
void regenerateSixteenBarsWithPreviews (benchmark::State& state)
{
    PanelAt p (1440, 600);
    std::vector<double> millis;
    int slot = 0;
    for (auto _ : state)
    {
        p.panel->setProgressionSlot (slot++ % 3);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.panel->regenerateChords(); // the bass line and both previews follow
        millis.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    benchmark::DoNotOptimize (p.panel->getEngine().getBassMidi().notes.size());
    state.counters["chords"] = (double) p.panel->getEngine().getChordProgression().size();
    reportWorst (state, millis);
}
BENCHMARK (regenerateSixteenBarsWithPreviews)->Unit (benchmark::kMillisecond)->Iterations (30);

/** Target: under 8 ms for a full paint of the panel at 1440 x 600 with chords, bass and previews. */
void fullPanelPaint (benchmark::State& state)
{
    PanelAt p (1440, 600);
    p.panel->regenerateChords();
    juce::Image image (juce::Image::ARGB, 1440, 600, true);
    std::vector<double> millis;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Graphics g (image);
        p.panel->paintEntireComponent (g, true);
        millis.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    reportWorst (state, millis);
}
BENCHMARK (fullPanelPaint)->Unit (benchmark::kMillisecond)->Iterations (100);
