#pragma once

#include "generation/GenerationResult.h"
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
#include "ui/help/HelpSpeaker.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace kavrodaw::ui
{
class AIChatPanel;
class DebugConsole;
class DebugEventStore;
class MCPEventStore;
class UndoHistoryWindow;
class DebugWindow;
class GeneratePanel;
class SampleGenPanel;
class VoiceAssistantOverlay;
class VoiceAssistantSwitches;
} // namespace kavrodaw::ui

namespace kavrodaw::voice
{
class VoiceAssistant;
class VoiceAssistantListener;
} // namespace kavrodaw::voice

namespace kavrodaw::cloud
{
class InferenceGatewayClient;
}

namespace kavrodaw::spatial
{
class SpatialEventStore;
}

namespace kavrodaw::onboarding
{
class ChatBridge;
class OnboardingCoordinator;
class SpotlightOverlay;
} // namespace kavrodaw::onboarding

namespace kavrodaw::library
{
class SampleLibraryWiring;
} // namespace kavrodaw::library

namespace kavrodaw
{
class SpatialManager;
} // namespace kavrodaw

namespace kavrodaw::ui::detail
{
struct ParsedMidiFile;
struct RenderJob;
} // namespace kavrodaw::ui::detail

namespace kavrodaw::ui
{
class MidiRenderProgressOverlay;
class PluginLibraryWindow;
class PluginBlacklistWindow;
class PluginFavoritesPanel;
class SampleFoldersPanel;
} // namespace kavrodaw::ui

namespace kavrodaw::stock::ui
{
struct SampleBrowserEntry;
} // namespace kavrodaw::stock::ui

namespace kavrodaw::mcp
{
class MCPUIActionListener;
} // namespace kavrodaw::mcp

namespace kavrodaw::transcription
{
struct TranscriptionResult;
} // namespace kavrodaw::transcription

namespace kavrodaw::ui
{
struct SampleLibraryUi;

/** The one content component of the main window: it holds the session (project,
    audio engine, plug-in manager, undo manager and the document and instrument
    services) and owns every panel, builds them in a fixed order and tears them
    down in another, lays them out by view mode, and answers the global keys and
    the five menus.

    The panels sit in slots whose types EditorSlots.h names; each slot is made
    in setupUIComponents and wired by callback members.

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
    /** Puts the question about work a previous run left unsaved into the start-up questions. */
    void offerCrashRecovery();
    void updateWindowTitle() override;
    void setUpdateDialogLauncher (std::function<void (UpdateInfo)> launcher) override;
    /** Starts onboarding (resetting the stored progress when asked) at the step, or at the
        stored resume point for a negative index. A run still going is stopped first.
        Before the editor has a size the start waits until it has one. False, with the
        reason logged, when there is no chat to talk through. */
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
    int transportBarHeight() const;
    bool isMixerSlideOpen() const noexcept { return mixerSlideOpen_; }

    //==============================================================================
    // Keys, toggles and the status toast
    void toggleDebugConsole();
    void toggleDebugWindow();
    void toggleMCPServer();
    void toggleUndoHistoryPanel();
    void toggleRecordQuantizeShortcut();
    void showStatusToast (const juce::String& text, std::function<void()> onDetails, int durationMs) override;
    void openDebugConsoleWithFilter (const juce::String& filter);
    int getSidePanelWidth() const noexcept { return sidePanelWidth_; }

    //==============================================================================
    // Plug-ins
    void triggerPluginRescan();
    void pluginScanStarted() override;
    void pluginScanFinished() override;

    //==============================================================================
    // Docked editors and side panels
    void openPianoRoll (model::Track&, model::Clip&);
    void openPianoRollMultiClip (const std::vector<ui::slots::PianoRollClipRef>& clips);
    void closePianoRoll();
    void openAudioInspector (model::Track&, model::Clip&);
    void closeAudioInspector();

