#pragma once

#include "model/Clip.h"
#include "model/CrossfadeManager.h"
#include "model/Project.h"
#include "engine/recording/RecordingManager.h"
#include "ui/CommandTooltip.h"
#include "ui/arrangement/ClipAIPromptBar.h"
#include "ui/arrangement/PaintStampCache.h"
#include "ui/arrangement/PlayheadOverlay.h"
#include "ui/arrangement/TimelineRuler.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class AudioFileManager;
class Session;
} // namespace kavrodaw

namespace kavrodaw::model
{
class ActionExecutor;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ui
{
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
class MarkerLaneView;

/** Hashes a clip or track id from its raw bytes: ids are random, so folding the two
    halves spreads them well, and lookups over thousands of clips stay cheap. */
struct UuidHash
{
    size_t operator() (const juce::Uuid& id) const noexcept
    {
        juce::uint64 low = 0, high = 0;
        std::memcpy (&low, id.getRawData(), sizeof (low));
        std::memcpy (&high, id.getRawData() + sizeof (low), sizeof (high));
        return (size_t) (low ^ (high * 0x9e3779b97f4a7c15ull));
    }
};

/** The timeline of the main window: every track of the project is a row, every
    clip a rectangle placed by beat; it zooms horizontally and scrolls both ways.

    The view reads the project on the message thread and edits it only through
    model actions performed by the executor (directly on the model when no
    executor is set). Mouse gestures edit the model live from a snapshot taken at
    the press and commit at the release, one undo step per changed clip. Gesture
    state keeps clip ids: every step finds its clips again, so a clip deleted by
    another editor between two mouse events is simply skipped.

    The main editor owns one view for the life of the window, sets the executor,
    the shared selected-track set and the callbacks, and keeps the track header
    column in step through onVerticalScroll / setVerticalOffset and
    markerLaneHeight(). Message thread only.
*/
class ArrangementView final : public juce::Component,
                              public juce::ChangeListener,
                              public juce::ScrollBar::Listener,
                              public juce::FileDragAndDropTarget,
                              public juce::DragAndDropTarget,
                              private model::Project::Listener
{
public:
    enum class ToolMode : int
    {
        Select = 0,
        Cut = 1
    };

    struct ZoomState
    {
        double pixelsPerBeat = 20.0;
        double horizontalOffsetBeats = 0.0;
    };

    struct ClipTranscriptionOverlay
    {
        juce::String clipId;
        float progress = 0.0f;
        juce::String label;
        bool active = false;
    };

    /** One audio clip's waveform of its whole source and the transients found in it. */
    struct ClipThumbnail
    {
        std::unique_ptr<juce::AudioThumbnail> thumbnail;
        juce::uint64 serial = 0; // never reused by another entry: names this waveform in the stamp cache
        bool ready = false;
        bool transientsReady = false;
        std::vector<float> transientTimes;
    };

    struct ClipResizeSnapshot
    {
        int trackIndex = -1;
        double start = 0.0;
        double length = 0.0;
        double sourceOffset = 0.0;
        double stretchRatio = 1.0;
        juce::ValueTree beforeState;
    };

    struct ClipFadeSnapshot
    {
        int trackIndex = -1;
        double fadeInLength = 0.0;
        double fadeOutLength = 0.0;
        juce::ValueTree beforeState;
    };

    /** Builds the view over the project, the engine (source of the transport) and
        the decoded-audio cache. The view has no size until its first layout.
    */
    ArrangementView (model::Project& project, AudioEngine& engine, AudioFileManager& audioFiles);
    /** Over a session's project, engine and file cache, editing through its action executor. */
    explicit ArrangementView (Session& session);
    ~ArrangementView() override;

    //==============================================================================
    // Wiring by the main editor
    /** The undo front end of every edit; null edits the model directly. */
    void setActionExecutor (model::ActionExecutor* executor);
    model::ActionExecutor* getActionExecutor() const noexcept { return actionExecutor; }

    /** The catalogue a track made by a MIDI file drop takes its stock instrument from;
        null leaves such tracks without one. */
    void setPluginManager (plugins::PluginManager* manager) noexcept { pluginManager = manager; }

    /** The editor's set of selected track ids, shared with the track list (may be null). */
    void setSelectedTrackIds (std::set<juce::Uuid>* ids) noexcept { selectedTrackIds = ids; }

    // Callbacks filled by the main editor; each is tested before it is called.
    /** The vertical scroll changed (scroll bar or wheel): the new offset in pixels, for the track column. */
    std::function<void (int)> onVerticalScroll;
    /** The marker lane was shown or hidden: headerHeight() and markerLaneHeight() changed. */
    std::function<void()> onHeaderLayoutChanged;
    /** The view changed the shared selected-track set. */
    std::function<void()> onTrackSelectionChanged;
    /** Double-click on a MIDI clip. */
    std::function<void (model::Track&, model::Clip&)> onOpenPianoRoll;
    /** Double-click on an audio clip away from a crossfade. */
    std::function<void (model::Track&, model::Clip&)> onOpenAudioInspector;
    std::function<void (const juce::File&, const juce::String&)> onOpenStemSeparation;
    std::function<void (const juce::File&)> onOpenRevarev;
    std::function<void (const juce::File&, int)> onOpenRevarevInputLane;
    std::function<void (model::Track&, model::Clip&)> onRenderMidiClipToNewAudioTrack;
    std::function<void (model::Track&, model::Clip&)> onExportClipStemToFile;
    std::function<void (const juce::File&, const juce::String&, const juce::String&, const model::TimeRange&, double,
                        double, int)>
        onAudioToMidi;
    /** A click on a running transcription's overlay: the clip id text. */
    std::function<void (const juce::String&)> onCancelTranscription;
    std::function<void()> onToggleAIPanel;
    std::function<void()> onToggleRecordQuantize;
    /** The clip prompt was submitted: text as typed, track name, beat, bar count. */
    std::function<void (juce::String, juce::String, double, int)> onClipAIPrompt;
    /** Asked on every display refresh while playing: page the view with the playhead? */
    std::function<bool()> shouldFollowPlayhead;
    /** A short line for the user when a command did less than its name says; the owner shows it. */
    std::function<void (const juce::String&)> onStatusMessage;

    //==============================================================================
    // Dialogs and outside services. Each has a working default (JUCE's asynchronous
    // boxes, a native chooser, no export renderer); the editor or a test may replace it.
    /** Shows an information box with one "OK" button. */
    std::function<void (const juce::String& title, const juce::String& text)> showMessageBox;
    /** Asks an OK/Cancel question; the answer arrives later, true for OK. */
    std::function<void (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)> askOkCancel;
    /** Asks for one line of text; the answer arrives later with true for OK and the text. */
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& fieldName,
                        const juce::String& label, const juce::String& initialText, const juce::String& allowedCharacters,
                        int maxLength, std::function<void (bool, juce::String)> answer)>
        askText;
    /** Lets the user choose files (blocking); empty when cancelled. */
    std::function<juce::Array<juce::File> (const juce::String& title, const juce::String& patterns)> chooseFiles;
    /** Renders one track's clip range to a 44100 Hz 24-bit WAV file; called on a worker
        thread, which may cancel through the flag. By default the engine's offline render;
        without a renderer no export drag is offered and such a drag moves the clip. */
    std::function<bool (const juce::File& out, const model::TimeRange& range, const juce::Uuid& trackId,
                        const std::atomic<bool>& cancel)>
        exportClipRenderer;
    /** Starts the operating system's drag of finished files (default: JUCE's external drag). */
    std::function<void (const juce::StringArray& files)> startExternalFileDrag;
    /** Shows a context menu at the pointer; the result arrives later (0 when dismissed).
        Default: the menu opens asynchronously at the press position. */
    std::function<void (const juce::PopupMenu&, juce::Rectangle<int> screenArea, std::function<void (int)> result)> showPopupMenu;
    /** Opens the colour picker for a clip at a screen point (default: a call-out box). */
    std::function<void (std::unique_ptr<juce::Component> picker, juce::Rectangle<int> screenArea)> showColourPicker;

