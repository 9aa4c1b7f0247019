#include "ui/editor/features/DiagnosticsFeature.h"

#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/UndoHistoryWindow.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/HotkeyManager.h"
#include "app/LoggerSink.h"
#include "engine/spatial/SpatialManager.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolRegistry.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "spatial/SpatialEventStore.h"

#include <utility>

namespace kavrodaw::ui
{
class DiagnosticsFeature::ToolWindowKeys final : public juce::KeyListener
{
public:
    explicit ToolWindowKeys (DiagnosticsFeature& owner) : feature (owner) {}

    bool keyPressed (const juce::KeyPress& key, juce::Component* window) override
    {
        auto& keys = HotkeyManager::getInstance();
        const bool debugKey = window == feature.debugWindow_.get() && keys.matchesCommand (HotkeyCommand::toggleDebugWindow, key);
        const bool undoKey = window == feature.undoHistoryWindow_.get() && HotkeyManager::menuKeyItemOwning (key) == MenuKeyItem::undoHistory
                          && ! keys.isKeyChosenForAnother (key, -1);
        if (! debugKey && ! undoKey)
            return false;
        // Hidden after the key's dispatch has left the window, whose native window goes with it.
        juce::MessageManager::callAsync ([safeWindow = juce::Component::SafePointer<juce::Component> (window), debugKey]
        {
            if (auto* debug = dynamic_cast<ui::DebugWindow*> (safeWindow.getComponent()); debug != nullptr && debugKey)
                debug->toggleVisibility();
            else if (auto* undo = dynamic_cast<ui::UndoHistoryWindow*> (safeWindow.getComponent()); undo != nullptr && ! debugKey)
                undo->toggleVisibility();
        });
        return true;
    }

private:
    DiagnosticsFeature& feature;
};

DiagnosticsFeature::DiagnosticsFeature (EditorHost& host) : host_ (host), toolWindowKeys_ (std::make_unique<ToolWindowKeys> (*this))
{
    auto& processor = host_.getAssistant().getCommandProcessor();
    auto& editor = host_.getEditorComponent();

    // The debug event store is the chat's one trace listener; every log line joins it,
    // and the process's own sink still gets each line first.
    debugEventStore_ = std::make_shared<ui::DebugEventStore>();
    processor.traceListener = debugEventStore_.get();
    previousLogSink_ = currentLogSink();
    Logger::setSink ([store = std::weak_ptr<ui::DebugEventStore> (debugEventStore_), previous = previousLogSink_] (const juce::String& line)
    {
        if (previous != nullptr)
            previous (line);
        if (auto live = store.lock())
            live->onAITraceEvent (ui::makeLogLineEvent (line));
    });
    logSinkInstalled_ = true;

    debugConsole_ = std::make_unique<ui::DebugConsole> (*debugEventStore_, processor);
    editor.addChildComponent (*debugConsole_);
    debugConsole_->setVisible (false);
    debugWindow_ = std::make_unique<ui::DebugWindow> (*debugEventStore_, processor);
    debugWindow_->addKeyListener (toolWindowKeys_.get());

    spatialEventStore_ = std::make_unique<spatial::SpatialEventStore>();
    attachSpatialDebugStore();
    debugWindow_->addSpatialTab (*spatialEventStore_, host_.getSession().getAudioEngine());

    // The MCP store copies the bus's events; the relay hands every trace event to the bus
    // (which raises "ai." events for the pipeline's kinds and ignores log lines).
    mcpEventStore_ = std::make_unique<ui::MCPEventStore>();
    auto& bus = host_.getAssistant().getMcpServer().eventBus();
    mcpStoreCallbackId_ = bus.addUICallback ([store = mcpEventStore_.get()] (const mcp::MCPEvent& event)
    {
        store->onMCPEvent ({ (int) event.kind, event.name, event.data, event.timestamp });
    });
    traceRelayId_ = debugEventStore_->addUICallback ([&bus] (const ai::AITraceEvent& event)
    {
        bus.onAITraceEvent (event);
    });
    debugWindow_->addMCPTab (*mcpEventStore_);

    mcpAdapter_ = host_.makeAgentUiAdapter (host_.getAssistant().getMcpServer().toolRegistry());
}

DiagnosticsFeature::~DiagnosticsFeature()
{
    // The diagnostics views go before the stores they read.
    if (debugConsole_ != nullptr)
        host_.getEditorComponent().removeChildComponent (debugConsole_.get());
    debugConsole_.reset();
    debugWindow_.reset();
    if (auto* manager = host_.getSession().getAudioEngine().getSpatialManager())
        manager->setDebugStore (nullptr);
    spatialManagerWithStore_ = nullptr;
    undoHistoryWindow_.reset();
    mcpEventStore_.reset();
    debugEventStore_.reset();
}

void DiagnosticsFeature::shutdown()
{
    // The adapter goes first, so that no agent reaches a panel being torn down.
    mcpAdapter_.reset();
    teardownDiagnosticsWiring();
}

void DiagnosticsFeature::attachSpatialDebugStore()
{
    auto* manager = host_.getSession().getAudioEngine().getSpatialManager();
    if (manager == spatialManagerWithStore_ || spatialEventStore_ == nullptr)
        return;
    spatialManagerWithStore_ = manager;
    if (manager != nullptr)
        manager->setDebugStore (spatialEventStore_.get());
}

void DiagnosticsFeature::teardownDiagnosticsWiring()
{
    // Nothing may reach the bus, the stores or this editor once teardown has begun:
    // the sink goes back to the process's, the relay and the trace listener go.
    if (logSinkInstalled_)
    {
        Logger::setSink (previousLogSink_);
        logSinkInstalled_ = false;
    }
    if (debugEventStore_ != nullptr)
        debugEventStore_->removeUICallback (std::exchange (traceRelayId_, -1));
    auto& processor = host_.getAssistant().getCommandProcessor();
    if (processor.traceListener == debugEventStore_.get())
        processor.traceListener = nullptr;
    if (mcpStoreCallbackId_ >= 0)
        host_.getAssistant().getMcpServer().eventBus().removeUICallback (std::exchange (mcpStoreCallbackId_, -1));
}

//==============================================================================
void DiagnosticsFeature::toggleDebugConsole()
{
    if (debugConsole_ == nullptr)
        return;
    debugConsole_->toggle();
    if (debugConsole_->isConsoleOpen())
        debugConsole_->toFront (false);
}

void DiagnosticsFeature::toggleDebugWindow()
{
    if (debugWindow_ == nullptr)
        return;
    debugWindow_->toggleVisibility();
}

void DiagnosticsFeature::toggleUndoHistoryPanel()
{
    if (undoHistoryWindow_ == nullptr)
    {
        undoHistoryWindow_ = std::make_unique<ui::UndoHistoryWindow> (host_.getSession().getActionExecutor());
        undoHistoryWindow_->addKeyListener (toolWindowKeys_.get());
    }
    undoHistoryWindow_->toggleVisibility();
}

void DiagnosticsFeature::openDebugConsoleWithFilter (const juce::String& filter)
{
    if (debugConsole_ == nullptr)
        return;
    debugConsole_->openWithFilter (filter);
}

void DiagnosticsFeature::toggleMCPServer()
{
    auto& assistant = host_.getAssistant();
    auto& server = assistant.getMcpServer();
    if (server.isRunning())
        server.stop();
    else
        server.start (assistant.getOptions().mcpWebSocketPort, assistant.getOptions().mcpHttpPort);
}
} // namespace kavrodaw::ui