    /** Puts a floating panel into its slot (an empty slot removes it), then lays out. */
    void setFloatingPanel (FloatingPanel which, FloatingPanelSlot slot) override;
    void showFloatingPanel (FloatingPanel which, bool visible) override;
    void toggleFloatingPanel (FloatingPanel which) override;
    bool isFloatingPanelShown (FloatingPanel which) const override;

    void toggleAICommandPanel();
    void showAICommandPanel (bool visible);
    void toggleGeneratePanel();
    void showGeneratePanel (bool visible);
    /** The music generation panel (made by wireGameAndGeneration), null before. */
    ui::GeneratePanel* getGeneratePanel() noexcept { return generatePanel_.get(); }
    /** The assistant's music generation engine. */
    generation::GenerationEngine& getGenerationEngine() noexcept;
    /** Asks the generation engine to connect its backends again from the settings (off the message thread). */
    void reconnectSampleGenerationFromSettings();
    /** Opens a new one-shot "Generate Music (ACE-Step)" dialog over the project. */
    void openAceStepDialog();
    void toggleSampleGenPanel();
    void showSampleGenPanel (bool visible);
    /** The sample generation panel (made by wireGameAndGeneration), null before. */
    ui::SampleGenPanel* getSampleGenPanel() noexcept { return sampleGenPanel_.get(); }
    void syncPanelToggleButtons();
    void syncTrackListTopMarginWithArrangement();
    /** Opening or starting a project replaces every track: the track list and the
        mixer drop their views of the old tracks first and rebuild from the new
        ones afterwards, so no header or strip outlives the track it shows. */
    void clearPanelsBeforeProjectReplacesTracks();
    void rebuildPanelsAfterProjectReplacedTracks();

    //==============================================================================
    // Document commands (MainEditorDocumentController.cpp)
    void performNewProject();
    void performOpenProject();
    bool performSave();
    bool performSaveAs();
    bool maybeDiscardUnsavedChanges();
    void rebuildEngineAfterProjectChange() override;
    /** Places a generated file on a new audio track at the playhead, as one undo step;
        empty when it was placed, else why not (nothing is placed then). */
    juce::String addGeneratedSampleToArrangement (const generation::GenerationResult& result);
    /** The same, with an alert that says why when the result could not be placed. */
    juce::String placeResult (const generation::GenerationResult& result);

    /** Replaces the choosers and boxes of the document and MIDI commands (tests answer them). */
    void setDialogs (std::unique_ptr<ui::EditorDialogs> dialogs);
    ui::EditorDialogs& getDialogs() noexcept override { return *dialogs_; }

    /** Replaces the assistant's audio-to-MIDI controller; null brings back the backend one. */
    void setTranscriptionController (std::unique_ptr<transcription::TranscriptionController> controller);

    /** Builds a fresh audio-to-MIDI controller whose cloud provider is Kavro's
        backend service (used while the user is signed in). The AI settings
        call it after a change; jobs of the old controller are cancelled.
    */
    void resetTranscriptionController();

    /** The millisecond counter the autosave reads (juce::Time::getMillisecondCounter unless replaced). */
    void setMillisecondClock (juce::uint32 (*clock)());
    juce::uint32 getLastAutosaveMark() const noexcept { return session_.getDocuments().getLastAutosaveMark(); }

