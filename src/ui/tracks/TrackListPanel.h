#pragma once

#include "session/InstrumentService.h"

#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginDescription.h"
#include "ui/tracks/TrackHeaderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class Session;
}

namespace kavrodaw::plugins
{
class PluginManager;
}

namespace kavrodaw::ui
{
/** The track header column beside the arrangement: one header per track that is
    visible in the folder hierarchy, each followed by a 60 px row per visible
    automation lane, in a viewport that scrolls only when told to (the
    arrangement owns the vertical scroll), and a footer with "+  Add Track".

    The main editor owns the selected-track set and shares it by address with the
    arrangement; it fills the callbacks and calls setVerticalOffset and
    setTopMargin. Every lasting edit goes through the action executor when there
    is one. Structure changes of the project rebuild the headers on the next turn
    of the message loop, never inside the call that changed the model, so a
    header's own event may delete its track. The instrument editors of a track
    that left the project, by whatever road, close on that turn too. Message
    thread only.
*/
class TrackListPanel : public juce::Component,
                       public juce::ChangeListener,
                       public TrackHeaderComponent::Listener,
                       public juce::Timer,
                       private juce::AsyncUpdater,
                       private model::Project::Listener
{
public:
    //==============================================================================
    class TrackViewport : public juce::Viewport
    {
    public:
        std::function<void (int)> onScrolled;
        void visibleAreaChanged (const juce::Rectangle<int>& area) override;
    };

    class ContentComponent : public juce::Component
    {
    public:
        std::function<void (int, int)> onContextMenuRequested;
        void mouseDown (const juce::MouseEvent&) override;
    };

    /** The header row of one visible automation lane: its name, an "E" toggle that
        enables the lane's playback and a button that hides the lane. */
    class AutomationLaneHeaderRow : public juce::Component
    {
    public:
        AutomationLaneHeaderRow (model::AutomationLane& lane, model::Track& track);

        std::function<void()> onHidden;
        std::function<void()> onEnabledChanged;

        model::AutomationLane& getLane() noexcept { return lane; }
        model::Track& getTrack() noexcept { return track; }
        juce::TextButton& getEnableButton() noexcept { return enableButton; }
        juce::TextButton& getHideButton() noexcept { return hideButton; }
        /** The label the row shows, worked out from the lane's target. */
        juce::String getLabelText();
        /** True when the label names the insert the lane drives (it follows the chain's edits). */
        bool namesAnInsert() const noexcept { return drivesInsert; }

        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;

    private:
        model::AutomationLane& lane;
        model::Track& track;
        // Taken at construction: a row outlives its lane until the list is rebuilt.
        const bool drivesInsert;
        juce::TextButton enableButton { "E" };
        juce::TextButton hideButton;
        juce::String labelText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLaneHeaderRow)
    };

    /** One insert plug-in of a track, as the automation menu offers it. */
    struct PluginSlotInfo
    {
        int slotIndex = 0;
        /** The stored insert in the slot: the lanes made from this entry follow it. */
        juce::Uuid insertId;
        juce::String pluginName;
        std::vector<std::pair<int, juce::String>> parameters;
    };

    /** The loaded instrument's parameters, copied through Track::ifInstrumentHostLoaded. */
    struct InstrumentParameterInfo
    {
        bool loaded = false;
        juce::String pluginName;
        juce::StringArray parameterNames;
    };

    //==============================================================================
    explicit TrackListPanel (model::Project& project);
    /** Over a session's project, with its engine, plug-in manager and action executor wired in. */
    explicit TrackListPanel (Session& session);
    ~TrackListPanel() override;

    // Wiring by the main editor.
    void setAudioEngine (AudioEngine* engine);
    void setPluginManager (plugins::PluginManager* manager);
    void setActionExecutor (model::ActionExecutor* executor);
    /** The MIDI outputs handed to every header's external instrument panel (null: none). */
    void setMidiOutputProvider (MidiOutputProvider* provider);

    std::set<juce::Uuid>* selectedTrackIds = nullptr;
    std::function<void (int)> onVerticalScroll;
    std::function<void()> onTrackSelectionChanged;
    std::function<void (model::Track&)> onRenderTrackToNewAudioTrack;
    std::function<void (model::Track&)> onExportTrackStemToFile;

    void clearTrackHeadersBeforeProjectReplacesTracks();
    void rebuildTrackListFromProject();
    void syncHeaderSelectionFromModel();
    void setVerticalOffset (int offset);
    void setTopMargin (int margin);
    int getTopMargin() const noexcept { return topMargin; }
    /** The height of all rows (headers and lane rows), without the footer. */
    int getContentHeight() const;