    /** One drum pattern to write onto a track: a sample per kept hit, bar after bar. */
    struct PatternDrop
    {
        juce::File sampleFile;
        std::vector<double> hitBeats; // from the pattern's start; may span several bars
        int patternBars = 1;
        int bars = 4;
        double variation = 0.0; // probability of leaving a hit out
    };
    /** Makes the pattern dialog; it calls apply (true when the drop happened) or cancel. */
    std::function<std::unique_ptr<juce::Component> (std::function<bool (const PatternDrop&)> apply, std::function<void()> cancel)>
        createPatternDropDialog;
    /** Random numbers in [0, 1) for pattern variation; replaced by tests for a fixed seed. */
    std::function<double()> patternRandom;

    /** What a recording in progress shows in the rows: the notes and peaks taken so far
        (start and end beat out; true while the track records) and whether the transport
        records. By default read from the engine's recording manager and transport. */
    struct LiveRecordingPreviews
    {
        std::function<bool (const juce::Uuid& trackId, double& startBeat, double& endBeat,
                            std::vector<RecordingManager::LiveNotePreview>& notes)>
            midi;
        std::function<bool (const juce::Uuid& trackId, double& startBeat, double& endBeat, std::vector<float>& peaks)> audio;
        std::function<bool()> transportRecording;
    };
    LiveRecordingPreviews liveRecordingPreviews;

    /** Makes the crossfade editor for one overlap; the view owns and places what it
        returns (400 x 250) and calls the given close function's owner-side cleanup
        when the editor asks to close. Without a factory no editor opens.
    */
    std::function<std::unique_ptr<juce::Component> (const model::CrossfadeRegion&, std::function<void()> close)>
        createCrossfadeEditor;

    /** Makes the editor row of one visible automation lane; the view owns what it
        returns and places it under its track (x 0, the clip area's width, 60 px).
        Without a factory the lanes show as empty rows.
    */
    std::function<std::unique_ptr<juce::Component> (model::AutomationLane&, const juce::Uuid& trackId)>
        createAutomationLaneView;
    /** Hands a lane view the zoom (pixels per beat) and scroll (beat at the left edge). */
    std::function<void (juce::Component&, double pixelsPerBeat, double horizontalOffsetBeats)> updateAutomationLaneView;

