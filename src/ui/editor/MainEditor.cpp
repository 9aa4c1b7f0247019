#include "ui/editor/MainEditor.h"

#include "ui/chat/AIChatPanel.h"
#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/UndoHistoryWindow.h"

#include "ui/StartupQuestions.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "app/HotkeyManager.h"
#include "app/Logger.h"
#include "app/LoggerSink.h"
#include "engine/spatial/SpatialManager.h"
#include "mcp/MCPServer.h"
#include "ui/onboarding/ChatBridge.h"
#include "ui/onboarding/OnboardingCoordinator.h"
#include "ui/onboarding/SpotlightOverlay.h"
#include "onboarding/StarterProjectFactory.h"
#include "onboarding/UserProfileStore.h"
#include "spatial/SpatialEventStore.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/editor/MainEditorLibraryUi.h"
#include "ui/editor/MainEditorMCPAdapter.h"
#include "ui/editor/MidiRenderProgressOverlay.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/plugin_windows/PluginBlacklistWindow.h"
#include "ui/plugin_windows/PluginFavoritesPanel.h"
#include "ui/plugin_windows/PluginLibraryWindow.h"
#include "ui/editor/VoiceAssistantAdapter.h"
#include "ui/voice/VoiceAssistantOverlay.h"
#include "voice/VoiceAssistantListener.h"

namespace kavrodaw::ui
{
using onboarding::UserProfileStore;
using onboarding::starter::StarterProjectFactory;

namespace
{
    /** The starter project on the first launch; otherwise (or when none is made) null,
        and the session starts a "New Project". */
    std::unique_ptr<model::Project> startingProject()
    {
        if (UserProfileStore::isStarterProjectLoaded())
            return nullptr;

        Logger::info ("MainEditor: first launch detected -- loading starter project");
        auto project = StarterProjectFactory::createStarterProject();
        if (project != nullptr)
            UserProfileStore::setStarterProjectLoaded (true);
        return project;
    }
} // namespace

MainEditor::MainEditor() : MainEditor (Services {}) {}

MainEditor::MainEditor (Services services)
    : session_ (startingProject()),
      mixerToggleButton_ (ui::Icons::mixer(), true),
      services_ (std::move (services))
{
    setComponentID ("MainEditor");
    HotkeyManager::getInstance().registerDefaults();

    // Replacing the document drops and rebuilds the views of its tracks around the load.
    session_.getDocuments().setHooks ({
        .beforeTracksReplaced = [this] { clearPanelsBeforeProjectReplacesTracks(); },
        .afterTracksReplaced = [this] (bool replaced)
        {
            if (replaced)
                selectedTrackIds_.clear(); // ids of tracks that are gone
            rebuildPanelsAfterProjectReplacedTracks();
        },
        .afterEngineRebuilt = [this] { autoLoadRuruvazAIfAvailable(); },
    });

    setupPluginManager();
    setupAudioEngine();
    setupAssistant();
    setupUIComponents();
    features_ = std::make_unique<EditorFeatures> (*this);
    wireGameAndGeneration();
    setupArrangementCallbacks();
    setupAICommandProcessor();
    setupVoiceAssistant();
    setupDebugAndMCP();
    setupTransportCallbacks();
    finalizeConstructor();

    juce::Component::SafePointer<MainEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->offerCrashRecovery();
    });
}

