#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"

#include "mcp/MCPServer.h"
#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/UndoHistoryWindow.h"

namespace kavrodaw::test
{
namespace
{
using engine::ai::AITraceEvent;

AITraceEvent toolCall()
{
    AITraceEvent e;
    e.type = AITraceEvent::toolCall;
    e.label = "addTrack";
    e.payload = "{}";
    return e;
}

TEST (MainEditorDiagnostics, LogLinesAndTraceReachTheStoresAndOnlyTraceReachesTheBus)
{
    EditorHarness h;
    auto* store = h.editor->getDebugEventStore();
    auto* mcpStore = h.editor->getMCPEventStore();
    ASSERT_NE (store, nullptr);
    ASSERT_NE (mcpStore, nullptr);
    EXPECT_EQ (h.editor->getAICommandProcessor()->traceListener, store);

    // The process's sink still receives every line; the store keeps it as a log line.
    Logger::warning ("diagnostics check");
    EXPECT_TRUE (h.log.contains ("[WARN] diagnostics check"));
    ASSERT_FALSE (store->getEvents().isEmpty());
    const auto& last = store->getEvents()[store->getEvents().size() - 1];
    EXPECT_EQ (last.type, AITraceEvent::logLine);
    EXPECT_EQ (last.payload, "[WARN] diagnostics check");

    const auto before = mcpStore->getEvents().size();
    Logger::info ("another line");
    EXPECT_EQ (mcpStore->getEvents().size(), before); // a log line never reaches the MCP store

    h.editor->getAICommandProcessor()->traceListener->onAITraceEvent (toolCall());
    ASSERT_TRUE (pumpUntil ([&] { return mcpStore->getEvents().size() > before; }));
    EXPECT_EQ (mcpStore->getEvents()[mcpStore->getEvents().size() - 1].name, "ai.toolCall");
    EXPECT_TRUE (h.editor->getDebugConsole()->getOutputText().contains ("[TUL] addTrack"));
}

TEST (MainEditorDiagnostics, KeysMenusAndDetailsOpenTheConsoleAndUndoHistory)
{
    EditorHarness h;
    auto* console = h.editor->getDebugConsole();
    ASSERT_NE (console, nullptr);
    EXPECT_FALSE (console->isVisible());

    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('`', {}, '`')));
    EXPECT_TRUE (console->isConsoleOpen());
    EXPECT_TRUE (console->isVisible());
    EXPECT_EQ (console->getBounds(), h.editor->getLocalBounds());
    h.editor->keyPressed (juce::KeyPress ('`', {}, '`'));
    EXPECT_FALSE (console->isConsoleOpen());
    ASSERT_TRUE (pumpUntil ([&] { return ! console->isVisible(); }));

    Logger::info ("job 42 finished");
    h.editor->showStatusToast ("Converted", [&h] { h.editor->openDebugConsoleWithFilter ("job 42"); }, 4000);
    ASSERT_NE (h.editor->getStatusToast(), nullptr);
    h.editor->getStatusToast()->getDetailsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return console->isConsoleOpen(); }));
    EXPECT_EQ (console->getViewFilter(), (int) ui::DebugConsole::logsView);
    EXPECT_TRUE (console->getOutputText().contains ("job 42 finished"));

    EXPECT_EQ (h.editor->getUndoHistoryWindow(), nullptr);
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('u', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    auto* window = h.editor->getUndoHistoryWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Undo History");
    h.editor->handleToolsMenu (5005);
    EXPECT_FALSE (window->isVisible());

    // Ctrl+Shift+D shows "Debug Tools" on its first tab; Developer item 8000 hides it again.
    auto* tools = h.editor->getDebugWindow();
    ASSERT_NE (tools, nullptr);
    EXPECT_FALSE (tools->isVisible());
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (tools->isVisible());
    EXPECT_EQ (tools->getName(), "Debug Tools");
    EXPECT_EQ (tools->getBounds(), juce::Rectangle<int> (100, 80, 1100, 720));
    EXPECT_EQ (tools->getTabs().getCurrentTabName(), "AI Trace");
    EXPECT_EQ (tools->getTabs().getTabNames(),
               juce::StringArray ({ "AI Trace", "Logs", "Inspector", "Auth", "Flags", "Spatial", "MCP" }));
    tools->getTabs().setCurrentTabIndex (1);
    h.editor->handleDeveloperMenu (8000);
    EXPECT_FALSE (tools->isVisible());
    tools->closeButtonPressed();
    h.editor->toggleDebugWindow();
    EXPECT_TRUE (tools->isVisible());
    EXPECT_EQ (tools->getTabs().getCurrentTabName(), "Logs") << "shown again as it was left";
    tools->closeButtonPressed();
    EXPECT_FALSE (tools->isVisible());
}

TEST (MainEditorDiagnostics, ALateTraceEventAfterTeardownTouchesNothing)
{
    EditorHarness h;
    auto* processor = h.editor->getAICommandProcessor();
    ASSERT_NE (processor, nullptr);
    // A chat request still running when the editor goes.
    processor->processCommand ("make a beat", [] (bool, juce::String) {});
    h.editor.reset();
    pumpFor (50);
    Logger::info ("after the editor"); // reaches the process's sink only
    EXPECT_TRUE (h.log.contains ("[INFO] after the editor"));
}
} // namespace
} // namespace kavrodaw::test