    //==============================================================================
    // Public operations
    void resetViewToStart();
    /** Stores the offset as given; the layout then clamps it. */
    void setVerticalOffset (int offset);
    int getVerticalOffset() const noexcept { return verticalOffset; }
    double getPixelsPerBeat() const noexcept { return pixelsPerBeat; }
    double getHorizontalOffsetBeats() const noexcept { return horizontalOffsetBeats; }
    int getViewportWidth() const noexcept { return viewportWidth; }
    int getViewportHeight() const noexcept { return viewportHeight; }
    bool isMarkerLaneVisible() const noexcept { return markerLaneVisible; }
    /** The song-section lane under the ruler (shown while the marker lane is visible). */
    MarkerLaneView* getMarkerLane() const noexcept { return markerLane.get(); }

    int markerLaneHeight() const;
    void toggleMarkerLane();
    void setMarkerLaneVisible (bool shouldBeVisible);
    void layoutTimelineScrollbars();
    void setBottomInset (int inset);

    std::vector<std::pair<int, model::Clip*>> getSelectedClips() const;
    const std::set<juce::String>& getSelectedClipIds() const noexcept { return selectedClipIds; }
    void setClipTranscriptionProgress (const juce::String& clipId, float progress, const juce::String& label);
    void clearClipTranscriptionOverlay (const juce::String& clipId);
    bool hasTranscriptionOverlay (const juce::String& clipId) const;
    void refreshClipDisplayFromExternalEdit();
    void ensureSongEndMarker();

    //==============================================================================
    // Geometry and lookup
    int xAtBeat (double beat) const;
    float xAtBeatF (double beat) const;
    double beatAtX (int x) const;
    double visibleBeats() const;
    int headerHeight() const;
    /** The ruler's height, with the tool strip at its right end: 32 at UI scale 1, following the scale. */
    int rulerHeight() const;
    /** Places the tool strip (tools, snap, grid, zoom) at the right end of the ruler's row. */
    void layoutToolStrip();
    int totalTrackHeight (const model::Track& track) const;
    int trackYStart (int index) const;
    int trackIndexAtY (int y) const;
    int maxVerticalOffset() const;
    std::pair<int, model::Clip*> clipAtPosition (int x, int y) const;
    /** A track's clips in the order they are drawn, each over those before it: the muted
        ones first, then the heard ones, each group in list order. What lies on top of a
        stack of takes is what sounds there, and a click meets it. */
    static std::vector<model::Clip*> clipsInDrawingOrder (const model::Track& track);
    std::pair<int, model::Clip*> findClipById (juce::Uuid id) const;
    model::Marker* findMarkerByName (const juce::String& name);
    const model::Marker* findMarkerByName (const juce::String& name) const;
    void pushZoomHistory();
    void popZoomHistory();
    size_t getZoomHistorySize() const noexcept { return zoomHistory.size(); }

    double contentLengthBeats() const;
    double maxHorizontalOffsetBeats() const;
    void setPixelsPerBeatKeepingReference (double ppb, int referenceX);
    void updateZoomControlsFromState();
    void syncAutomationLaneViews();
    void rebuildAutomationLaneViews();
    const std::vector<std::unique_ptr<juce::Component>>& getAutomationLaneViews() const noexcept { return automationLaneViews; }

    /** A song section dragged to a new place in the marker lane: the section's
        start, length, colour and name and the clips it held (track id and a copy of
        each clip's tree), as the lane reports them.
    */
    struct SectionDuplicate
    {
        bool active = false;
        double sectionStart = 0.0;
        double sectionLength = 0.0;
        juce::Colour colour;
        juce::String name;
        std::vector<std::pair<juce::Uuid, juce::ValueTree>> clips;
    };

    /** Copies the section and its clips to the target beat as one undo step
        ("Duplicate section"); the marker lane calls it when a section drag ends.
        Nothing without an executor, an active drag, captured clips or a real move.
    */
    void commitSectionDuplicate (const SectionDuplicate& section, double targetBeat);

