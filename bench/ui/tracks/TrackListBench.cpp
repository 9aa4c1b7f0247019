#include <benchmark/benchmark.h>

#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "support/DirtyAreas.h"
#include "ui/tracks/TrackListPanel.h"

using namespace kavrodaw;

namespace
{
std::unique_ptr<model::Project> makeProject (int tracks)
{
    auto project = std::make_unique<model::Project> ("Bench");
    for (int i = 0; i < tracks; ++i)
        project->addTrack ("Track " + juce::String (i), i % 3 == 0 ? model::TrackType::audio : model::TrackType::instrument);
    return project;
}

// Rebuilding every header (and its fader, slot and panel) of a 200-track project.
void rebuildTrackList200 (benchmark::State& state)
{
    auto project = makeProject (200);
    ui::TrackListPanel panel (*project);
    panel.setSize (260, 800);

    for (auto _ : state)
    {
        panel.rebuildTrackList();
        benchmark::DoNotOptimize (panel.getNumHeaders());
    }
}
BENCHMARK (rebuildTrackList200)->Unit (benchmark::kMillisecond);

// One 30 Hz poll: syncFromModel on 200 headers, with the model changing a little between polls.
void syncSweep200 (benchmark::State& state)
{
    auto project = makeProject (200);
    ui::TrackListPanel panel (*project);
    panel.setSize (260, 800);
    int n = 0;

    for (auto _ : state)
    {
        auto* t = project->getTrackByIndex (n++ % 200);
        t->setMuted (! t->isMuted());
        t->setVolumeDb ((float) (n % 12) - 6.0f);
        panel.timerCallback();
    }
}
BENCHMARK (syncSweep200)->Unit (benchmark::kMicrosecond);

// A mute of one track of 40, through the history, as the list takes in the project's message
// and redraws what the mute asks of it: pixelsRepainted is the area it asks for.
void muteRepaint40 (benchmark::State& state)
{
    auto project = makeProject (40);
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
    juce::Component holder;
    ui::TrackListPanel panel (*project);
    panel.setActionExecutor (&executor);
    holder.setSize (260, 1000);
    panel.setBounds (holder.getLocalBounds());
    holder.addAndMakeVisible (panel);
    holder.setVisible (true);
    panel.rebuildTrackList();
    panel.stopTimer();
    // On the holder, so that the panel itself paints as it would in a window.
    auto* dirty = new test::DirtyAreas();
    dirty->bounds = holder.getLocalBounds();
    holder.setCachedComponentImage (dirty); // the holder owns it

    juce::Image image (juce::Image::RGB, holder.getWidth(), holder.getHeight(), true);
    int n = 0;
    double pixels = 0.0;
    for (auto _ : state)
    {
        auto* track = project->getTrackByIndex ((n++ * 7) % 40);
        dirty->areas.clear();
        (void) executor.perform (std::make_unique<model::SetTrackPropertyAction> (*project, *track, model::SetTrackPropertyAction::mute,
                                                                                  track->isMuted() ? 0.0 : 1.0));
        panel.changeListenerCallback (project.get());
        for (const auto& r : dirty->areas)
            pixels += (double) r.getWidth() * (double) r.getHeight();
        juce::Graphics g (image);
        g.reduceClipRegion (dirty->areas);
        panel.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    state.counters["pixelsRepainted"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK (muteRepaint40)->Unit (benchmark::kMicrosecond);

// The automation menu of a track whose insert plug-in has 2,000 parameters.
void automationMenu2000 (benchmark::State& state)
{
    model::Track track ("Synth", model::TrackType::instrument);
    ui::TrackListPanel::PluginSlotInfo slot;
    slot.slotIndex = 0;
    slot.pluginName = "Big";
    for (int i = 0; i < 2000; ++i)
        slot.parameters.emplace_back (i, "Parameter " + juce::String (i));
    const std::vector<ui::TrackListPanel::PluginSlotInfo> plugins { slot };
    ui::TrackListPanel::InstrumentParameterInfo instrument;

    for (auto _ : state)
    {
        auto menu = ui::TrackListPanel::buildAutomationMenu (track, plugins, instrument);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (automationMenu2000)->Unit (benchmark::kMillisecond);
} // namespace
