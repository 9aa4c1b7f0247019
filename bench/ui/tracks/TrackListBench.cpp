#include <benchmark/benchmark.h>

#include "model/Project.h"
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