    //==============================================================================
    void rebuildTrackList();
    void stripAllTrackHeadersFromUI();
    bool hasStructureChanged() const;
    void pruneStaleSelection();
    void updateDeleteMenuLabels();
    int findTrackIndex (model::Track& track) const;
    int insertBeforeIndexFromContentY (int y) const;
    int projectIndexFromHeaderIndex (int index) const;

    void showAddTrackMenu();
    void showAddTrackContextMenu (int screenX, int screenY);
    juce::PopupMenu buildAddTrackMenu (bool withMultiple) const;
    void handleAddTrackMenuResult (int result);
    /** Gives every track the size as one undo step; none changing records nothing. */
    void setAllTrackHeights (model::TrackHeightPreset preset);

    // Automation lanes.
    std::vector<PluginSlotInfo> collectInsertPlugins (model::Track& track) const;
    static InstrumentParameterInfo collectInstrumentParameters (model::Track& track);
    static juce::PopupMenu buildAutomationMenu (model::Track& track, const std::vector<PluginSlotInfo>& plugins,
                                                const InstrumentParameterInfo& instrument);
    void handleAutomationMenuResult (model::Track& track, int result, const std::vector<PluginSlotInfo>& plugins);
    void toggleLane (model::Track& track, const model::AutomationTarget& target);
    static model::AutomationTarget controllerTarget (model::Track& track, int cc);
    /** What "OK" in the custom controller dialog does with the typed text. */
    void applyCustomControllerText (model::Track& track, const juce::String& text);

    // Recent instruments.
    void addToRecentInstruments (const plugins::PluginDescription& description);
    bool saveRecentInstruments();
    void loadRecentInstruments();
    /** Replaces entries whose identifier the plug-in catalogue knows by the catalogue's description. */
    void matchRecentInstrumentsToCatalogue();
    const std::vector<juce::String>& getRecentInstrumentIdentifiers() const noexcept { return recentIdentifiers; }
    const std::vector<plugins::PluginDescription>& getRecentInstruments() const noexcept { return recentInstruments; }
    static juce::File getRecentInstrumentsFile();
    /** Makes the described plug-in the track's instrument and loads it; false when it did not load. */
    bool loadInstrumentToTrack (model::Track& track, const plugins::PluginDescription& description);

    // The instrument menu, browser and editor windows.
    /** The instrument menu as shown: "Browse Instruments..." (1), "External MIDI
        Instrument" (2) and up to eight recent instruments (100 + index). */
    juce::PopupMenu buildInstrumentMenu() const;
    /** What a result of the instrument menu does to the track of that id (gone: nothing). */
    void handleInstrumentMenuResult (const juce::Uuid& trackId, int result);
    /** Opens the instrument browser as a modal dialog; a choice loads onto the track. */
    void showPluginBrowserForTrack (model::Track& track);
    /** Destroys the track's instrument editor windows, detached from their host first. */
    void closeEditorWindowForTrack (model::Track& track);
    /** Closes the instrument editors of the tracks that left the project since the last look
        (deleted, or their adding undone): an editor goes with its track, and a track that an
        undo brings back opens it anew. */
    void closeEditorsOfRemovedTracks();
    /** True when a track of the last look is no longer in the project. */
    bool hasLostTracks() const;
    void projectContentAboutToBeReplaced (model::Project&) override { tracksInProject.clear(); }
    void projectContentReplaced (model::Project&) override {}
    /** The editor window open for a track, or null. */
    juce::Component* getInstrumentEditorWindow (const juce::Uuid& trackId) const;
    /** The rate and block size instruments are loaded at: the engine's, else 44100 Hz and 512. */
    std::pair<double, int> getInstrumentFormat() const;
    /** Sets, loads and removes the tracks' instruments with this panel's plug-in manager and engine. */
    InstrumentService instruments() const noexcept { return { pluginManager, audioEngine }; }

    // Read access for the owner and tests.
    int getNumHeaders() const noexcept { return (int) trackHeaders.size(); }
    TrackHeaderComponent* getHeader (int index) const;
    const std::vector<std::unique_ptr<AutomationLaneHeaderRow>>& getAutomationRows() const noexcept { return automationRows; }
    TrackViewport& getViewport() noexcept { return viewport; }
    ContentComponent& getContent() noexcept { return content; }
    juce::TextButton& getAddTrackButton() noexcept { return addTrackButton; }
    bool isDraggingTrackHeaders() const noexcept { return isDraggingTracks; }
    int getDropInsertIndex() const noexcept { return dropInsertIndex; }
    juce::Uuid getFolderDropTargetId() const noexcept { return folderDropTargetId; }
    /** True while a structure change waits for the next loop turn to rebuild. */
    bool isRebuildPending() const noexcept { return isUpdatePending(); }
    /** Rebuilds now when a structure change is waiting. */
    void flushPendingRebuild() { handleUpdateNowIfNeeded(); }

