#pragma once

#include "ui/debug/DebugEventStores.h"

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ai
{
class AICommandProcessor;
} // namespace kavrodaw::ai

namespace kavrodaw
{
class AudioEngine;
} // namespace kavrodaw

namespace kavrodaw::spatial
{
class SpatialEventStore;
} // namespace kavrodaw::spatial

namespace kavrodaw::ui
{
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
class DebugTraceTab;
class DebugLogsTab;
class DebugInspectorTab;
class DebugAuthTab;
class DebugFlagsTab;
class DebugSpatialTab;
class DebugMCPTab;

/** "Debug Tools": a top-level window of developer tabs ("AI Trace", "Logs",
    "Inspector", "Auth", "Flags", then "Spatial" and "MCP" once added). Built
    hidden; shown and hidden, never rebuilt; closing only hides it. It has a native
    window only while shown. Message thread only.
*/
class DebugWindow final : public juce::DocumentWindow
{
public:
    DebugWindow (DebugEventStore& store, ai::AICommandProcessor& processor);
    ~DebugWindow() override;

    void toggleVisibility();
    void closeButtonPressed() override;

    void addSpatialTab (spatial::SpatialEventStore& store, AudioEngine& engine);
    void addMCPTab (MCPEventStore& store);

    juce::TabbedComponent& getTabs() noexcept { return *tabs; }
    DebugTraceTab& getTraceTab() noexcept { return *traceTab; }
    DebugLogsTab& getLogsTab() noexcept { return *logsTab; }
    DebugInspectorTab& getInspectorTab() noexcept { return *inspectorTab; }
    DebugAuthTab& getAuthTab() noexcept { return *authTab; }
    DebugFlagsTab& getFlagsTab() noexcept { return *flagsTab; }
    DebugSpatialTab* getSpatialTab() noexcept { return spatialTab.get(); }
    DebugMCPTab* getMCPTab() noexcept { return mcpTab.get(); }

private:
    std::unique_ptr<juce::TabbedComponent> tabs;
    std::unique_ptr<DebugTraceTab> traceTab;
    std::unique_ptr<DebugLogsTab> logsTab;
    std::unique_ptr<DebugInspectorTab> inspectorTab;
    std::unique_ptr<DebugAuthTab> authTab;
    std::unique_ptr<DebugFlagsTab> flagsTab;
    std::unique_ptr<DebugSpatialTab> spatialTab;
    std::unique_ptr<DebugMCPTab> mcpTab;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugWindow)
};
} // namespace kavrodaw::ui