MainEditor::~MainEditor()
{
    ui::StartupQuestions::instance().clear(); // questions waiting to be put belong to this editor
    clearManualUpdateCallbacks();
    updateChecker_.reset();
    stopTimer();
    session_.getDocuments().setHooks ({});

    // Each feature's part, in the feature list's teardown order, while the assistant is whole.
    features_->shutdown();

    // Onboarding's steps reach the chat panel, the spotlight and the editor: they go first.
    shutdownOnboarding();
    // The video import panel goes first: it listens to the assistant's import manager.
    youtubeImportPanel_.reset();
    shutdownVoiceAssistant();
    shutdownAIChatPanel();
    // A render or export still running stops and its thread is joined while the engine is whole.
    stopRenderJob();
    pluginLibraryWindow_.reset();
    pluginBlacklistWindow_.reset();
    pluginFavoritesPanel_.reset();
    if (auto* window = sampleFoldersWindow_.getComponent())
        window->exitModalState (0); // the dialog deletes itself; its buttons check for the editor
    if (midiRenderOverlay_ != nullptr)
        removeChildComponent (midiRenderOverlay_.get());
    midiRenderOverlay_.reset();

    // The library's views go before the agents and the chat that reach them: the row reader
    // is joined, the tool registry lets go of the catalogue.
    shutdownSampleLibraryUi();

    // The adapter goes first, so that no agent reaches a panel being torn down; then the
    // closed docked editors; then the assistant, which stops the server (its pending
    // message-thread steps are withdrawn, never run), the chat, the model loader, the
    // library's scans and the audio-to-MIDI jobs, and takes its players back from the engine.
    mcpAdapter_.reset();
    teardownDiagnosticsWiring();
    retiredComponents_.clear();
    shutdownGeneration();
    shutdownAssistant();
    // What is left of the features goes after the assistant, in the reverse of their order.
    features_.reset();
    // The diagnostics views go before the stores they read.
    if (debugConsole_ != nullptr)
        removeChildComponent (debugConsole_.get());
    debugConsole_.reset();
    debugWindow_.reset();
    if (auto* manager = audioEngine_.getSpatialManager())
        manager->setDebugStore (nullptr);
    spatialManagerWithStore_ = nullptr;
    undoHistoryWindow_.reset();
    mcpEventStore_.reset();
    debugEventStore_.reset();

    session_.getDocuments().releaseLockFile();
    pluginManager_->removeListener (this);
    session_.shutdownAudio();

    // The panels go in a fixed order once no audio callback runs.
    mixerSlideAnimator_.cancelAllAnimations (false);
    transportBar_.reset();
    mixerPanel_.reset(); // a detached mixer goes with its window, among the remaining members
    arrangementView_.reset();
    if (leftTabs_ != nullptr)
    {
        leftTabs_->getTabbedButtonBar().setLookAndFeel (nullptr);
        leftTabs_.reset();
    }
    midiBrowserPanel_.reset();
    trackListPanel_.reset();
    retiredComponents_.clear();
}

//==============================================================================
void MainEditor::setupAssistant()
{
    const auto create = services_.createAssistant != nullptr ? services_.createAssistant
                                                             : services::AssistantServices::maker ({});
    assistant_ = create (session_);
    jassert (assistant_ != nullptr);
    aiCommandProcessor_ = &assistant_->getCommandProcessor();
    mcpServer_ = &assistant_->getMcpServer();
    transcriptionController_ = &assistant_->getTranscriptionController();
    sampleLibrary_ = assistant_->getSampleLibrary();
}

void MainEditor::shutdownAssistant()
{
    if (assistant_ == nullptr)
        return;
    aiCommandProcessor_ = nullptr;
    mcpServer_ = nullptr;
    transcriptionController_ = nullptr;
    sampleLibrary_ = nullptr;
    assistant_.reset();
}