    /** The folder question of a multi-child folder delete: its message and its answer. */
    static juce::String folderQuestionText (const model::Track& folder);
    void answerFolderQuestion (const juce::Uuid& folderId, int result);

    //==============================================================================
    void trackClicked (model::Track&, const juce::ModifierKeys&) override;
    void trackMuteToggled (model::Track&) override {}
    void trackSoloToggled (model::Track&) override {}
    void trackArmToggled (model::Track&) override;
    void trackNameChanged (model::Track&, const juce::String&) override {}
    void trackDeleteRequested (model::Track&) override;
    void trackInstrumentRequested (model::Track&) override;
    void trackInstrumentEditorRequested (model::Track&) override;
    void trackDragMoved (model::Track&, const juce::MouseEvent&) override;
    void trackDragEnded (model::Track&, const juce::MouseEvent&) override;
    void trackShowAutomationToggled (model::Track&) override;
    void trackAddAutomationLaneRequested (model::Track&) override;
    void trackRecordRequested (model::Track&) override;
    void trackRenderToNewAudioTrackRequested (model::Track&) override;
    void trackExportStemToFileRequested (model::Track&) override;
    void trackHeightChanged (model::Track&) override;
    void trackCreateFolderFromSelectionRequested (model::Track&) override;
    void trackDuplicateRequested (model::Track&) override;
    void trackOpenMidiSettingsRequested (model::Track&) override;
    void trackExternalInstrumentToggled (model::Track&) override;
    void trackInstrumentRemoved (model::Track&) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    static constexpr int footerHeight = 36;
    static constexpr int laneRowHeight = 60;

private:
    void handleAsyncUpdate() override;
    void addOneTrack (const juce::String& baseName, model::TrackType type);
    std::vector<juce::Uuid> selectedIdsWithHeaders (int* firstHeaderIndex = nullptr) const;
    int headerTop (int index) const;
    int rowsHeightOf (const model::Track& track) const;
    void performDragIntoFolder (const juce::Uuid& folderId, bool multiple);
    void performMultiDragOut (int insertBefore);
    void performSingleDragOut (model::Track& track, int sourceIndex, int insertBefore, int headerCount);
    bool performAction (std::unique_ptr<juce::UndoableAction> action);
    /** Opens one undo step for a gesture of several actions, until the returned object goes (null without an executor). */
    [[nodiscard]] std::unique_ptr<model::ActionExecutor::ScopedTransaction> beginTransaction (const juce::String& name);
    void selectionChanged();
    void notifyProject (bool markDirty);

    model::Project& project;
    TrackViewport viewport;
    ContentComponent content;
    std::vector<std::unique_ptr<TrackHeaderComponent>> trackHeaders;
    std::vector<std::unique_ptr<AutomationLaneHeaderRow>> automationRows;
    int topMargin = 0;
    bool suppressScrollCallback = false;
    int dragSourceIndex = -1;
    int dropInsertIndex = -1;
    bool isDraggingTracks = false;
    juce::Uuid folderDropTargetId { juce::Uuid::null() };
    juce::TextButton addTrackButton { "+  Add Track" };
    plugins::PluginManager* pluginManager = nullptr;
    model::ActionExecutor* actionExecutor = nullptr;
    AudioEngine* audioEngine = nullptr;
    static constexpr int busySyncIntervalMs = 100, stillSyncIntervalMs = 250;
    MidiOutputProvider* midiOutputProvider = nullptr;
    std::vector<plugins::PluginDescription> recentInstruments;
    // The identifier of each recent entry, in list order: the catalogue's for a
    // matched entry, otherwise the one read from the file, kept verbatim so that
    // an entry the catalogue does not know yet is still found once it does.
    std::vector<juce::String> recentIdentifiers;
    std::map<juce::Uuid, juce::Component::SafePointer<juce::Component>> instrumentEditorWindows;
    // The project's tracks at the last look. A removed track object lives on (undo keeps it)
    // until the project's content is replaced, when this list is emptied first.
    std::vector<model::Track*> tracksInProject;
    // The project's content change count at the last change message taken in (at first, the
    // count the content was shown at).
    juce::uint64 contentChangesSeen = 0;
    // The same for the project's track settings change count and its insert change count.
    juce::uint64 settingsChangesSeen = 0;
    juce::uint64 insertChangesSeen = 0;
    // The instrument browser between its creation and the dialog taking it over.
    std::unique_ptr<juce::Component> browserPanel;

    static void destroyInstrumentEditorWindow (juce::Component* window);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackListPanel)
};
} // namespace kavrodaw::ui