    //==============================================================================
    // Media commands (MIDI import in MainEditorMidiOps.cpp)
    void performImportMidiFiles();
    void performExportMidiFile();
    void performBounceExport();
    void performOpenFile (const juce::File& file, bool offerRecovery);
    void performImportRecentMidiFile (const juce::File& file);
    void performYouTubeImportToTimeline (const juce::String& url, const juce::String& title, const juce::File& wav);
    /** Asks for the file that took the place of a missing audio file and points every
        clip of the old path at it, as one undo step ("Locate audio file"). A file no
        guarded reader takes is refused with its name; one of another length or rate is
        taken, the clips keeping their lengths, with a note in the log. False when
        nothing changed (cancelled or refused). */
    bool locateMissingAudioFile (const juce::String& missingPath);
    /** After an open: names the audio files it found missing and, when asked to, locates each in turn. */
    void offerToLocateMissingMedia();
    /** File > Import > Audio File...: asks for files and imports them as below. */
    void performImportAudioFiles();
    /** Imports audio files (WAV, AIFF, FLAC, MP3, Ogg, each opened through the guarded
        readers) at the playhead as one undo step: one file onto the first selected
        audio track when there is one, otherwise each file onto a new audio track of its
        own. The files that cannot be read are named with their reasons in one message
        for the batch; nothing of theirs is made. Returns how many were imported. */
    int importAudioFilesAtPlayhead (const juce::Array<juce::File>& files);
    void renderMidiTrackToNewAudioTrack (model::Track&);
    void renderMidiClipToNewAudioTrack (model::Track&, model::Clip&);
    void exportTrackStemToFile (model::Track&);
    void exportClipStemToFile (model::Track&, model::Clip&);
    void performAudioToMidi (const juce::File&, const juce::String& clipName, const juce::String& clipId,
                             const model::TimeRange&, double sourceOffsetSeconds, double durationSeconds, int mode);
    void showClapDownloadDialog();
    void openPluginLibrary();
    void openPluginBlacklistManager();
    void openPluginFavorites();
    void showPresetPoolDialog();
    void autoLoadRuruvazAIfAvailable();

    /** The end of a render to a new track (message thread): on success a new audio
        track below the source holding the rendered clip, two undo steps ("Add track",
        "Add clip"); empty names pick the defaults. The rendered file enters the audio
        file cache from `decoded` when the job's worker read it already, else it is read here.
    */
    void finishMidiRenderToNewAudioTrack (bool success, const juce::File& renderedFile, juce::Uuid sourceTrackId, int sourceTrackIndex,
                                          const model::TimeRange& range, const juce::String& newTrackName,
                                          const juce::String& newClipName, AudioFileManager::DecodedFile decoded = {});

    /** True from a render or export job's acceptance to its end (one job at a time). */
    bool isMidiRenderInProgress() const noexcept { return midiRenderInProgress_.load(); }
    ui::MidiRenderProgressOverlay* getMidiRenderOverlay() noexcept { return midiRenderOverlay_.get(); }
    ui::PluginLibraryWindow* getPluginLibraryWindow() noexcept { return pluginLibraryWindow_.get(); }
    ui::PluginBlacklistWindow* getPluginBlacklistWindow() noexcept { return pluginBlacklistWindow_.get(); }
    ui::PluginFavoritesPanel* getPluginFavoritesPanel() noexcept { return pluginFavoritesPanel_.get(); }

    //==============================================================================
    // Sample library (MainEditorLibrary*.cpp): null objects while "sample_library" is off
    void toggleSampleBrowser();
    void showSampleBrowserDock (bool show);
    void detachSampleBrowser();
    void attachSampleBrowser();
    bool isSampleBrowserDetached() const;
    /** The docked browser is open or opening (not closing, not detached). */
    bool isSampleBrowserDockOpen() const;
    /** The docked browser's preferred width; its edge drag sets it. Clamped to 320..1000. */
    int getSampleBrowserWidth() const noexcept { return sampleBrowserWidth_; }
    void setSampleBrowserWidth (int width);
    /** Builds the similarity map of the indexed samples on the library's worker and shows
        it; only the latest build reaches the map. */
    void buildSimilarityMapAsync();
    /** Places the file as an audio clip at the playhead, on the first selected audio track or a new one. */
    void loadSampleToTrack (const juce::File& file, const juce::String& name);
    /** The row menu of a browser entry at a screen position (asynchronous). */
    void showSampleRowMenu (const stock::ui::SampleBrowserEntry& entry, juce::Point<int> screenPosition);
    /** Imports dropped files and folders into the catalogue; the number of files imported. */
    int importDroppedSampleFiles (const juce::StringArray& paths);

