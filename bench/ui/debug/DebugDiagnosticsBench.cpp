#include "BenchMemory.h"
#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugEventStores.h"

#include <benchmark/benchmark.h>

namespace kavrodaw::ui
{
namespace
{
ai::AITraceEvent mixedEvent (int i)
{
    if (i % 3 == 0)
        return ui::makeLogLineEvent ("[INFO] line " + juce::String (i) + " of the session log");
    ai::AITraceEvent e;
    e.type = i % 7;
    e.label = "step " + juce::String (i);
    e.payload = i % 5 == 0 ? juce::String::repeatedString ("{\"k\":1}\n", 20) : "{\"track\":\"Bass\",\"n\":" + juce::String (i) + "}";
    e.round = i % 4;
    return e;
}

// A store at its cap, with the console's, the relay's and a tab's callbacks: one add.
void storeAddAtCapWithThreeCallbacks (benchmark::State& state)
{
    ui::DebugEventStore store;
    int sink = 0;
    for (int i = 0; i < 3; ++i)
        store.addUICallback ([&sink] (const ai::AITraceEvent& e) { sink += e.round; });
    for (int i = 0; i < ui::DebugEventStore::capacity; ++i)
        store.onAITraceEvent (mixedEvent (i));
    const auto event = mixedEvent (1);
    for (auto _ : state)
        store.onAITraceEvent (event);
    benchmark::DoNotOptimize (sink);
}
BENCHMARK (storeAddAtCapWithThreeCallbacks);

// One keystroke in the search field over 2000 mixed events: the whole output is rebuilt.
void consoleSearchKeystroke (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    model::Project project;
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    ai::AICommandProcessor processor (project, executor, nullptr, nullptr);
    ui::DebugEventStore store;
    for (int i = 0; i < ui::DebugEventStore::capacity; ++i)
        store.onAITraceEvent (mixedEvent (i));
    ui::DebugConsole console (store, processor);
    console.setSize (1200, 800);
    int n = 0;
    for (auto _ : state)
    {
        console.getSearchField().setText ((n++ % 2) == 0 ? "bass" : "line", juce::dontSendNotification);
        console.getSearchField().onTextChange();
    }
}
BENCHMARK (consoleSearchKeystroke)->Unit (benchmark::kMillisecond);
// A burst of 50,000 log lines through the logger with the console open (one in 500 a
// whole 100,000-character search query), the output laid out and painted once a frame
// (16 ms) as the console's timer and the window do: the message thread's time per line,
// the longest line, the longest frame's layout and paint, the share of the burst's time
// spent on frames, and the resident memory before and after.
void consoleOpenBurstOf50000LogLines (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    model::Project project;
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    ai::AICommandProcessor processor (project, executor, nullptr, nullptr);
    ui::DebugEventStore store;
    juce::Component editor;
    editor.setSize (1400, 900);
    ui::DebugConsole console (store, processor);
    editor.addChildComponent (console);
    console.setBounds (editor.getLocalBounds());
    console.toggle();
    // Opened before the burst: the slide itself is not measured.
    for (int i = 0; i < 200 && console.getSlideProgress() < 1.0f; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    Logger::setSink ([&store] (const juce::String& line) { store.onAITraceEvent (ui::makeLogLineEvent (line)); });

    const auto longQuery = juce::String::repeatedString ("q", 100000);
    constexpr int lines = 50000;
    constexpr double frameMs = 1000.0 / 60.0;
    double totalMs = 0.0, longestLineMs = 0.0, longestFrameMs = 0.0, memoryBefore = 0.0, memoryAfter = 0.0;
    int frames = 0;
    double frameWorkMs = 0.0, longestPaintMs = 0.0;
    juce::Image canvas (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (canvas);
    console.paintEntireComponent (g, false); // the fonts' first use is not measured either
    for (auto _ : state)
    {
        memoryBefore = bench::statusMiB ("VmRSS");
        auto lastFrame = juce::Time::getMillisecondCounterHiRes();
        const auto start = lastFrame;
        for (int i = 0; i < lines; ++i)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            if (i % 500 == 250)
                Logger::info ("search: " + longQuery);
            else
                Logger::error ("request " + juce::String (i) + " failed: connection refused by the server");
            auto now = juce::Time::getMillisecondCounterHiRes();
            longestLineMs = juce::jmax (longestLineMs, now - before);
            if (now - lastFrame >= frameMs)
            {
                frames += console.outputFrame() ? 1 : 0;
                const auto laidOut = juce::Time::getMillisecondCounterHiRes();
                console.paintEntireComponent (g, false);
                lastFrame = juce::Time::getMillisecondCounterHiRes();
                longestFrameMs = juce::jmax (longestFrameMs, laidOut - now);
                longestPaintMs = juce::jmax (longestPaintMs, lastFrame - laidOut);
                frameWorkMs += lastFrame - now;
            }
        }
        console.flushPendingOutput();
        totalMs = juce::Time::getMillisecondCounterHiRes() - start;
        memoryAfter = bench::statusMiB ("VmRSS");
    }
    Logger::setSink ({});
    state.counters["ms_per_line"] = totalMs / lines;
    state.counters["longest_line_ms"] = longestLineMs;
    state.counters["longest_frame_layout_ms"] = longestFrameMs;
    state.counters["longest_frame_paint_ms"] = longestPaintMs;
    state.counters["frames_laid_out"] = frames;
    state.counters["frame_share"] = totalMs > 0.0 ? frameWorkMs / totalMs : 0.0;
    state.counters["rss_before_MiB"] = memoryBefore;
    state.counters["rss_after_MiB"] = memoryAfter;
    state.counters["rss_growth_MiB"] = memoryAfter - memoryBefore;
    editor.removeChildComponent (&console);
}
BENCHMARK (consoleOpenBurstOf50000LogLines)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
} // namespace kavrodaw::ui
