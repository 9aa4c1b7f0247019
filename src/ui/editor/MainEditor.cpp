#include "ui/editor/MainEditor.h"

#include "ui/debug/DebugConsole.h"

#include "ui/StartupQuestions.h"

#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "app/HotkeyManager.h"
#include "app/Logger.h"
#include "model/Project.h"
#include "onboarding/StarterProjectFactory.h"
#include "onboarding/UserProfileStore.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/editor/MainEditorMCPAdapter.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/OnboardingFeature.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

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

/** An agent's edit or save, an undo back to where the song was saved: the title's "*" follows
    at once, by whatever road the mark moved, not at the next tick of the editor's timer. */
struct MainEditor::TitleFollower final : model::Project::Listener, private juce::AsyncUpdater
{
    explicit TitleFollower (MainEditor& e) : editor (e) { editor.session_.getProject().addListener (this); }
    ~TitleFollower() override { editor.session_.getProject().removeListener (this); }

    void projectContentReplaced (model::Project&) override { triggerAsyncUpdate(); }
    void projectSavedStateChanged (model::Project&) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { editor.updateWindowTitle(); }

    MainEditor& editor;
};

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
    // The assistant over the session: the editor shows its parts and builds none of them.
    const auto createAssistant = services_.createAssistant != nullptr ? services_.createAssistant
                                                                      : services::AssistantServices::maker ({});
    assistant_ = createAssistant (session_);
    jassert (assistant_ != nullptr);
    setupUIComponents();
    features_ = std::make_unique<EditorFeatures> (*this);
    setupArrangementCallbacks();
    // The status toast sits above the chat panel and the voice pill.
    statusToast_ = std::make_unique<ui::StatusToast>();
    addChildComponent (*statusToast_);
    setupTransportCallbacks();
    finalizeConstructor();

    juce::Component::SafePointer<MainEditor> safeThis (this);
    // A plug-in window in front answers the main window's keys, as the detached mixer does.
    ui::PluginEditorWindow::setMainWindowKeys (*this, [safeThis] (const juce::KeyPress& key)
    {
        return safeThis != nullptr && safeThis->mixerWindowKeyPressed (key);
    });
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->getFeatures().documents().offerCrashRecovery();
    });
}

MainEditor::~MainEditor()
{
    ui::PluginEditorWindow::clearMainWindowKeys (*this);
    ui::StartupQuestions::instance().clear(); // questions waiting to be put belong to this editor
    clearManualUpdateCallbacks();
    updateChecker_.reset();
    stopTimer();
    titleFollower_.reset();
    session_.getDocuments().setHooks ({});

    // Each feature's part, in the feature list's teardown order, while the assistant is whole.
    features_->shutdown();


    // The features' shutdown let the agents' adapter and the diagnostics wiring go; then the
    // closed docked editors; then the assistant, which stops the server (its pending
    // message-thread steps are withdrawn, never run), the chat, the model loader, the
    // library's scans and the audio-to-MIDI jobs, and takes its players back from the engine.
    retiredComponents_.clear();
    assistant_.reset();
    // What is left of the features goes after the assistant, in the reverse of their order.
    features_.reset();

    session_.getDocuments().releaseLockFile();
    session_.getPluginManager().removeListener (this);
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
std::unique_ptr<mcp::MCPUIActionListener> MainEditor::makeAgentUiAdapter (mcp::MCPToolRegistry& registry)
{
    return std::make_unique<ui::MainEditorMCPAdapter> (*this, registry);
}

void MainEditor::setupTransportCallbacks()
{
    if (transportBar_ == nullptr)
        return;

    transportBar_->onToggleSampleBrowser = [this] { features_->sampleLibrary().toggleSampleBrowser(); };
    transportBar_->onToggleAIPanel = [this] { getFeatures().chat().toggleAICommandPanel(); };
    transportBar_->onToggleGamePanel = [this] { features_->game().toggleGamePanel(); };
    transportBar_->onToggleVeriZudoz = [this] { features_->remix().toggleVeriZudoz(); };
    transportBar_->onToggleSpatial = [this]
    {
        session_.getAudioEngine().setSpatialEnabled (! session_.getAudioEngine().isSpatialEnabled());
        getFeatures().diagnostics().attachSpatialDebugStore();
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
    transportBar_->onDownloadTaggingModel = [this] { features_->sampleLibrary().showClapDownloadDialog(); };
    transportBar_->onStatusMessage = [this] (const juce::String& text) { showStatusToast (text, {}, 5000); };
}

void MainEditor::finalizeConstructor()
{

    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    grabKeyboardFocus();

    tooltipWindow_ = std::make_unique<ui::HoverTooltips> (*this, 500);
    features_->start();

    setSize (1440, 900);
    session_.getDocuments().markAutosaveNow();
    startTimer (500);
    titleFollower_ = std::make_unique<TitleFollower> (*this);
    updateWindowTitle();
    syncPanelToggleButtons();
    if (auto* console = getFeatures().diagnostics().getDebugConsole())
        console->toFront (false);
}

//==============================================================================
void MainEditor::relayout()
{
    resized();
    syncPanelToggleButtons();
}

bool MainEditor::runOnboardingNow (bool restart, int stepIndex)
{
    return getFeatures().onboarding().runOnboardingNow (restart, stepIndex);
}

void MainEditor::setUpdateDialogLauncher (std::function<void (UpdateInfo)> launcher)
{
    updateDialogLauncher_ = std::move (launcher);
}

//==============================================================================


} // namespace kavrodaw::ui