    /** Adds a folder to the sample library's folders and starts a scan of them; a folder
        that cannot be one (the disk's root, unreadable, a link that loops) is refused.
        False with the reason, or true with what was done. */
    bool addSampleLibraryFolder (const juce::File& folder, juce::String& message);
    /** Asks for a folder and adds it; the outcome shows in the status toast, a refusal in a box. */
    void chooseSampleLibraryFolder();
    /** Settings > "Sample pool...": the library's folders in an editable list. */
    void showSampleFoldersDialog();
    /** The open folders list, or null. */
    ui::SampleFoldersPanel* getSampleFoldersPanel() const;
    void promptClapInstallThenReanalyse();
    void startClapDownload (std::function<void()> followUp);
    void onClapDownloadComplete (std::function<void()> followUp, bool success, const juce::String& message);
    library::SampleLibraryWiring* getSampleLibrary() noexcept { return sampleLibrary_; }
    SampleLibraryUi* getSampleLibraryUi() noexcept { return libraryUi_.get(); }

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
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    //==============================================================================
    // Read access for the application's tools and for tests
    model::Project& getProject() noexcept { return *project_; }
    AudioEngine& getAudioEngine() noexcept { return audioEngine_; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager_; }
    model::ActionExecutor& getActionExecutor() noexcept { return actionExecutor_; }
    plugins::PluginManager* getPluginManager() noexcept { return pluginManager_; }
    Session& getSession() noexcept override { return session_; }
    /** The assistant the editor shows, from construction until destruction. */
    services::AssistantServices& getAssistant() noexcept override { return *assistant_; }
    /** The features, from construction until the end of the editor's teardown. */
    EditorFeatures& getFeatures() noexcept override { return *features_; }
    juce::Component& getEditorComponent() noexcept override { return *this; }
    void relayout() override;
    ui::slots::YouTubeImportPanel* getYouTubeImportPanel() noexcept { return youtubeImportPanel_.get(); }
    /** The MCP server, from construction until destruction. */
    mcp::MCPServer* getMcpServer() noexcept { return mcpServer_; }
    /** Where the clip prompt bar's outcome goes (the chat panel shows it); empty: dropped. Message thread. */
    std::function<void (bool ok, const juce::String& message)> onClipPromptOutcome;

    /** The chat's command processor, from construction until destruction. */
    ai::AICommandProcessor* getAICommandProcessor() noexcept { return aiCommandProcessor_; }
    // The diagnostics, for the shell's checks and tests.
    ui::DebugEventStore* getDebugEventStore() noexcept { return debugEventStore_.get(); }
    ui::MCPEventStore* getMCPEventStore() noexcept { return mcpEventStore_.get(); }
    ui::DebugConsole* getDebugConsole() noexcept { return debugConsole_.get(); }
    ui::UndoHistoryWindow* getUndoHistoryWindow() noexcept { return undoHistoryWindow_.get(); }
    ui::DebugWindow* getDebugWindow() noexcept { return debugWindow_.get(); }
    spatial::SpatialEventStore* getSpatialEventStore() noexcept { return spatialEventStore_.get(); }
    /** The onboarding's spotlight (from construction), its chat bridge (when the chat
        panel exists) and the running coordinator (null when no run is going). */
    onboarding::SpotlightOverlay* getSpotlightOverlay() noexcept { return spotlightOverlay_.get(); }
    onboarding::ChatBridge* getOnboardingChatBridge() noexcept { return onboardingChatBridge_.get(); }
    onboarding::OnboardingCoordinator* getOnboardingCoordinator() noexcept { return onboardingCoordinator_.get(); }
    /** Onboarding never starts by itself: this only says so in the log. */
    void maybeStartOnboarding();
    /** One language-model request for songs that fit; onDone runs once on the message
        thread with the reply, or with an empty text on failure or after the time limit. */
    void requestSongSuggestions (const juce::StringArray& genres, const juce::String& experience,
                                 std::function<void (juce::String)> onDone);
    static constexpr int songSuggestionTimeoutMs = 4000;