void MainEditor::setupDebugAndMCP()
{
    statusToast_ = std::make_unique<ui::StatusToast>();
    addChildComponent (*statusToast_);

    // The debug event store is the chat's one trace listener; every log line joins it,
    // and the process's own sink still gets each line first.
    debugEventStore_ = std::make_unique<ui::DebugEventStore>();
    aiCommandProcessor_->traceListener = debugEventStore_.get();
    previousLogSink_ = currentLogSink();
    juce::Component::SafePointer<MainEditor> safeThis (this);
    Logger::setSink ([safeThis, previous = previousLogSink_] (const juce::String& line)
    {
        if (previous != nullptr)
            previous (line);
        if (safeThis != nullptr && safeThis->debugEventStore_ != nullptr)
            safeThis->debugEventStore_->onAITraceEvent (ui::makeLogLineEvent (line));
    });
    logSinkInstalled_ = true;

    debugConsole_ = std::make_unique<ui::DebugConsole> (*debugEventStore_, *aiCommandProcessor_);
    addChildComponent (*debugConsole_);
    debugConsole_->setVisible (false);
    debugWindow_ = std::make_unique<ui::DebugWindow> (*debugEventStore_, *aiCommandProcessor_);

    spatialEventStore_ = std::make_unique<spatial::SpatialEventStore>();
    attachSpatialDebugStore();
    debugWindow_->addSpatialTab (*spatialEventStore_, audioEngine_);

    // The MCP store copies the bus's events; the relay hands every trace event to the bus
    // (which raises "ai." events for the pipeline's kinds and ignores log lines).
    mcpEventStore_ = std::make_unique<ui::MCPEventStore>();
    auto& bus = mcpServer_->eventBus();
    mcpStoreCallbackId_ = bus.addUICallback ([store = mcpEventStore_.get()] (const mcp::MCPEvent& event)
    {
        store->onMCPEvent ({ (int) event.kind, event.name, event.data, event.timestamp });
    });
    traceRelayId_ = debugEventStore_->addUICallback ([&bus] (const ai::AITraceEvent& event)
    {
        bus.onAITraceEvent (event);
    });
    debugWindow_->addMCPTab (*mcpEventStore_);

    mcpAdapter_ = std::make_unique<ui::MainEditorMCPAdapter> (*this, mcpServer_->toolRegistry());
}

void MainEditor::attachSpatialDebugStore()
{
    auto* manager = audioEngine_.getSpatialManager();
    if (manager == spatialManagerWithStore_ || spatialEventStore_ == nullptr)
        return;
    spatialManagerWithStore_ = manager;
    if (manager != nullptr)
        manager->setDebugStore (spatialEventStore_.get());
}

void MainEditor::teardownDiagnosticsWiring()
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
    if (aiCommandProcessor_ != nullptr && aiCommandProcessor_->traceListener == debugEventStore_.get())
        aiCommandProcessor_->traceListener = nullptr;
    if (mcpServer_ != nullptr && mcpStoreCallbackId_ >= 0)
        mcpServer_->eventBus().removeUICallback (std::exchange (mcpStoreCallbackId_, -1));
}

void MainEditor::setupTransportCallbacks()
{
    if (transportBar_ == nullptr)
        return;

    transportBar_->onToggleSampleBrowser = [this] { toggleSampleBrowser(); };
    transportBar_->onToggleAIPanel = [this] { toggleAICommandPanel(); };
    transportBar_->onToggleGamePanel = [this] { features_->game().toggleGamePanel(); };
    transportBar_->onToggleVeriZudoz = [this] { features_->remix().toggleVeriZudoz(); };
    transportBar_->onToggleSpatial = [this]
    {
        audioEngine_.setSpatialEnabled (! audioEngine_.isSpatialEnabled());
        attachSpatialDebugStore();
        syncPanelToggleButtons();
    };
    transportBar_->onToggleMarkerLane = [this]
    {
        if (arrangementView_ != nullptr)
            arrangementView_->toggleMarkerLane();
    };
    transportBar_->onToggleMixerDetach = [this]
    {
        if (mixerWindow_ != nullptr)
            attachMixer();
        else
            detachMixer();
    };
    transportBar_->onDownloadTaggingModel = [this] { showClapDownloadDialog(); };
}

void MainEditor::finalizeConstructor()
{
    wireSampleLibrary();
    applyVoiceSettings();

    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    grabKeyboardFocus();

    tooltipWindow_ = std::make_unique<ui::HoverTooltips> (*this, 500);
    features_->start();
    setupOnboardingSurfaces();

    setSize (1440, 900);
    session_.getDocuments().markAutosaveNow();
    startTimer (500);
    updateWindowTitle();
    syncPanelToggleButtons();
    if (debugConsole_ != nullptr)
        debugConsole_->toFront (false);
}

//==============================================================================
void MainEditor::relayout()
{
    resized();
    syncPanelToggleButtons();
}

void MainEditor::setUpdateDialogLauncher (std::function<void (UpdateInfo)> launcher)
{
    updateDialogLauncher_ = std::move (launcher);
}

//==============================================================================


} // namespace kavrodaw::ui
