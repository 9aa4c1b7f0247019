#include "ai/chat/AICommandProcessor.h"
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
} // namespace
} // namespace kavrodaw::ui