    /** The chat side panel over that processor, from construction until destruction. */
    ui::AIChatPanel* getAIChatPanel() noexcept { return aiChatPanel_.get(); }
    ui::slots::TransportBar* getTransportBar() noexcept { return transportBar_.get(); }
    juce::TabbedComponent* getLeftTabs() noexcept { return leftTabs_.get(); }
    ui::slots::TrackListPanel* getTrackListPanel() noexcept { return trackListPanel_.get(); }
    ui::slots::ArrangementView* getArrangementView() noexcept override { return arrangementView_.get(); }
    ui::slots::MixerPanel* getMixerPanel() noexcept { return mixerPanel_.get(); }
    ui::MixerWindow* getMixerWindow() noexcept { return mixerWindow_.get(); }
    ui::slots::PianoRollView* getPianoRollView() noexcept { return pianoRollView_.get(); }
    ui::slots::AudioClipInspector* getAudioClipInspector() noexcept { return audioClipInspector_.get(); }
    ui::IconButton& getMixerToggleButton() noexcept { return mixerToggleButton_; }
    juce::Component* getMixerResizeHandle() noexcept { return mixerResizeHandle_.get(); }
    juce::Component* getPianoRollResizeHandle() noexcept { return pianoRollResizeHandle_.get(); }
    juce::Component* getVeriZudozResizeHandle() noexcept { return veriZudozResizeHandle_.get(); }
    ui::StatusToast* getStatusToast() noexcept { return statusToast_.get(); }
    /** The services' voice assistant, from construction until destruction. */
    voice::VoiceAssistant* getVoiceAssistant() noexcept { return voiceAssistant_; }
    /** The voice assistant's pill (a child, shown by the "voiceOverlayVisible" setting). */
    ui::VoiceAssistantOverlay* getVoiceOverlay() noexcept { return voiceOverlay_.get(); }
    /** The listener that carries the voice assistant's events into the chat panel. */
    voice::VoiceAssistantListener* getVoiceChatBridge() noexcept;
    /** The voice assistant as the help windows' speaker, while the assistant is there. */
    ui::help::Speaker* getHelpSpeaker() noexcept { return helpSpeaker_.get(); }
    /** Settings > "Show Voice Control": shows or hides the pill and stores the choice. */
    void toggleVoiceOverlay();
    /** Speaks a typed request's answer (markdown stripped) when speech output is on. */
    void speakChatAnswer (const juce::String& text);
    std::set<juce::Uuid>& getSelectedTrackIds() noexcept { return selectedTrackIds_; }
    int getMixerSlideHeight() const noexcept { return mixerSlideHeight_; }
    int getPianoRollHeight() const noexcept { return pianoRollHeight_; }
    bool isPianoRollMaximised() const noexcept { return pianoRollMaximised_; }
    bool isAudioInspectorMaximised() const noexcept { return audioInspectorMaximised_; }

    /** Finds an icon button of the transport bar by its tooltip; null when absent. */
    ui::IconButton* findTransportButton (const juce::String& tooltip) const;

private:
    /** The mixer panel wherever it is: in the editor or in the detached window. */
    ui::slots::MixerPanel* currentMixerPanel() noexcept;
    class GripBase;
    class MixerSlideResizeHandle;
    class RevarevPanelResizeHandle;
    class PianoRollResizeHandle;