    //==============================================================================
    // Snapping, tools, handles and limits
    double snapToGrid (double beat) const;
    /** The grid line nearest a beat, snapping on or off: for "1 bar" the bar line the
        meter map places nearest, else the nearest multiple of the grid's beats. */
    double nearestGridLine (double beat) const;
    void toggleSnapEnabled();
    void cycleSnapGrid();
    bool isSnapEnabled() const noexcept { return snapEnabled; }
    double getSnapGridBeats() const noexcept { return snapGridBeats; }
    int getSnapGridIndex() const noexcept { return snapGridIndex; }
    void setToolMode (ToolMode mode);
    ToolMode getToolMode() const noexcept { return toolMode; }
    void layoutAudioClipRect (int trackIndex, const model::Clip& clip, int& x, int& y, int& w, int& h) const;
    void audioFadeHandleXPositions (const model::Clip& clip, int clipX, int clipWidth, int& fadeInX, int& fadeOutX) const;
    bool pickAudioFadeHandle (int px, int py, int trackIndex, const model::Clip& clip, bool& isFadeIn) const;
    static float gainDbToNormY (float gainDb, float top, float height);
    static float normYToGainDb (float y, float top, float height);
    bool pickAudioGainHandle (int px, int py, int trackIndex, const model::Clip& clip) const;
    bool isOverClipResizeHandle (int px, int py, model::Clip*& clip, int& trackIndex, bool& rightEdge) const;
    bool isOverClipResizeHandle (int px, int py) const;
    double getAudioClipMaxLength (const model::Clip& clip) const;
    /** Edge limits of an audio clip's resize, from its edges and offset as the drag began:
        the start at the left edge reaches back as far as the file has audio to play there,
        the end at the right edge as far as the file has audio or, reversed, down to its start.
    */
    double earliestAtLeftEdge (const model::AudioClipData& audio, double startBeat, double endBeat) const;
    double longestAtRightEdge (const model::Clip& clip, double startBeat, double originalLength, double originalOffset) const;
    /** A reversed audio clip's end plays its offset: after its right edge moved, the offset
        follows so that what the clip plays elsewhere stays where it was. */
    void keepReversedSoundAtRightEdge (model::Clip& clip, double startBeat, double originalLength, double originalOffset) const;
    static bool isReversedAudio (const model::Clip& clip) noexcept;
    static double getMidiClipMinLength (const model::Clip& clip);
    juce::Rectangle<int> computeSelectedClipsBounds() const;
    juce::Rectangle<int> computeSelectedClipsBoundsWithDelta() const;
    juce::Rectangle<int> computeAltGhostClipsBounds() const;
    void performCutAtPosition (int x, int y);

    //==============================================================================
    // Clip operations and clipboard
    juce::Colour getNextClipColor() const;
    void createMidiClipAt (int trackIndex, double beat);
    void duplicateClip (int trackIndex, model::Clip& clip);
    /** Copies the clips as one block after its end, each on its own track at its place in the
        block (Ctrl+D): no copy lands on a clip it copies, and a stack of takes keeps which take
        is heard. One undo step; the copies are selected. */
    void duplicateClips (const std::vector<std::pair<int, model::Clip*>>& clips);
    void copyClipToClipboard (const model::Clip& clip);
    void copySelectionToClipboard();
    bool hasSelection() const noexcept { return ! selectedClipIds.empty(); }
    /** Pastes the clipboard's clips with the first at the track and beat, as one undo step. The
        clips of each copied track go onto one track of their kind (audio onto audio, MIDI onto
        MIDI or instrument tracks), at their row below the track when it fits, else the next
        one below that does; no two rows share a track, and folders are passed by. A clip that
        is already there (same place, kind and content) is not stacked again. Returns the
        number of clips added; onStatusMessage says why when none, and which found no track. */
    int pasteClipFromClipboard (int targetTrack, double targetBeat);
    /** The keys' paste: at the playhead, onto the track last clicked (the active
        track, else the one the clips were copied from). */
    int pasteClipsAtPlayhead();
    const juce::ValueTree& getClipClipboard() const noexcept { return clipClipboard; }
    void showClipAIPromptBar (int trackIndex, double beat);
    void dismissClipAIPromptBar();
    std::optional<model::CrossfadeRegion> crossfadeRegionAtPosition (int x, int y) const;
    void showCrossfadeEditor (const model::CrossfadeRegion& region, int x, int y);
    void dismissCrossfadeEditor();
    juce::Component* getCrossfadeEditor() const noexcept { return crossfadeEditor.get(); }

    //==============================================================================
    // Keys
    bool keyPressed (const juce::KeyPress&) override;
    bool handleNavigationKey (const juce::KeyPress&);
    bool handleClipEditKey (const juce::KeyPress&);
    bool handleGridAndTrackKey (const juce::KeyPress&);

