#include "ui/debug/DebugLogsTab.h"
#include "ui/debug/DebugMCPTab.h"
#include "ui/debug/JsonTreeView.h"

#include <benchmark/benchmark.h>

namespace kavrodaw::ui
{
namespace
{
// The logs tab over a full store of mixed lines: one filter change rebuilds every row.
void logsTabRebuild (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ui::DebugEventStore store;
    for (int i = 0; i < ui::DebugEventStore::capacity; ++i)
        store.onAITraceEvent (ui::makeLogLineEvent ((i % 3 == 0 ? "[WARN] " : "[INFO] ") + juce::String ("line ") + juce::String (i)));
    ui::DebugLogsTab tab (store);
    tab.setSize (1100, 690);
    for (auto _ : state)
        tab.rebuildFromStore();
}
BENCHMARK (logsTabRebuild)->Unit (benchmark::kMillisecond);

// One paint of the MCP list scrolled to its end: 2000 events, 1 KB of data each.
void mcpTabPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ui::MCPEventStore store;
    ui::DebugMCPTab tab (store);
    tab.setSize (1100, 690);
    for (int i = 0; i < ui::MCPEventStore::capacity; ++i)
    {
        auto* data = new juce::DynamicObject();
        data->setProperty ("payload", juce::String::repeatedString ("x", 1024));
        store.onMCPEvent ({ 26, "agent.toolCalled", juce::var (data), juce::Time::currentTimeMillis() });
    }
    auto& list = tab.getList();
    const auto view = tab.getViewport().getViewArea();
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setOrigin (-view.getX(), -view.getY());
        g.reduceClipRegion (view);
        list.paint (g);
    }
}
BENCHMARK (mcpTabPaint)->Unit (benchmark::kMillisecond);

juce::String megabyteOfJson()
{
    juce::String json ("{\"tracks\":[");
    for (int i = 0; json.length() < (1 << 20); ++i)
        json << (i > 0 ? "," : "") << "{\"name\":\"Track " << i << "\",\"volume\":0.5,\"clips\":[{\"start\":" << i << ",\"length\":4}]}";
    return json + "],\"tempo\":120}";
}

// Showing a megabyte of JSON: parse and the first level.
void jsonTreeSetJson (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ui::JsonTreeView view;
    view.setSize (800, 600);
    const auto json = megabyteOfJson();
    for (auto _ : state)
        view.setJson (json);
}
BENCHMARK (jsonTreeSetJson)->Unit (benchmark::kMillisecond);

// Opening "tracks" of that document: its thousands of children are built.
void jsonTreeOpenTracks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ui::JsonTreeView view;
    view.setSize (800, 600);
    const auto json = megabyteOfJson();
    for (auto _ : state)
    {
        state.PauseTiming();
        view.setJson (json);
        state.ResumeTiming();
        view.getRootItem()->getSubItem (0)->setOpen (true);
    }
}
BENCHMARK (jsonTreeOpenTracks)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace kavrodaw::ui
