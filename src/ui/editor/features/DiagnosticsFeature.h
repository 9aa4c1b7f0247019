#pragma once

#include "app/Logger.h"
#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw
{
class SpatialManager;
} // namespace kavrodaw

namespace kavrodaw::mcp
{
class MCPUIActionListener;
} // namespace kavrodaw::mcp

namespace kavrodaw::spatial
{
class SpatialEventStore;
} // namespace kavrodaw::spatial

namespace kavrodaw::ui
{
class DebugConsole;
class DebugEventStore;
class DebugWindow;
class MCPEventStore;
class UndoHistoryWindow;

/** The diagnostics: the debug event store (the chat's trace listener, fed every log
    line too), the debug console over the editor, the debug window with its spatial
    and MCP tabs, the spatial and MCP event stores, the undo history window, and the
    MCP server's way into the editor (the agents' user-interface adapter).

    Made with the stores, console, window and adapter; its shutdown lets the adapter
    go and unhooks the sink, relay and trace listener while the assistant is whole;
    the views go before the stores they read, after the assistant.

    Message thread only.
*/
class DiagnosticsFeature final : public EditorFeature
{
public:
    explicit DiagnosticsFeature (EditorHost& host);
    ~DiagnosticsFeature() override;

    void shutdown() override;

    void toggleDebugConsole();
    void toggleDebugWindow();
    void toggleMCPServer();
    void toggleUndoHistoryPanel();

    void openDebugConsoleWithFilter (const juce::String& filter);
    /** Hands the spatial event store to a companion stack that started without it. */
    void attachSpatialDebugStore();

    // The diagnostics, for the shell's checks and tests.
    ui::DebugEventStore* getDebugEventStore() noexcept { return debugEventStore_.get(); }
    ui::MCPEventStore* getMCPEventStore() noexcept { return mcpEventStore_.get(); }
    ui::DebugConsole* getDebugConsole() noexcept { return debugConsole_.get(); }
    ui::UndoHistoryWindow* getUndoHistoryWindow() noexcept { return undoHistoryWindow_.get(); }
    ui::DebugWindow* getDebugWindow() noexcept { return debugWindow_.get(); }
    spatial::SpatialEventStore* getSpatialEventStore() noexcept { return spatialEventStore_.get(); }

private:
    /** The tool windows answer their own toggle key while they have the keyboard, as the
        main window does. */
    class ToolWindowKeys;

    void teardownDiagnosticsWiring();

    EditorHost& host_;
    // The stores outlive the console and window that read them. The log sink reaches the
    // debug store through a weak reference: lines posted before the sink went back may
    // arrive once the store is gone.
    std::shared_ptr<ui::DebugEventStore> debugEventStore_;
    std::unique_ptr<ui::MCPEventStore> mcpEventStore_;
    // Outlives the windows it listens to (they go first in the destructor).
    std::unique_ptr<ToolWindowKeys> toolWindowKeys_;
    std::unique_ptr<ui::DebugConsole> debugConsole_;
    std::unique_ptr<ui::UndoHistoryWindow> undoHistoryWindow_;
    std::unique_ptr<spatial::SpatialEventStore> spatialEventStore_;
    std::unique_ptr<ui::DebugWindow> debugWindow_;
    SpatialManager* spatialManagerWithStore_ = nullptr;
    int traceRelayId_ = -1;
    int mcpStoreCallbackId_ = -1;
    Logger::Sink previousLogSink_;
    bool logSinkInstalled_ = false;
    // The MCP server's way into the editor: it goes first in the shutdown, so that no agent
    // reaches a panel being torn down.
    std::unique_ptr<mcp::MCPUIActionListener> mcpAdapter_;

    JUCE_DECLARE_NON_COPYABLE (DiagnosticsFeature)
};
} // namespace kavrodaw::ui