    void setupPluginManager();
    void setupAudioEngine();
    void setupUIComponents();
    void setupArrangementCallbacks();
    /** Makes the assistant over the session and takes its parts' names. */
    void setupAssistant();
    /** Clears those names and lets the assistant go (before the session's audio shuts down). */
    void shutdownAssistant();
    void setupAICommandProcessor();
    void setupAIChatPanel();
    /** The chat panel leaves its slot and goes, before the processor it talks to. */
    void shutdownAIChatPanel();
    /** Tells the chat panel, when it is shown, what a keyboard undo did. */
    void reportUndoToChat (bool ok, const juce::String& description);
    /** The chat's video link hook: starts the import, answers, and offers to add the audio when ready (MainEditorYouTube.cpp). */
    void setupYouTubeChatImport();
    /** The voice assistant's names, chat bridge, pill and the spoken answers of typed requests (MainEditorVoice.cpp). */
    void setupVoiceAssistant();
    /** Its switches from the settings, at the end of construction. */
    void applyVoiceSettings();
    /** The pill and the bridge go and the assistant is switched off, before the services go. */
    void shutdownVoiceAssistant();
    void layoutVoiceOverlay();
    void setupDebugAndMCP();
    void setupTransportCallbacks();
    void finalizeConstructor();
    /** The spotlight (hidden) and the chat bridge over the chat panel (MainEditorOnboarding.cpp). */
    void setupOnboardingSurfaces();
    void buildOnboardingCoordinator();
    /** Stops a run: the coordinator goes, its dialogs close and the spotlight is cleared and hidden. */
    void stopOnboarding();
    /** Onboarding's part of the teardown: the coordinator, the chat bridge, the spotlight. */
    void shutdownOnboarding();
    /** The generation engine's completion and the generate panel with its callbacks (MainEditorGeneration.cpp). */
    void wireGameAndGeneration();
    /** The panel leaves its slot and goes, and the engine lets go of the editor, before the assistant goes. */
    void shutdownGeneration();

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
    /** The chooser asked about the chosen name; a render written under another name that
        exists already asks again ("Replace" / "Cancel"). True when the render may go ahead. */
    bool confirmWrittenName (const juce::String& title, const juce::File& chosen, const juce::File& written);
    void startRenderJob (detail::RenderJob job, const juce::String& statusLine);
    void endRenderJob (bool success, const detail::RenderJob& job, AudioFileManager::DecodedFile decoded);
    /** Stops a running render job and waits for its thread (teardown, quit). */
    void stopRenderJob();
    void placeRecentMidiFile (const detail::ParsedMidiFile& record);
    void finishAudioToMidi (const transcription::TranscriptionResult& result, const juce::String& clipName,
                            const juce::String& clipId, const model::TimeRange& range);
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
    int computePianoRollHeight (int areaHeight) const;
    void wireSampleLibrary();
    void wireSampleBrowserContextMenu();
    void wireSampleBrowserFileDrop();
    void shutdownSampleLibraryUi();
    void layoutSampleBrowserDock();
    /** Logs where the docked browser's first row and pop-out button are, once per opening,
        when its rows are in and its slide has ended. */
    void logSampleBrowserPlaces();
    /** The docked browser's slot in an area of this width: its preferred width, at least 520, at most the area. */
    int sampleBrowserSlotWidth (int areaWidth) const;
    /** The docked browser while it is open (its edge can be dragged), else null. */
    juce::Component* getDockedSampleBrowser() const;

    //==============================================================================
    // Members in the order of their life: declared first, destroyed last.

    // The project, file cache, plug-in manager, engine, undo manager and executor, in
    // that order; the names below reach into it.
    Session session_;
    model::Project* const project_ { &session_.getProject() };
    AudioFileManager& fileManager_ { session_.getFileManager() };
    plugins::PluginManager* const pluginManager_ { &session_.getPluginManager() };
    AudioEngine& audioEngine_ { session_.getAudioEngine() };

