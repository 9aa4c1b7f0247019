#pragma once

#include "services/AssistantServices.h"
#include "session/Session.h"
#include "app/Logger.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/AISettingsAvailability.h"
#include "ui/editor/EditorSlots.h"
#include "ui/editor/ManualUpdateCheck.h"
#include "ui/editor/MixerWindow.h"
#include "ui/editor/features/EditorHost.h"
#include "ui/HoverTooltips.h"
#include "ui/IconButton.h"
#include "ui/ShellEditor.h"
#include "ui/StatusToast.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace kavrodaw::mcp
{
class MCPUIActionListener;
} // namespace kavrodaw::mcp

namespace kavrodaw::ui
{
/** How the main editor's docked panels stand: the mixer's slide, the piano roll's
    height, the maximised editors and the width of the right-hand column. */
struct EditorDockState
{
    bool mixerSlideOpen = false;
    int mixerSlideHeight = 0;
    int pianoRollHeight = 0;
    bool pianoRollMaximised = false;
    bool audioInspectorMaximised = false;
    int sidePanelWidth = 420;
};

/** A drag of the right-hand column's edge: where it began, and whether the edge is the docked browser's. */
struct EditorEdgeDrag
{
    bool active = false;
    bool browser = false;
    int startScreenX = 0, startWidth = 420;
};

/** The grips of the mixer's slide, the remix panel and the piano roll (MainEditorGrips.h). */
struct EditorGrips
{
    std::unique_ptr<juce::Component> mixer, remix, pianoRoll;
};

/** The one content component of the main window: it holds the session (project,
    audio engine, plug-in manager, undo manager and the document and instrument
    services) and the assistant over it, owns its own panels (transport bar, left
    tabs, arrangement, mixer, piano roll, audio inspector), lays everything out by
    view mode, and answers the global keys and the five menus. The rest is the
    features' (EditorFeatures.h): each owns its panels, windows and threads, and
    the editor makes, starts and shuts them down in the list's order.

    The editor's own panels sit in slots whose types EditorSlots.h names; each is
    made in setupUIComponents and wired by callback members.

    Message thread only.
*/
class MainEditor final : public ShellEditor,
                         public EditorHost,
                         public juce::DragAndDropContainer,
                         public plugins::PluginManager::Listener,
                         public juce::Timer
{
public:
    /** What the application hands the editor. */
    struct Services
    {
        /** Makes the update check of the Help menu; may be empty (no check). */
        std::function<std::unique_ptr<ui::ManualUpdateCheck>()> createUpdateCheck;

        /** Asks whether to run the first plug-in scan and answers true for "Scan Now";
            empty shows the editor's own alert window.
        */
        std::function<void (std::function<void (bool scanNow)> answer)> askFirstPluginScan;

        /** Makes the assistant (tool registry, chat, MCP server, stems, sample library,
            audio-to-MIDI) over the editor's session; empty: the services with their
            default options. The editor shows them and builds none of them itself. */
        std::function<std::unique_ptr<services::AssistantServices> (Session&)> createAssistant;
    };

    MainEditor();
    explicit MainEditor (Services services);
    ~MainEditor() override;

    //==============================================================================
    // Shell
    bool requestQuitWithSave() override;
    bool writeCrashRecovery() override;
    void openProjectFile (const juce::File& file) override;
    juce::String whyNoProjectCanOpenNow() override;
    void updateWindowTitle() override;
    void setUpdateDialogLauncher (std::function<void (UpdateInfo)> launcher) override;
    /** The onboarding feature's start of a run (OnboardingFeature::runOnboardingNow). */
    bool runOnboardingNow (bool restart, int stepIndex) override;
    bool openSamplerEditorForTrack (int trackIndex) override;
    bool openPianoRollByIndex (int trackIndex, int clipIndex) override;

    /** The window title the timer sets: "Kavro [BETA] - " + the name + " *" while dirty. */
    juce::String getWindowTitle() const;

    //==============================================================================
    // View modes and layout
    void setViewMode (ViewMode mode) override;
    ViewMode getViewMode() const noexcept override { return viewMode_; }
    void toggleMixerSlidePanel();
    void detachMixer();
    void attachMixer();
    int transportBarHeight() const override;

    //==============================================================================
    // Keys, toggles and the status toast
    void toggleRecordQuantizeShortcut();
    void showStatusToast (const juce::String& text, std::function<void()> onDetails, int durationMs) override;
    /** Shows why the undo or redo just asked for was not done, when it was not. */
    void sayWhyAStepWasNotDone (const juce::String& what, const juce::String& description);
    /** The undo (undoing) or redo key: the step taken at once, or, while a song's plug-ins are
        made in steps, once they are, after the gestures that wait for them (getLastKeyAnswer
        says it waits). False when there was no step to take. */
    bool stepKeyPressed (bool undoing);
    /** Undoes or redoes the last step as the key asks, and says what it did. */
    bool takeStepForKey (bool undoing);
    /** After an undo or redo key: what the step taken was (getLastKeyAnswer), why it was not
        done, or that there was none to take (getLastKeyRefusal). */
    void sayWhatAStepKeyDid (const juce::String& what, bool stepTaken, const juce::String& description);
    /** What the last key given to keyPressed showed when what it asked for was not done (an
        undo or redo, AI Settings where this build withholds them); empty otherwise. */
    const juce::String& getLastKeyRefusal() const noexcept { return lastKeyRefusal; }
    /** What the last key given to keyPressed did, in words, when it was an undo or redo that was
        done ("Undid \"Rename track\"."); empty otherwise. */
    const juce::String& getLastKeyAnswer() const noexcept { return lastKeyAnswer; }

    //==============================================================================
    // Plug-ins
    void triggerPluginRescan();
    void pluginScanStarted() override;
    void pluginScanFinished() override;
    void pluginAdded (const plugins::PluginDescription&) override;

    //==============================================================================
    // Docked editors and side panels
    void openPianoRoll (model::Track&, model::Clip&);
    void openPianoRollMultiClip (const std::vector<ui::slots::PianoRollClipRef>& clips);
    void closePianoRoll() override;
    void openAudioInspector (model::Track&, model::Clip&);
    void closeAudioInspector() override;

    /** Puts a floating panel into its slot (an empty slot removes it), then lays out. */
    void setFloatingPanel (FloatingPanel which, FloatingPanelSlot slot) override;
    void showFloatingPanel (FloatingPanel which, bool visible) override;
    void toggleFloatingPanel (FloatingPanel which) override;
    bool isFloatingPanelShown (FloatingPanel which) const override;
    void hideSidePanelAtOnce (FloatingPanel which) override;

    void syncPanelToggleButtons() override;
    void syncTrackListTopMarginWithArrangement();
    /** Opening or starting a project replaces every track: the track list and the
        mixer drop their views of the old tracks first and rebuild from the new
        ones afterwards, so no header or strip outlives the track it shows. */
    void clearPanelsBeforeProjectReplacesTracks();
    void rebuildPanelsAfterProjectReplacedTracks();

    //==============================================================================
    // The document's engine and dialogs (MainEditorDocument.cpp)
    void rebuildEngineAfterProjectChange() override;
    /** Loads the monitor plug-in on the master bus when it is installed (monitor only). */
    void autoLoadRuruvazAIfAvailable();

    /** Replaces the choosers and boxes of the document and MIDI commands (tests answer them). */
    void setDialogs (std::unique_ptr<ui::EditorDialogs> dialogs);
    ui::EditorDialogs& getDialogs() noexcept override { return *dialogs_; }

    //==============================================================================
    // Menus
    juce::PopupMenu createFileMenu() override;
    juce::PopupMenu createToolsMenu() override;
    juce::PopupMenu createSettingsMenu() override;
    juce::PopupMenu createHelpMenu() override;
    juce::PopupMenu createDeveloperMenu() override;
    void handleFileMenu (int itemId) override;
    void handleToolsMenu (int itemId) override;
    void handleSettingsMenu (int itemId) override;
    void handleHelpMenu (int itemId) override;
    void handleDeveloperMenu (int itemId) override;
    void showAudioDeviceSettingsDialog();
    void clearManualUpdateCallbacks();

    //==============================================================================
    // Component
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    /** A key the detached mixer's window left unused: the main window's commands, but for the
        arrangement's clip edits (the clips are not what the mixer shows). */
    bool mixerWindowKeyPressed (const juce::KeyPress&);
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    //==============================================================================
    // Read access for the application's tools and for tests
    model::Project& getProject() noexcept { return session_.getProject(); }
    AudioEngine& getAudioEngine() noexcept { return session_.getAudioEngine(); }
    juce::UndoManager& getUndoManager() noexcept { return session_.getUndoManager(); }
    model::ActionExecutor& getActionExecutor() noexcept { return session_.getActionExecutor(); }
    plugins::PluginManager* getPluginManager() noexcept { return &session_.getPluginManager(); }
    Session& getSession() noexcept override { return session_; }
    /** The assistant the editor shows, from construction until destruction. */
    services::AssistantServices& getAssistant() noexcept override { return *assistant_; }
    /** The features, from construction until the end of the editor's teardown. */
    EditorFeatures& getFeatures() noexcept override { return *features_; }
    juce::Component& getEditorComponent() noexcept override { return *this; }
    /** A MainEditorMCPAdapter over this editor and the MCP server's tool registry. */
    std::unique_ptr<mcp::MCPUIActionListener> makeAgentUiAdapter (mcp::MCPToolRegistry& registry) override;
    void relayout() override;
    /** The MCP server, from construction until destruction. */
    mcp::MCPServer* getMcpServer() noexcept { return assistant_ != nullptr ? &assistant_->getMcpServer() : nullptr; }

    /** The chat's command processor, from construction until destruction. */
    ai::AICommandProcessor* getAICommandProcessor() noexcept { return assistant_ != nullptr ? &assistant_->getCommandProcessor() : nullptr; }
    ui::slots::TransportBar* getTransportBar() noexcept { return transportBar_.get(); }
    juce::TabbedComponent* getLeftTabs() noexcept override { return leftTabs_.get(); }
    ui::slots::TrackListPanel* getTrackListPanel() noexcept { return trackListPanel_.get(); }
    ui::slots::ArrangementView* getArrangementView() noexcept override { return arrangementView_.get(); }
    ui::slots::MixerPanel* getMixerPanel() noexcept { return mixerPanel_.get(); }
    ui::MixerWindow* getMixerWindow() noexcept { return mixerWindow_.get(); }
    ui::slots::PianoRollView* getPianoRollView() noexcept { return pianoRollView_.get(); }
    ui::slots::AudioClipInspector* getAudioClipInspector() noexcept { return audioClipInspector_.get(); }
    ui::IconButton& getMixerToggleButton() noexcept { return mixerToggleButton_; }
    juce::Component* getMixerResizeHandle() noexcept { return grips_.mixer.get(); }
    juce::Component* getPianoRollResizeHandle() noexcept { return grips_.pianoRoll.get(); }
    juce::Component* getVeriZudozResizeHandle() noexcept { return grips_.remix.get(); }
    ui::StatusToast* getStatusToast() noexcept { return statusToast_.get(); }
    std::set<juce::Uuid>& getSelectedTrackIds() noexcept override { return selectedTrackIds_; }

    /** Finds an icon button of the transport bar by its tooltip, whatever key the tooltip ends with; null when absent. */
    ui::IconButton* findTransportButton (const juce::String& tooltip) const;

    const EditorDockState& getDockState() const noexcept { return dock_; }

private:
    /** The mixer panel wherever it is: in the editor or in the detached window. */
    ui::slots::MixerPanel* currentMixerPanel() noexcept;
    // The grips across the top of the panels that rise from the bottom (MainEditorGrips.h).
    class GripBase;

    void setupPluginManager();
    /** One question at start-up for each plug-in that was running when the program last
        ended unexpectedly: keep it out (blacklisted) or load it again. */
    void tellPluginsThatCrashedLastRun();
    void setupAudioEngine();
    void setupUIComponents();
    void setupArrangementCallbacks();
    void setupTransportCallbacks();
    void finalizeConstructor();

    void layoutDockedArea (juce::Rectangle<int> area);
    void resetArrangementInset();
    /** The remix view: the arrangement above the docked panel and its grip, or the panel alone when expanded. */
    void layoutVeriZudoz (juce::Rectangle<int> area);
    void openPianoRollView (std::unique_ptr<ui::slots::PianoRollView> view);
    void configurePianoRoll (ui::slots::PianoRollView& view);
    void retireComponent (std::unique_ptr<juce::Component> component);
    void focusSoon (juce::Component* target);
    /** Opens the AI settings dialog; after "Save" hands the stored values on. */
    void showAISettings();
    void refreshAppearance();
    void runUpdateCheck();
    void showAboutBox();
    juce::Component* getActiveSidePanel() const;
    FloatingPanelSlot& slotFor (FloatingPanel which);
    juce::ComponentAnimator& animatorFor (FloatingPanel which);
    void toggleSidePanel (FloatingPanel which);
    void toggleRisingPanel (FloatingPanel which);
    void hideFloatingPanelAfter (FloatingPanel which, int delayMs, bool syncButtons);
    void layoutFloatingPanels();
    bool isInSidePanelEdge (juce::Point<int> position) const;

    //==============================================================================
    // Members in the order of their life: declared first, destroyed last.

    // The project, file cache, plug-in manager, engine, undo manager and executor, in
    // that order.
    Session session_;

    // The assistant over the session (made by services_.createAssistant), gone before the
    // session.
    std::unique_ptr<services::AssistantServices> assistant_;
    // The features over the session and the assistant (EditorFeatures.h), in the order they are made.
    std::unique_ptr<EditorFeatures> features_;
    std::unique_ptr<ui::slots::TransportBar> transportBar_;
    std::unique_ptr<ui::HoverTooltips> tooltipWindow_; // the tooltip window while the pointer is over the program
    // Moves the window's title with the song's unsaved mark, a turn after the mark moves.
    struct TitleFollower;
    std::unique_ptr<TitleFollower> titleFollower_;
    std::unique_ptr<juce::TabbedComponent> leftTabs_;
    std::unique_ptr<ui::slots::TrackListPanel> trackListPanel_;
    std::unique_ptr<ui::slots::MidiBrowserPanel> midiBrowserPanel_;
    std::unique_ptr<ui::slots::ArrangementView> arrangementView_;
    std::unique_ptr<ui::slots::MixerPanel> mixerPanel_;
    std::unique_ptr<ui::slots::PianoRollView> pianoRollView_;
    std::unique_ptr<ui::slots::AudioClipInspector> audioClipInspector_;
    std::unique_ptr<ui::MixerWindow> mixerWindow_;
    std::unique_ptr<ui::StatusToast> statusToast_;
    juce::String lastKeyRefusal, lastKeyAnswer;
    // The floating panels' slots and their slide animators, by FloatingPanel.
    std::array<FloatingPanelSlot, 4> floatingSlots_;
    std::array<juce::ComponentAnimator, 4> floatingAnimators_;
    juce::ComponentAnimator mixerSlideAnimator_;
    ui::IconButton mixerToggleButton_;
    ViewMode viewMode_ = ViewMode::Arrangement;
    EditorDockState dock_;
    EditorGrips grips_;
    EditorEdgeDrag sidePanelDrag_;
    std::set<juce::Uuid> selectedTrackIds_;
    std::unique_ptr<ui::ManualUpdateCheck> updateChecker_;
    std::function<void (UpdateInfo)> updateDialogLauncher_;

    // Docked editors that closed from their own callback, deleted on the next loop turn.
    std::vector<std::unique_ptr<juce::Component>> retiredComponents_;

    // The choosers and boxes of the document and media commands.
    std::unique_ptr<ui::EditorDialogs> dialogs_ { std::make_unique<ui::NativeEditorDialogs>() };

    Services services_;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainEditor)
};
} // namespace kavrodaw::ui