    //==============================================================================
    // File drops and drops from other panels
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** The drop itself, whichever way it came (a file drop, a panel's drag, a chooser). */
    void dropFilesAt (const juce::StringArray& files, int x, int y);
    /** False when these files were dropped a moment ago by the same mouse gesture: one drag
        can arrive twice (as a panel's item and as a file drop, or as two drags started by
        one press), and makes one clip. */
    bool acceptDropOnce (const juce::StringArray& files);
    /** When the press of the gesture that drops came (the main mouse's last press); a null
        time is no known gesture, and such drops are all taken. Tests set their own. */
    std::function<juce::Time()> dropGesturePressTime = [] { return juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime(); };
    void updateMidiFileDragHover (int x, int y);
    void importDroppedAudioFiles (const juce::Array<juce::File>& files, const juce::StringArray& clipNames, int x, int y);
    void queueMidiFileImport (const juce::Array<juce::File>& files, int x, int y);
    /** Import jobs started and not yet applied or failed. */
    int getPendingMidiImports() const noexcept { return pendingMidiImports; }

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==============================================================================
    // Context menus, clip edits and pattern drop
    void showContextMenu (const juce::MouseEvent&);
    void buildClipContextMenu (juce::PopupMenu&, model::Clip*, int trackIndex);
    void handleClipMenuResult (int id, model::Clip*, int trackIndex, const juce::MouseEvent&);
    /** The clips of a track that overlap the clip (itself included), in list order: a stack of takes. */
    std::vector<model::Clip*> takeStackOf (model::Track&, const model::Clip&) const;
    /** The Take Heard menu's texts for a stack: each take's name, and where names repeat,
        the file it plays (or its place in the stack) after it. */
    static std::vector<juce::String> takeMenuLabels (const std::vector<model::Clip*>& stack);
    /** Makes one clip of the stack the take heard over its beats, as one undo step: the takes
        heard there wait muted under it or are cut at its edges (TakeLayering::choose). */
    void chooseTake (model::Track&, const model::Clip& chosen);
    static constexpr int firstTakeMenuId = 5000, maxTakeMenuItems = 1000;
    void buildEmptySpaceContextMenu (juce::PopupMenu&, int trackIndex);
    void handleEmptySpaceMenuResult (int id, int trackIndex, const juce::MouseEvent&);
    void showPatternDropDialog (int trackIndex, double beat);
    /** Writes the pattern onto the track as one "Drop Pattern" step; false (nothing
        changed) when the track or the sample is gone. */
    bool applyPatternDrop (const juce::Uuid& trackId, double beat, const PatternDrop&);
    juce::Component* getPatternDropDialog() const noexcept { return patternDropDialog.get(); }
    /** True once the export file of the running drag is complete. */
    bool isExportFileReady() const noexcept { return exportReady.load(); }
    juce::File getExportTarget() const { return fileDragTarget; }

    //==============================================================================
    // Thumbnails
    void rebuildClipThumbnails();
    void invalidateClipThumbnail (juce::Uuid clipId);
    juce::Image buildClipDragImage (const model::Clip& clip);
    /** Transient times in seconds found in a decoded buffer (at most 500). */
    static std::vector<float> detectTransients (const juce::AudioBuffer<float>& buffer, double sampleRate);

    //==============================================================================
    /** Display refresh: song-end upkeep, transport poll, playhead strip repaint and follow. */
    void timerCallback();

    //==============================================================================
    // juce::Component
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

private:
    friend struct ArrangementViewInspector;

    using ClipIndex = std::unordered_map<juce::Uuid, std::pair<int, model::Clip*>, UuidHash>;

    /** Every track's band height (row plus visible lanes; 0 when hidden or null), in
        one pass over the folder hierarchy. */
    std::vector<int> computeBandHeights() const;
    /** trackYStart of every index at once (one more entry than there are tracks). */
    std::vector<int> computeTrackStarts() const;
    /** Every clip of the project by id with its track index, for gestures over many clips. */
    ClipIndex buildClipIndex() const;
    /** The selected clips' ids, parsed again only when the selection changed: the
        drag steps and the release test every clip of the project against it. */
    const std::unordered_set<juce::Uuid, UuidHash>& selectedClipUuids() const;
    /** The pitch rows a note miniature spans: lowest to highest note number, widened
        to the 13 around their integer mean when they lie less than 12 apart. */
    template <typename Notes>
    static std::pair<int, int> miniaturePitchRange (const Notes& notes)
    {
        auto lowest = 127, highest = 0;
        for (const auto& note : notes)
        {
            lowest = juce::jmin (lowest, note.noteNumber);
            highest = juce::jmax (highest, note.noteNumber);
        }
        if (highest - lowest < 12)
        {
            const auto mean = (lowest + highest) / 2;
            lowest = mean - 6;
            highest = mean + 6;
        }
        return { lowest, highest };
    }
    /** Calls fn (id, track index, clip) for every selected clip the index holds, except the one excluded. */
    template <typename Fn>
    void forEachOtherSelectedClip (const ClipIndex& index, const juce::Uuid& excluded, Fn&& fn) const
    {
        for (const auto& selectedId : selectedClipIds)
        {
            const juce::Uuid id (selectedId);
            if (id == excluded)
                continue;
            if (const auto found = index.find (id); found != index.end() && found->second.second != nullptr)
                fn (id, found->second.first, *found->second.second);
        }
    }

    // Lifecycle helpers
    /** The lane views, the crossfade editor and every clip pointer go before the content
        they show is replaced; the lanes come back for the new content afterwards. */
    void projectContentAboutToBeReplaced (model::Project&) override;
    void projectContentReplaced (model::Project&) override;
    /** Fills the lane factories with the track-lane views and makes the marker lane. */
    void installLaneViews();
    /** Gives the marker lane its place, zoom, scroll and grid. */
    void syncMarkerLane();
    void ensureTimerRunning();
    /** Gives the ruler the view's range and puts the playhead where the transport is in it. */
    void setRulerRange();
    void placePlayheadInView();
    void bringControlsToFront();
    void updateClipStretchHoverAt (int x, int y);
    void handleClipDoubleClick (const juce::MouseEvent&, int trackIndex, model::Clip& clip, bool& handled);
    void commitClipDrag();
    void refreshDragOriginIndices();
    void commitResize();
    void recomputeCrossfadesAfterGesture (const std::set<int>& trackIndices, bool gestureMadeTransaction);
    bool addClipThroughExecutorOrDirectly (model::Track& track, const model::Clip& clip);
    void mouseCursorForModifiers();
    double secondsBetween (double startBeat, double endBeat) const;
    /** Splits a clip at a beat into the undo manager's open transaction (or directly). */
    bool splitClipAtBeat (model::Track& track, model::Clip& clip, double beat);
    /** Commits one edit of a clip's working copy as an "Edit clip" step (or directly). */
    bool commitClipEdit (model::Clip& clip, const std::function<bool (model::Clip&)>& edit);
    void handleClipEditMenuItem (int id, model::Clip& clip, int trackIndex, const juce::MouseEvent&);
    void insertOrDeleteTime (double beat, double amount, bool insert);
    struct MidiImportResult;
    void applyMidiImport (MidiImportResult& result);
    void startExportRender (const model::Clip& clip, const juce::Uuid& trackId);
    void stopExportRender();
    void installExportRenderer();
    /** Sets the cursor of an audio clip's fade or gain handle under the pointer; false when none is. */
    bool setAudioHandleCursor (int x, int y, int trackIndex, const model::Clip& clip);
    /** Asks for one line of text through askText, or a modal box of its own without one. */
    void requestText (const juce::String& title, const juce::String& message, const juce::String& fieldName,
                      const juce::String& label, const juce::String& initialText, const juce::String& allowedCharacters,
                      int maxLength, std::function<void (bool, juce::String)> answer);
    void showBox (const juce::String& title, const juce::String& text);
    void ask (const juce::String& title, const juce::String& text, std::function<void (bool)> answer);
    juce::Array<juce::File> choose (const juce::String& title, const juce::String& patterns);
    /** Hands chosen files to the file drop at a view position, as if dropped there (nothing for none). */
    void importChosenFilesAsDrop (const juce::Array<juce::File>& files, int x, int y);
    double beatsAfter (double startBeat, double seconds) const;

    // Painting (split by concern across the paint files)
    void ensurePaintFontsCached();
    void paintGrid (juce::Graphics&, juce::Rectangle<int> clip, juce::Range<int> rows);
    void paintTrackRow (juce::Graphics&, int trackIndex, model::Track&, int rowTop, juce::Rectangle<int> clip);
    /** Background, grid (between hh and the bottom of the clip area unless rows are given) and rows. */
    void paintRows (juce::Graphics&, juce::Rectangle<int> clip, int hh, const std::vector<int>& bands,
                    juce::Range<int> gridRows = {});
    void paintRowsThroughLayers (juce::Graphics&, juce::Rectangle<int> clip, int hh, const std::vector<int>& bands);
    bool rowHasLivePreview (const model::Track&);
    juce::uint64 viewLookSignature() const;
    /** Everything a row shows, or with overhangOnly only what it draws past its band. */
    juce::uint64 rowContentSignature (const model::Track&, bool overhangOnly);
    /** Repaints the rows that draw any of the tracks' own settings (name, colour, mute, solo,
        arm, monitor), and no other: what a settings change message of the project asks. */
    void repaintRowsShowingSettingsOf (const std::vector<juce::Uuid>& trackIds);
    /** Repaints what an edit of the tempo, the meter or the loop changed of what the view shows
        (each compared with how it was last drawn): the bars and grid for a meter, the audio
        clips in sight for a tempo (their waveforms are measured in seconds), the ends and the
        shading the loop left or reached. What a timeline change message of the project asks. */
    void repaintTimelineChanges();
    /** Repaints the loop's markers and shading where they were and where they are now, when the
        loop's range or switch differs from how it was last drawn; the same for the punch range. */
    void repaintLoopIfMoved();
    /** Takes in the tempo, meter and loop as the view now shows them (after a whole repaint). */
    void noteTimelineShown();
    /** What a collapsed folder's summary draws of tracks' settings: its colours. */
    juce::uint64 summaryColoursOf (const model::Track& folder);
    /** Takes in the colours every collapsed folder's summary is drawn in now. */
    void noteSummaryColours();
    /** overEarlier: the clip lies over one drawn before it, whose body and name it hides. */
    void paintClip (juce::Graphics&, const model::Track&, const model::Clip&, int rowY, int rowH, juce::Rectangle<int> clip,
                    bool overEarlier = false);
    static void paintClipBody (juce::Graphics&, int x, int y, int w, int h, juce::Colour colour, float radius, bool gloss);
    /** The colour a muted clip's body and border are drawn in: its own, greyed and darkened. */
    static juce::Colour mutedClipColour (juce::Colour clipColour);
    void paintCrossfadeMarks (juce::Graphics&, const model::Track&, int rowY, int rowH, juce::Rectangle<int> clip);
    void paintFolderClipSummary (juce::Graphics&, const model::Track& folder, int y, int h, juce::Rectangle<int> clip);
    const std::vector<model::Track*>& getCachedDescendants (const model::Track& folder);
    void paintLoopAndMarkers (juce::Graphics&, juce::Rectangle<int> clip, int hh);
    void paintResizeReadout (juce::Graphics&, int hh);
    void paintCutLine (juce::Graphics&);
    void paintMidiDropOverlay (juce::Graphics&);
    void paintStemDropOverlay (juce::Graphics&);
    void paintTranscriptionOverlays (juce::Graphics&);
    /** The live MIDI and audio previews of a recording in progress in one track's row. */
    void paintLiveRecordingPreviews (juce::Graphics&, const model::Track&, int y, int h);
    void installLiveRecordingPreviews();
    /** Ghosts of the clips a section duplicate drag in the marker lane would copy. */
    void paintSectionDuplicateGhosts (juce::Graphics&);

public:
    /** The resize read-out text for a length in beats ("2.1.5 bars", "1 bar"). */
    static juce::String formatLengthReadout (double lengthBeats, int beatsPerBar);
    /** The text of the transpose and reverse badge, empty when there is none ("REV +12st"). */
    static juce::String formatTransposeBadge (bool reversed, int transposeSemitones);
    /** The tempo badge text ("121 BPM"). */
    static juce::String formatTempoBadge (float detectedBpm);
    /** The bar count asked for in a prompt, or the fallback when it names none. */
    static int parsePromptBars (const juce::String& prompt, int fallback);

private:
    //==============================================================================
    // References and services
    model::Project& project;
    AudioEngine& audioEngine;
    AudioFileManager& audioFileManager;
    juce::AudioThumbnailCache thumbnailCache { 128 };

    // View state
    double pixelsPerBeat = 20.0;
    double horizontalOffsetBeats = 0.0;
    int verticalOffset = 0;
    bool snapEnabled = true;
    double snapGridBeats = 0.25;
    int snapGridIndex = 2;
    std::vector<double> snapGridValues { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };
    std::map<juce::String, ClipThumbnail> clipThumbnails;
    juce::uint64 clipThumbnailSignature = 0;
    // The project's content change count at the last change message taken in (at first, the
    // count the content was shown at).
    juce::uint64 contentChangesSeen = 0;
    // The same for the project's track settings change count and its insert change count.
    juce::uint64 settingsChangesSeen = 0;
    juce::uint64 insertChangesSeen = 0;
    juce::uint64 timelineChangesSeen = 0;
    // The meter (bar lines) and the tempo (audio clips' waveforms) as last drawn, as digests of
    // the tempo map's events, and the loop and the punch range as last drawn.
    juce::uint64 meterShown = 0, tempoShown = 0;
    struct LoopShown
    {
        double startBeat = 0.0, endBeat = 0.0;
        bool looping = false;
    };
    LoopShown loopShown, punchShown;
    // By collapsed folder, summaryColoursOf as its summary was last drawn (at the last change
    // message that repainted the whole view, or since repainted for a settings change).
    std::map<juce::Uuid, juce::uint64> summaryColoursDrawn;
    juce::uint64 clipThumbnailsGeneration = 0; // moves on whenever an entry is added, replaced or removed
    juce::uint64 lastClipThumbnailSerial = 0;
    bool markerLaneVisible = false;
    int viewportWidth = 200;
    int viewportHeight = 200;
    int scrollBarThickness = 0;
    bool updatingScrollBars = false;
    int bottomInset = 0;
    ToolMode toolMode = ToolMode::Select;
    std::vector<ZoomState> zoomHistory;
    bool updatingZoomControls = false;
    int playheadPixel = -1;
    float playheadX = -1.0f;
    int songEndCheckCounter = 0;
    double songEndBeat = -1.0;
    // Where End stood before content pushed it out (it comes back there), and where the
    // push put it; -1 while it stands where it was put.
    double endBeatBeforePush = 0.0, pushedEndBeat = -1.0;
    std::map<juce::Uuid, std::vector<model::Track*>> descendantsCache;
    bool descendantsCacheDirty = true;

    // Children and controls
    TimelineRuler ruler;
    juce::ScrollBar horizontalScrollBar { false };
    juce::ScrollBar verticalScrollBar { true };
    juce::TextButton selectToolButton { "Sel" };
    juce::TextButton cutToolButton { "Cut" };
    /** The tool buttons' tooltips name their command's key as the user chose it. */
    std::vector<std::unique_ptr<CommandTooltip>> toolTooltips;
    juce::TextButton snapButton { "Snap: ON" };
    juce::ComboBox gridComboBox;
    juce::TextButton zoomOutButton { "-" };
    juce::Slider zoomSlider;
    juce::TextButton zoomInButton { "+" };
    ClipAIPromptBar promptBar;
    PlayheadOverlay playheadOverlay;
    std::unique_ptr<juce::Component> crossfadeEditor;
    std::vector<std::unique_ptr<juce::Component>> automationLaneViews;
    std::unique_ptr<MarkerLaneView> markerLane;

    // Selection
    std::set<juce::String> selectedClipIds;
    mutable std::vector<juce::String> selectedClipUuidsSource; // the texts parsed last, kept alive
    mutable std::unordered_set<juce::Uuid, UuidHash> selectedClipUuidsCache;
    model::Clip* activeClip = nullptr;
    int activeTrack = -1;
    std::set<juce::Uuid>* selectedTrackIds = nullptr;
    int contextTrack = -1;
    double contextBeat = 0.0;
    juce::ValueTree clipClipboard;

    // Gesture and drop state
    int zoomDragMode = 0;
    juce::Point<int> zoomDragStart;
    double zoomDragStartPixelsPerBeat = 80.0;
    double zoomDragStartScrollBeats = 0.0;
    int cutPreviewX = -1, cutPreviewY = -1, cutPreviewHeight = -1;
    model::Clip* cutPreviewClip = nullptr;
    bool altCopyDrag = false;
    double altGhostBeat = 0.0;
    int altGhostTrack = -1;
    bool panelDragPending = false, fileDragPending = false, fileDragRenderStarted = false;
    juce::File fileDragTarget;
    std::thread fileDragRenderThread;
    juce::Point<int> dragMousePosition;
    juce::Rectangle<int> lastDragRepaintArea;
    bool clipDragStarted = false;
    double dragDeltaBeats = 0.0;
    int dragDeltaTracks = 0;
    model::Clip* draggedClip = nullptr;
    int draggedClipTrack = -1;
    double dragGrabOffsetBeats = 0.0;
    juce::Uuid draggedClipId = juce::Uuid::null();
    juce::Uuid dragOriginTrackId = juce::Uuid::null();
    double dragOriginStartBeat = 0.0;
    std::unordered_map<juce::Uuid, ClipResizeSnapshot, UuidHash> resizeSnapshots;
    std::unordered_map<juce::Uuid, ClipFadeSnapshot, UuidHash> fadeSnapshots;
    model::Clip* resizeClip = nullptr;
    int resizeTrack = -1;
    bool resizeRightEdge = true;
    juce::Uuid resizeClipId = juce::Uuid::null();
    double resizeOriginalStart = 0.0, resizeOriginalLength = 0.0, resizeOriginalSourceOffset = 0.0;
    bool stretchResize = false;
    double stretchOriginalRatio = 1.0;
    juce::ValueTree stretchBeforeState;
    juce::Point<int> resizeMousePosition;
    juce::Uuid stretchHoverClipId = juce::Uuid::null();
    model::Clip* fadeDragClip = nullptr;
    int fadeDragTrack = -1;
    bool fadeDragIsFadeIn = true;
    juce::Uuid fadeDragClipId = juce::Uuid::null();
    juce::ValueTree fadeDragBeforeState;
    model::Clip* gainDragClip = nullptr;
    int gainDragTrack = -1;
    juce::Uuid gainDragClipId = juce::Uuid::null();
    float gainDragStartDb = 0.0f;
    int gainDragStartY = 0;
    juce::ValueTree gainDragBeforeState;
    int rulerDragMode = 0;
    bool rubberBandActive = false;
    juce::Rectangle<int> rubberBandRect;
    juce::Point<int> rubberBandStart;
    std::unordered_map<juce::Uuid, std::pair<int, double>, UuidHash> dragOrigins;
    std::unordered_map<juce::Uuid, juce::Uuid, UuidHash> dragOriginTrackIds; // clip id to its track's id at the press
    bool promptBarVisible = false;
    int promptTrack = -1;
    double promptBeat = 0.0;
    int promptBars = 8;
    bool midiFileDragActive = false, midiDropTargetValid = false;
    juce::Rectangle<int> midiDropPreviewRect;
    bool stemDragActive = false;
    juce::Rectangle<int> dropPreviewRect;
    juce::Colour dropPreviewColour { juce::Colours::transparentBlack };
    juce::String stemDragFile;
    int stemDragType = -1;
    bool audioDragActive = false;
    juce::String audioDragFile, audioDragName;
    struct LastDrop
    {
        juce::String files;
        juce::Time gesturePress;
        juce::uint32 atMs = 0;
    };
    std::optional<LastDrop> lastDrop;
    int pendingMidiImports = 0;
    std::unique_ptr<juce::Component> patternDropDialog;
    std::atomic<bool> exportCancel { false }, exportReady { false }, exportFinished { true };
    bool stoppingExport = false;
    juce::File exportFolder;
    std::map<juce::String, ClipTranscriptionOverlay> transcriptionOverlays;
    juce::Font badgeFont, tempoBadgeFont, boldBadgeFont;
    bool paintFontsCached = false;

    // Clip bodies, labels, fade shapes and waveform spans by look, blitted in place
    // (bounded at 4096 pieces and 24 M pixels).
    std::vector<RecordingManager::LiveNotePreview> liveNotes; // reused by every paint
    std::vector<float> livePeaks;
    detail::PaintStampCache paintStamps { 4096, (size_t) 24 * 1024 * 1024 };

    // Each visible track row (with the background and grid behind it) painted once into
    // an opaque image and copied while the signature of everything it shows stays the
    // same: a full repaint copies a few large images instead of drawing every clip.
    struct RowLayer
    {
        juce::Image image;
        juce::uint64 signature = 0;
        juce::uint64 lastUsed = 0;
    };
    // Pixels a row's drawing may reach beyond its band (the selection glow, a gain
    // label above the body), so a row is drawn with its neighbours' overhang.
    static constexpr int rowOverhang = 12;
    std::unordered_map<juce::Uuid, RowLayer, UuidHash> rowLayers;
    bool rowLayersEnabled = true;
    juce::uint64 rowLayerPaints = 0;
    juce::uint64 lastViewLookSignature = 0;
    int rowLayerRenders = 0; // layers painted anew, for the tests

    // Display refresh
    juce::VBlankAttachment vblankAttachment;
    bool vblankAttached = false;

    // Undo
    model::ActionExecutor* actionExecutor = nullptr;
    // Where the tracks a MIDI drop makes take their stock instrument from.
    plugins::PluginManager* pluginManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementView)
};
} // namespace kavrodaw::ui
