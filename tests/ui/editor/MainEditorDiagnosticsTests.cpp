#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "support/ScriptedHttpServer.h"
#include "engine/spatial/SpatialManager.h"
#include "mcp/MCPServer.h"
#include "spatial/CompanionClient.h"
#include "spatial/SpatialEventStore.h"
#include "ui/debug/DebugAuthTab.h"
#include "ui/debug/DebugSpatialTab.h"
#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/UndoHistoryWindow.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "support/XWindowState.h"

namespace kavrodaw::test
{
namespace
{
using ai::AITraceEvent;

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
    auto* store = h.editor->getFeatures().diagnostics().getDebugEventStore();
    auto* mcpStore = h.editor->getFeatures().diagnostics().getMCPEventStore();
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
    EXPECT_TRUE (h.editor->getFeatures().diagnostics().getDebugConsole()->getOutputText().contains ("[TUL] addTrack"));
}

TEST (MainEditorDiagnostics, KeysMenusAndDetailsOpenTheConsoleAndUndoHistory)
{
    EditorHarness h;
    auto* console = h.editor->getFeatures().diagnostics().getDebugConsole();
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
    h.editor->showStatusToast ("Converted", [&h] { h.editor->getFeatures().diagnostics().openDebugConsoleWithFilter ("job 42"); }, 4000);
    ASSERT_NE (h.editor->getStatusToast(), nullptr);
    h.editor->getStatusToast()->getDetailsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return console->isConsoleOpen(); }));
    EXPECT_EQ (console->getViewFilter(), (int) ui::DebugConsole::logsView);
    EXPECT_TRUE (console->getOutputText().contains ("job 42 finished"));

    EXPECT_EQ (h.editor->getFeatures().diagnostics().getUndoHistoryWindow(), nullptr);
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('u', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    auto* window = h.editor->getFeatures().diagnostics().getUndoHistoryWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Undo History");
    h.editor->handleToolsMenu (5005);
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getPeer(), nullptr) << "hidden, its native window goes whole, title bar and all";

    // Ctrl+Shift+D shows "Debug Tools" on its first tab; Developer item 8000 hides it again.
    // Until then the window is not on the screen at all, not even as a speck of one pixel.
    auto* tools = h.editor->getFeatures().diagnostics().getDebugWindow();
    ASSERT_NE (tools, nullptr);
    EXPECT_FALSE (tools->isVisible());
    EXPECT_EQ (tools->getPeer(), nullptr) << "a hidden window has no native window to map or to clock";
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (tools->isVisible());
    EXPECT_NE (tools->getPeer(), nullptr);
    EXPECT_EQ (tools->getName(), "Debug Tools");
    // Centred (on the main window, here on the screen, as no main window shows) and whole inside the usable area.
    EXPECT_EQ (tools->getBounds().getWidth(), 1100);
    EXPECT_EQ (tools->getBounds().getHeight(), 720);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (area.contains (tools->getBounds()));
    EXPECT_LE (tools->getBounds().getCentre().getDistanceFrom (area.getCentre()), 40);
    ASSERT_TRUE (pumpUntil ([&] { const auto state = readXWindowState (*tools); return state && state->mapped; }));
    EXPECT_EQ (readXWindowState (*tools)->width, 1100);
    EXPECT_EQ (readXWindowState (*tools)->height, 720);
    EXPECT_EQ (tools->getTabs().getCurrentTabName(), "AI Trace");
    EXPECT_EQ (tools->getTabs().getTabNames(),
               juce::StringArray ({ "AI Trace", "Logs", "Inspector", "Auth", "Flags", "Spatial", "MCP" }));
    tools->getTabs().setCurrentTabIndex (1);
    h.editor->handleDeveloperMenu (8000);
    EXPECT_FALSE (tools->isVisible());
    tools->closeButtonPressed();
    h.editor->getFeatures().diagnostics().toggleDebugWindow();
    EXPECT_TRUE (tools->isVisible());
    EXPECT_EQ (tools->getTabs().getCurrentTabName(), "Logs") << "shown again as it was left";
    tools->closeButtonPressed();
    EXPECT_FALSE (tools->isVisible());
    EXPECT_EQ (tools->getPeer(), nullptr);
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

TEST (MainEditorDiagnostics, ACompanionConnectingShowsInTheSpatialTab)
{
    EditorHarness h (false);
    (void) AppSettings::setValue ("spatialWsPort", 0);
    (void) AppSettings::setValue ("spatialDiscoveryPort", 0);
    h.create();
    auto* tab = h.editor->getFeatures().diagnostics().getDebugWindow()->getSpatialTab();
    ASSERT_NE (tab, nullptr);
    EXPECT_EQ (tab->getStatusText(), "Spatial subsystem: DISABLED");

    // The transport bar's switch starts the stack; the editor hands it the store, which hears its state.
    h.editor->getTransportBar()->onToggleSpatial();
    auto* manager = h.editor->getAudioEngine().getSpatialManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_TRUE (manager->isRunning());
    EXPECT_TRUE (tab->getLogText().contains ("[SRV+] ")) << tab->getLogText();

    CompanionClient companion;
    ASSERT_TRUE (companion.upgrade (manager->getWsPort()));
    ASSERT_TRUE (pumpUntil ([&] { return tab->getLogText().contains ("[WS+]  "); })) << tab->getLogText();
    tab->refreshStatusBar();
    EXPECT_TRUE (tab->getStatusText().startsWith ("Running  |  WS :" + juce::String (manager->getWsPort()))) << tab->getStatusText();
    h.editor->getAudioEngine().setSpatialEnabled (false);
}

TEST (MainEditorDiagnostics, TheEditorGoesWhileTheAccountTabWaitsForMe)
{
    ScriptedHttpServer server;
    ::setenv (cloud::BackendAuthClient::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8(), 1);
    auto slow = ScriptedResponse::json (200, "{}");
    slow.delayBeforeHeadersMs = 3000;
    server.addRoute ("GET", "/me", slow);
    {
        EditorHarness h (false);
        AppSettings::setBackendAuth ("access-token-0123456789", "refresh-token-0123456789", juce::Time::currentTimeMillis() + 3600000);
        cloud::BackendAuthClient::getInstance().resetForTesting();
        h.create();
        h.editor->getFeatures().diagnostics().getDebugWindow()->getAuthTab().doCallMe();
        ASSERT_TRUE (server.waitForRequests (1));
        h.editor.reset(); // the tab goes with the request still open
        pumpFor (300);    // its cut request's result arrives and finds no tab
    }
    ::unsetenv (cloud::BackendAuthClient::baseUrlEnvironmentVariable);
    cloud::BackendAuthClient::getInstance().resetForTesting();
    pumpFor (20);
}
} // namespace
} // namespace kavrodaw::test