    // The assistant over the session (made by services_.createAssistant), gone before the
    // session; the names below reach into it and are cleared with it.
    std::unique_ptr<services::AssistantServices> assistant_;
    // The features over the session and the assistant (EditorFeatures.h), in the order they are made.
    std::unique_ptr<EditorFeatures> features_;
    ai::AICommandProcessor* aiCommandProcessor_ = nullptr;
    mcp::MCPServer* mcpServer_ = nullptr;
    transcription::TranscriptionController* transcriptionController_ = nullptr;
    // The sample library (catalogue, scan, analysis, index, preview player), when the
    // "sample_library" feature is on.
    library::SampleLibraryWiring* sampleLibrary_ = nullptr;
    // The music generation panel over the assistant's generation engine: gone before it.
    std::unique_ptr<ui::GeneratePanel> generatePanel_;
    // The serverless gateway with the user's own key, and the sample generation panel over it (gone first).
    std::unique_ptr<cloud::InferenceGatewayClient> inferenceGatewayClient_;
    std::unique_ptr<ui::SampleGenPanel> sampleGenPanel_;
    // Its views (browser, detail pane, map, online panel, window, dock state); torn down first.
    std::unique_ptr<SampleLibraryUi> libraryUi_;
    std::unique_ptr<ui::slots::TransportBar> transportBar_;
    std::unique_ptr<ui::HoverTooltips> tooltipWindow_; // the tooltip window while the pointer is over the program
    std::unique_ptr<juce::TabbedComponent> leftTabs_;
    std::unique_ptr<ui::slots::TrackListPanel> trackListPanel_;
    std::unique_ptr<ui::slots::MidiBrowserPanel> midiBrowserPanel_;
    std::unique_ptr<ui::slots::YouTubeImportPanel> youtubeImportPanel_;
    std::unique_ptr<ui::slots::ArrangementView> arrangementView_;
    std::unique_ptr<ui::slots::MixerPanel> mixerPanel_;
    std::unique_ptr<ui::slots::PianoRollView> pianoRollView_;
    std::unique_ptr<ui::slots::AudioClipInspector> audioClipInspector_;
    std::unique_ptr<ui::MixerWindow> mixerWindow_;
    juce::UndoManager& undoManager_ { session_.getUndoManager() };
    model::ActionExecutor& actionExecutor_ { session_.getActionExecutor() };
    std::unique_ptr<ui::StatusToast> statusToast_;
    // The chat panel over the assistant's processor: torn down before it.
    std::unique_ptr<ui::AIChatPanel> aiChatPanel_;
    // The chat's video import offer awaiting its answer; a later request replaces it.
    std::shared_ptr<void> youtubeChatOffer_;
    // The services' voice assistant, its chat bridge and its pill: torn down before the chat panel.
    class VoiceChatBridge;
    voice::VoiceAssistant* voiceAssistant_ = nullptr;
    std::unique_ptr<voice::VoiceAssistantListener> voiceChatBridge_; // a VoiceChatBridge
    std::unique_ptr<ui::VoiceAssistantOverlay> voiceOverlay_;
    // The assistant as the help windows' speaker; open help windows drop it when it goes.
    std::unique_ptr<ui::help::Speaker> helpSpeaker_;
    std::unique_ptr<mcp::MCPUIActionListener> mcpAdapter_;
    // Diagnostics: the stores outlive the console and window that read them.
    std::unique_ptr<ui::DebugEventStore> debugEventStore_;
    std::unique_ptr<ui::MCPEventStore> mcpEventStore_;
    std::unique_ptr<ui::DebugConsole> debugConsole_;
    std::unique_ptr<ui::UndoHistoryWindow> undoHistoryWindow_;
    std::unique_ptr<spatial::SpatialEventStore> spatialEventStore_;
    std::unique_ptr<ui::DebugWindow> debugWindow_;
    SpatialManager* spatialManagerWithStore_ = nullptr;
    /** Hands the spatial event store to a companion stack that started without it. */
    void attachSpatialDebugStore();
    int traceRelayId_ = -1;
    int mcpStoreCallbackId_ = -1;
    Logger::Sink previousLogSink_;
    bool logSinkInstalled_ = false;
    void teardownDiagnosticsWiring();
    FloatingPanelSlot chatPanelSlot_, gamePanelSlot_, generatePanelSlot_, sampleGenPanelSlot_;
    juce::ComponentAnimator aiPanelAnimator_;
    juce::ComponentAnimator gamePanelAnimator_;
    juce::ComponentAnimator generatePanelAnimator_;
    juce::ComponentAnimator sampleGenPanelAnimator_;
    juce::ComponentAnimator mixerSlideAnimator_;
    bool mixerSlideOpen_ = false;
    ui::IconButton mixerToggleButton_;
    int mixerSlideHeight_ = 0;
    bool audioInspectorMaximised_ = false;
    bool pianoRollMaximised_ = false;
    bool mixerResizeDragging_ = false;
    int mixerResizeStartScreenY_ = 0, mixerResizeStartHeight_ = 0;
    std::unique_ptr<juce::Component> mixerResizeHandle_;
    std::unique_ptr<juce::Component> veriZudozResizeHandle_;
    int pianoRollHeight_ = 0;
    bool pianoRollResizeDragging_ = false;
    int pianoRollResizeStartScreenY_ = 0, pianoRollResizeStartHeight_ = 0;
    std::unique_ptr<juce::Component> pianoRollResizeHandle_;
    ViewMode viewMode_ = ViewMode::Arrangement;
    int sidePanelWidth_ = 420;
    // The docked sample browser's preferred width (320 to 1000; its slot is never below 520).
    int sampleBrowserWidth_ = 420;
    bool sidePanelDragging_ = false;
    bool sidePanelDragsBrowser_ = false; // the edge being dragged is the docked browser's
    int sidePanelDragStartScreenX_ = 0, sidePanelDragStartWidth_ = 420;
    std::set<juce::Uuid> selectedTrackIds_;
    std::unique_ptr<ui::ManualUpdateCheck> updateChecker_;
    std::function<void (UpdateInfo)> updateDialogLauncher_;

    // Docked editors that closed from their own callback, deleted on the next loop turn.
    std::vector<std::unique_ptr<juce::Component>> retiredComponents_;

    // Document and media commands.
    std::unique_ptr<ui::EditorDialogs> dialogs_ { std::make_unique<ui::NativeEditorDialogs>() };

    Services services_;

    // Render and export jobs: one at a time, on a thread the editor owns and joins.
    std::unique_ptr<ui::MidiRenderProgressOverlay> midiRenderOverlay_;
    std::atomic<bool> midiRenderInProgress_ { false };
    std::atomic<bool> renderJobCancel_ { false }, renderJobFinished_ { true };
    std::thread renderJobThread_;

    // The plug-in management windows, made on first use and kept (closing hides them).
    std::unique_ptr<ui::PluginLibraryWindow> pluginLibraryWindow_;
    std::unique_ptr<ui::PluginBlacklistWindow> pluginBlacklistWindow_;
    std::unique_ptr<ui::PluginFavoritesPanel> pluginFavoritesPanel_;
    juce::Component::SafePointer<juce::DialogWindow> sampleFoldersWindow_;

    // Onboarding: the spotlight over the editor, the chat bridge over the chat panel and the
    // coordinator of a run; torn down in that reverse order before the chat panel goes.
    std::unique_ptr<onboarding::SpotlightOverlay> spotlightOverlay_;
    std::unique_ptr<onboarding::ChatBridge> onboardingChatBridge_;
    // The assistant's switches as the steps use them (none without an assistant).
    std::unique_ptr<ui::VoiceAssistantSwitches> onboardingVoiceSwitches_;
    std::unique_ptr<onboarding::OnboardingCoordinator> onboardingCoordinator_;
    bool onboardingStarted_ = false;
    // A start asked for before the editor had a size: its arguments, and whether one waits.
    bool onboardingStartPending_ = false;
    int pendingOnboardingStep_ = -1;
    int onboardingStartRetries_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainEditor)
};
} // namespace kavrodaw::ui
