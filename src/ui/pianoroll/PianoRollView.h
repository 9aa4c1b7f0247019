#pragma once

#include "engine/midi/MidiDeviceManager.h"
#include "model/MidiClipData.h"
#include "model/music/ChordVocabulary.h"
#include "ui/CommandTooltip.h"
#include "ui/VisibilityGatedListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class TransportController;
} // namespace kavrodaw

namespace kavrodaw::model
{
class ActionExecutor;
class Clip;
class Project;
class TempoMap;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
struct Theme;

/** One clip open in the piano roll: its track and clip ids, the colour of its notes
    while passive (transparent: the theme's muted text colour), and whether it is
    the clip being edited. */
struct PianoRollClipRef
{
    juce::Uuid trackId;
    juce::Uuid clipId;
    juce::Colour colour;
    bool active = false;
};

/** One cached stalk of the velocity lane: the note's index, its velocity (0 to 1)
    and its x in view coordinates after fanning out. */
struct VelocityStalk
{
    int noteIndex = -1;
    float velocity = 0.0f;
    int x = 0;
};

/** One sounding preview note; times on the monotonic millisecond clock. */
struct PreviewNote
{
    int noteNumber = 60;
    double startTimeMs = 0.0;
    double durationMs = 125.0;
};

/** One controller lane under the velocity lane: view state, never saved. */
struct CCLaneConfig
{
    enum class Type : int
    {
        Controller = 0,
        PitchBend = 1,
        Aftertouch = 2
    };

    enum class Interpolation : int
    {
        Linear = 0,
        Step = 1
    };

    Type type = Type::Controller;
    int ccNumber = 1;
    bool visible = true;
    Interpolation interpolation = Interpolation::Linear;
    juce::String label;

    /** The label, made first when it is empty. */
    juce::String getLabel() const;
    void rebuildLabel();
};

/** The MIDI note editor of one clip, or of several with one of them active.

    The view edits the active clip's model::MidiClipData in place and commits every
    change as one model::EditMidiNotesAction through actionExecutor_ (one per
    gesture, command or step); with no executor the edits stay in the clip without
    undo. It owns no model objects: the track and the clip are found again by id at
    every entry point, so a clip deleted or restored by undo is followed. It listens
    to the project only while showing, runs a 30 Hz timer for the playhead, note
    preview time-outs, step-input chords and take commits, and registers a listener
    with the engine's MIDI device registry while step input or live recording is on.

    Message thread only, except PianoRollMidiListener::midiMessageReceived, which
    only posts to the message thread.
*/
class PianoRollView final : public juce::Component,
                            private juce::Timer,
                            private juce::ChangeListener,
                            private juce::ScrollBar::Listener
{
public:
    enum Tool : int
    {
        Select = 0,
        Draw = 1,
        Erase = 2,
        Velocity = 3
    };

    static constexpr int toolbarHeight = 28;
    static constexpr int rulerHeight = 24;
    static constexpr int gridTop = toolbarHeight + rulerHeight;
    static constexpr int keyboardWidth = 80;
    static constexpr int velocityLaneHeight = 60;
    static constexpr int ccLaneHeight = 80;

    /** A single-clip view on a clip of a track. */
    PianoRollView (model::Project& project, juce::Uuid trackId, juce::Uuid clipId, model::TempoMap& tempoMap,
                   AudioEngine& engine);

    /** A multi-clip view; the first entry marked active (else the first entry) is edited. */
    PianoRollView (model::Project& project, const std::vector<PianoRollClipRef>& clips, model::TempoMap& tempoMap,
                   AudioEngine& engine);

    ~PianoRollView() override;

    //==============================================================================
    // Filled by the owner right after construction; each may stay empty.
    std::function<void()> onClose;
    std::function<void()> onNotesChanged;
    std::function<void()> onToggleFullscreen;
    model::ActionExecutor* actionExecutor_ = nullptr;

    /** Cmd+K: the owner toggles its AI chat panel (the view cannot reach the editor itself). */
    std::function<void()> onToggleAICommandPanel;

    /** A short line for the user when a command did less than its name says (for
        example quantise while snap is off); the owner shows it. */
    std::function<void (const juce::String&)> onStatusMessage;

    /** What quantise says when snap is off: the starts follow the snap grid, so none moved. */
    static constexpr const char* quantizeNeedsSnapText
        = "Snap is off, so Quantize moved no note: it moves notes to the snap grid. Turn Snap on to quantize.";

    //==============================================================================
    // State, construction and commit
    void refreshClipPointer() const;
    void setPatternLength (double beats);
    void commitPatternLengthChange (double originalEndBeat);
    model::Clip* getActiveClip() const;
    model::MidiClipData* getActiveMidiData() const;

    /** The clock of preview time-outs and the step chord window, in milliseconds
        (monotonic; tests inject their own). */
    void setClock (std::function<double()> clockMs);
    double nowMs() const;

    //==============================================================================
    // Geometry, zoom, fold and scales
    juce::Rectangle<int> getToolbarArea() const;
    juce::Rectangle<int> getRulerArea() const;
    juce::Rectangle<int> getPianoArea() const;
    juce::Rectangle<int> getNoteGridArea() const;
    juce::Rectangle<int> getVelocityArea() const;
    double screenXToBeats (int x) const;
    int beatsToScreenX (double beats) const;
    int noteNumberToScreenY (int note) const;
    int screenYToNoteNumber (int y) const;
    int foldedNoteNumberToScreenY (int note) const;
    int screenYToFoldedNoteNumber (int y) const;
    double snapToGrid (double beats) const;
    void layoutPianoRollScrollbars();
    void autoZoomToFitClip();
    void zoomBirdsEye();
    void zoomToSelection();
    void rebuildFoldMap();
    int keyRootSemitone() const;
    music::NoteScale projectNoteScale() const;
    std::vector<int> keyScaleSemitones() const;
    void rebuildScaleCache() const;
    bool isNoteInCurrentScale (int note) const;
    int snapNoteToCurrentScale (int note) const;
    juce::Rectangle<int> getNoteRect (int index) const;
    juce::Rectangle<int> getNoteResizeHandle (int index) const;
    juce::Rectangle<int> getNoteLeftResizeHandle (int index) const;
    bool isOverNoteResizeHandle (juce::Point<int> p, int& index) const;
    bool isOverNoteLeftResizeHandle (juce::Point<int> p, int& index) const;
    bool isOverStretchHandle (juce::Point<int> p) const;
    /** Where the selection's stretch handle and its arrows are drawn; empty while it is not shown. */
    juce::Rectangle<int> getStretchHandleArea() const;
    /** Where the selection's stretch handle stands: a line of no width at the selected notes'
        latest end, from a row above the highest note's row to the foot of the lowest's; nothing
        when no selected note is left. */
    std::optional<juce::Rectangle<int>> getSelectionEndColumn() const;
    juce::Rectangle<int> getPatternResizeHandle() const;
    bool isOverPatternResizeHandle (juce::Point<int> p) const;
    int findNoteAt (juce::Point<int> p) const;
    std::vector<VelocityStalk> buildVelocityStalks() const;
    const std::vector<VelocityStalk>& getVelocityStalks() const;
    void updateVelocityStalkCacheVelocities();
    int findVelocityStalkAt (juce::Point<int> p) const;

    //==============================================================================
    // Multi-clip editing
    int activeClipIndex() const;
    void setActiveClip (int index);
    double clipBeatOffset (int index) const;

    struct ResolvedPassiveClip
    {
        model::Track* track = nullptr;
        model::Clip* clip = nullptr;
        juce::Colour colour;
        double beatOffset = 0.0;
    };

    std::vector<ResolvedPassiveClip> resolvePassiveClips() const;
    int findNoteInPassiveClips (juce::Point<int> p, int& clipIndex) const;
    void switchToPassiveClipById (juce::Uuid clipId);
    const std::vector<PianoRollClipRef>& getClipRefs() const noexcept { return clipRefs_; }

    //==============================================================================
    // Keyboard column and note preview
    bool isBlackKey (int note) const;
    juce::String getNoteNameForNumber (int note) const;
    static juce::String getIntervalName (int semitones);
    juce::Rectangle<int> getPianoKeyRect (int note) const;
    int getPianoKeyFromY (int y) const;
    void handlePianoKeyClick (const juce::MouseEvent& e);
    void playNotePreview (int note, float velocity);
    void stopNotePreview (int note);
    void stopAllNotePreviews();
    void checkPreviewNoteTimeouts();
    const std::vector<PreviewNote>& getPreviewNotes() const noexcept { return previewNotes_; }

    /** Told of every preview message sent toward the engine (track index, message). */
    std::function<void (int, const juce::MidiMessage&)> onPreviewMessage;

    //==============================================================================
    // Controller lanes
    bool hasAnyCCLaneVisible() const;
    int visibleCCLaneCount() const;
    int totalCCLaneHeight() const;
    juce::Rectangle<int> getCCLaneArea() const;
    juce::Rectangle<int> getCCLaneAreaForIndex (int lane) const;
    int ccLaneIndexFromY (int y) const;
    void addCCLane (CCLaneConfig::Type type, int ccNumber);
    void removeCCLane (int lane);
    void insertCCPoint (int lane, double beat, float value);
    void eraseCCPointsNear (int lane, double beat);
    void deleteSelectedCCPoints();
    int findCCPointNear (int lane, int x, int y) const;
    float ccPointValueForIndex (int lane, int ordinal) const;
    double ccPointBeatForIndex (int lane, int ordinal) const;
    const std::vector<CCLaneConfig>& getCCLanes() const noexcept { return ccLanes_; }
    void setCCLaneInterpolation (int lane, CCLaneConfig::Interpolation interpolation);

    //==============================================================================
    // Selection, clipboard and basic operations
    void pushSelectionUndo();
    bool undoSelection();
    bool redoSelection();
    void selectNote (int index, bool addToSelection);
    void clearSelection();
    void selectAllNotes();
    void deleteSelectedNotes();
    void copySelectedNotes();
    void cutSelectedNotes();
    /** Pastes the clipboard with its first note at the beat; a note already there (same
        start, pitch and channel) is not stacked again, and the clip grows to whole bars
        to hold notes that would end past it, in the same undo step. */
    void pasteNotesAt (double beat);
    void duplicateSelectedNotes();
    void quantizeSelectionToGrid();
    void handleNoteEdgeResizeDrag (const juce::MouseEvent& e, bool leftEdge);
    double getPatternLength() const;
    double getPlayheadClipBeat() const;
    const std::set<int>& getSelectedNotes() const noexcept { return selectedNotes_; }
    const std::vector<model::MidiNote>& getClipboard() const noexcept { return clipboard_; }

    //==============================================================================
    // Transforms
    void splitSelectedAtPlayhead();
    void glueSelectedNotes();
    void humanizeSelection (double timingRangeBeats, double velocityRange);
    void reverseSelection();
    void invertSelection();
    void scaleQuantizeSelection();
    void doubleSpeedSelection();
    void halfSpeedSelection();
    void velocityRampSelection (float fromVelocity, float toVelocity);
    void crescendoSelection();
    void decrescendoSelection();
    void legatoSelection();
    void muteOrUnmuteSelection();
    void transposeSelection (int semitones);
    void moveSelection (double beats);

    //==============================================================================
    // Context menu
    void showNoteContextMenu (juce::Point<int> position);
    juce::PopupMenu buildNoteContextMenu (juce::Point<int> position);
    void handleNoteContextMenuResult (int itemId);

    //==============================================================================
    // Chords
    struct GhostChordKey
    {
        int ghostNote = -1;
        int keyRoot = -1;
        int scale = 1;
        int quality = 0;
        int preset = 0;
        int inversion = -1;
        bool diatonic = false;
        bool useCustom = false;
        std::vector<int> customOffsets;

        bool operator== (const GhostChordKey&) const = default;
    };

    void insertChordAt (juce::Point<int> position);
    void updateGhostChordPreviewCache();
    juce::Rectangle<int> ghostNoteRepaintRect() const;
    void previewChordAtGhost();
    juce::String detectChordFromSelection() const;
    void playCustomVoicingPreview();
    void rebuildVoicingCombo();
    void showVoicingEditor();
    void setChordMode (bool on);
    void setChordTypeId (int itemId);
    void setVoicingComboId (int itemId);
    void cycleVoicingPreset (int direction);
    bool selectDiatonicDegree (int degree);
    bool saveCustomVoicing (const music::CustomVoicing& voicing, const juce::String& name);
    void applyEditedVoicing (const music::CustomVoicing& voicing);
    const std::vector<int>& getGhostChordNotes() const noexcept { return ghostChordNotes_; }
    const std::vector<music::CustomVoicing>& getCustomVoicings() const noexcept { return customVoicings_; }
    juce::String getDetectedChordName() const { return detectedChordName_; }

    //==============================================================================
    // Step input and live recording
    class PianoRollMidiListener;

    struct StepChordAccumulator
    {
        double firstNoteMs = 0.0;
        std::vector<int> notes;
        std::vector<float> velocities;
        bool active = false;
        int heldKeys = 0;
    };

    struct StepRecord
    {
        std::vector<model::MidiNote> notes;
        double lengthBeats = 0.0;
    };

    void setStepInputEnabled (bool on);
    void setLiveRecordEnabled (bool on);
    void onMidiNoteOn (int note, float velocity);
    void onMidiNoteOff (int note);
    void flushStepChord();
    void advanceStepCursor();
    void undoLastStep();
    void commitLiveRecording();
    void checkLiveRecordTransportState();
    double getClipBeatPosition() const;
    MidiDeviceListener* getMidiInputListener() const noexcept;
    bool isStepInputEnabled() const noexcept { return stepInputEnabled_; }
    bool isLiveRecordEnabled() const noexcept { return liveRecordEnabled_; }
    double getStepCursorBeat() const noexcept { return stepCursorBeat_; }
    void setStepCursorBeat (double beat) { stepCursorBeat_ = juce::jmax (0.0, beat); repaint(); }
    size_t getStepHistorySize() const noexcept { return stepHistory_.size(); }
    void setLiveRecordOverdub (bool on);
    void setStepVelocityMode (int mode, float fixedVelocity);

    //==============================================================================
    // Mouse, velocity lane, toolbar, keys, hover
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void handleNoteGridClick (const juce::MouseEvent& e);
    void createNoteAt (juce::Point<int> p);
    void deleteNoteAt (juce::Point<int> p);

    float yToVelocity (int y) const;
    void handleVelocityLaneMouseDown (const juce::MouseEvent& e);
    void handleVelocityLaneDrag (const juce::MouseEvent& e);
    void velocityPaintBrushAt (juce::Point<int> p);
    void velocityRampBetween (juce::Point<int> a, juce::Point<int> b);
    void velocityApplyDelta (float delta);
    void velocityApplyScale (float factor);
    /** Gives each stalk the velocity targetOf (stalk) returns (none: left as it is);
        a change raises the data's counter and refreshes the lane. */
    template <typename TargetOf>
    void velocitySetStalks (TargetOf&& targetOf);
    /** Gives each note held at the gesture's start newVelocity (its velocity then), kept within 0.01 to 1. */
    template <typename NewVelocity>
    void velocitySetFromOriginals (NewVelocity&& newVelocity);
    /** A velocity gesture changed notes: marks it and repaints the lane. */
    void velocityGestureChanged();
    void velocityRubberBandUpdate (juce::Point<int> q);
    void handleVelocityLaneMouseUp();
    void showVelocityNumericInput();
    void commitVelocityNumericInput();
    void hideVelocityNumericInput();
    juce::Rectangle<int> getSelectionStalkBounds() const;
    juce::TextEditor* getVelocityNumericEditor() const noexcept { return velocityNumericEditor_.get(); }

    void setTool (Tool tool);
    Tool getTool() const noexcept { return currentTool_; }
    void updateToolButtons();
    void updateSnapButtonText();
    void cycleSnapGrid();
    void setSnapGridIndex (int index);
    void setSnapEnabled (bool on);
    void setNoteLengthIndex (int index);
    void cycleStepVelocityMode();
    void updateStepVelocityModeButton();
    void showStepVelocityModeMenu();
    void handleStepVelocityMenuResult (int itemId);
    void applyStepFixedVelocityText (const juce::String& text);
    void showCCLaneSelector();
    void handleCCLaneSelectorResult (int itemId);
    void applyCustomCCText (const juce::String& text);
    void setFoldMode (bool on);
    void setFollowPlayhead (bool on);
    void setGhostClipsVisible (bool on);
    void toggleHotkeyOverlay();
    bool isHotkeyOverlayVisible() const noexcept { return hotkeyOverlayVisible_; }

    /** The toolbar control with the given text (for layout checks and tests); null when none. */
    juce::Component* findToolbarControl (const juce::String& buttonText) const;
    juce::ComboBox& getNoteLengthCombo() noexcept { return noteLengthCombo_; }
    juce::ComboBox& getChordTypeCombo() noexcept { return chordTypeCombo_; }
    juce::ComboBox& getVoicingCombo() noexcept { return voicingCombo_; }
    juce::Slider& getZoomSlider() noexcept { return zoomSlider_; }

    //==============================================================================
    // Read-only view state
    double getPixelsPerBeat() const noexcept { return pixelsPerBeat_; }
    double getScrollBeats() const noexcept { return scrollBeats_; }
    int getRowHeight() const noexcept { return rowHeight_; }
    int getScrollRow() const noexcept { return scrollRow_; }
    bool isSnapEnabled() const noexcept { return snapEnabled_; }
    double getSnapBeats() const noexcept { return snapBeats_; }
    int getSnapIndex() const noexcept { return snapIndex_; }
    double getNoteLengthBeats() const noexcept { return noteLengthBeats_; }
    int getNoteLengthIndex() const noexcept { return noteLengthIndex_; }
    bool isFoldMode() const noexcept { return foldMode_; }
    const std::vector<int>& getFoldedRows() const noexcept { return foldedRows_; }
    bool isChordMode() const noexcept { return chordMode_; }
    int getChordQuality() const noexcept { return chordQuality_; }
    int getChordInversion() const noexcept { return chordInversion_; }
    int getVoicingPreset() const noexcept { return voicingPreset_; }
    int getHoverNoteIndex() const noexcept { return hoverNoteIndex_; }
    int getHoverStalkIndex() const noexcept { return hoverStalkIndex_; }
    bool isGhostNoteVisible() const noexcept { return ghostNoteVisible_; }
    double getGhostNoteBeat() const noexcept { return ghostNoteBeat_; }
    int getGhostNoteNumber() const noexcept { return ghostNoteNumber_; }
    int getPlayheadX() const noexcept { return playheadX_; }
    int getScrollBarThickness() const noexcept { return scrollBarThickness_; }
    bool isFollowingPlayhead() const noexcept { return followPlayhead_; }

    /** Sets zoom and scroll directly (the first layout's auto-zoom is skipped afterwards). */
    void setViewport (double pixelsPerBeat, double scrollBeats, int rowHeight, int scrollRow);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void paintRuler (juce::Graphics& g);
    void paintGridLines (juce::Graphics& g, juce::Rectangle<int> gridArea);
    void paintNotes (juce::Graphics& g, juce::Rectangle<int> gridArea);
    void paintGhostClipNotes (juce::Graphics& g, juce::Rectangle<int> gridArea);
    void paintPassiveClipNotes (juce::Graphics& g, juce::Rectangle<int> area);
    void paintNoteGrid (juce::Graphics& g);
    void paintToolbar (juce::Graphics& g);
    void paintPianoKeyboard (juce::Graphics& g);
    void paintVelocityLane (juce::Graphics& g);
    void paintVelocityLaneOverlays (juce::Graphics& g);
    void paintPlayhead (juce::Graphics& g);
    void paintGhostNotePreview (juce::Graphics& g, juce::Rectangle<int> area);
    void paintSnapFeedback (juce::Graphics& g, juce::Rectangle<int> area);
    void paintRubberBand (juce::Graphics& g, juce::Rectangle<int> area);
    void paintStepInputCursor (juce::Graphics& g);
    void paintDetectedChordLabel (juce::Graphics& g, juce::Rectangle<int> area);
    void paintCCLanes (juce::Graphics& g);
    void paintHotkeyOverlay (juce::Graphics& g);

    /** Runs one 30 Hz tick at once (tests and the timer). */
    void timerCallback() override;
    /** True while the 30 Hz clock runs: from the view's showing until its hiding. */
    bool isClockRunning() const noexcept { return isTimerRunning(); }

private:
    friend struct PianoRollViewTestAccess;

    class VoicingComboMouseGate final : public juce::MouseListener
    {
    public:
        explicit VoicingComboMouseGate (PianoRollView& v) : view (v) {}
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        PianoRollView& view;
    };

    void initCommon();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void setupToolbarButtons();
    void movePlayheadTo (int x);
    /** Moves the playhead to the transport's position (hidden outside the clip): on the timer,
        and wherever the view's geometry is set, so that a view's first frame shows it. */
    void placePlayhead();
    void commitEdit (const model::MidiClipData& before);
    /** Commits the edit, tells onNotesChanged and repaints. */
    void commitEditAndRefresh (const model::MidiClipData& before);
    void commitGesture();
    void afterNotesRemovedOrAdded();
    /** The clip length in whole bars that holds notes ending at the beat, or 0 when the clip holds them already. */
    double lengthToHold (double notesEndBeat) const;
    /** Lengthens the active clip (an undoable resize through the executor). */
    void growClipTo (double lengthBeats);
    /** Runs the commit of the notes and, when they end past the clip, grows the clip to the
        whole bars that hold them, as one undo step; says so in the status. */
    void growClipToHold (double notesEndBeat, const std::function<void()>& commitNotes);
    int trackIndexInEngineProject() const;
    void sendPreviewMessage (int trackIndex, const juce::MidiMessage& message);
    void setZoomSliderSilently (double value);
    void ensureMidiListener();
    void releaseMidiListenerIfIdle();
    std::vector<int> validSelection() const;

    /** The note grid's size and what the shown clips span: their length in beats and,
        when they hold notes, the lowest and highest pitch (60 for both otherwise). */
    struct ShownExtent
    {
        int gridWidth = 1, gridHeight = 1;
        double lengthBeats = 0.0;
        int lowest = 60, highest = 60;
        bool anyNotes = false;
    };
    ShownExtent measureShownClips();
    /** The topmost note whose left (or right) edge grip holds the point. */
    bool findNoteEdgeAt (juce::Point<int> p, bool leftEdge, int& index) const;
    /** Scales the selected notes' starts (around the earliest) and lengths by the factor;
        no length ends up below the shortest (the lowest double for no floor). */
    void scaleSelectionTiming (double factor, double shortestLength);
    void applyToSelectedNotes (const std::function<void (model::MidiNote&)>& change);

    // Controller lanes
    void handleCCLaneMouseDown (const juce::MouseEvent& e);
    void handleCCLaneDrag (const juce::MouseEvent& e);
    void handleCCLaneMouseUp (const juce::MouseEvent& e);
    double ccBeatFromX (int x) const;
    float ccValueFromY (int lane, int y) const;
    /** The active clip's data when the lane exists, else null. */
    model::MidiClipData* laneData (int lane) const;
    std::vector<int> ccEventIndices (int lane) const;
    std::vector<std::pair<double, float>> ccPointsForLane (int lane) const;
    juce::Rectangle<int> noteRectFor (const model::MidiNote& note) const;
    void paintSingleCCLane (juce::Graphics& g, const CCLaneConfig& lane, juce::Rectangle<int> area, int laneIndex);

    // Gesture steps
    /** The selection after a Select-tool press on the note, on its body or an edge grip alike:
        the note alone, added with Command, or with Shift the notes from the last pressed note to
        this one; a note already selected keeps the selection as it is, so that a drag moves it
        all. The note becomes the anchor of the next Shift press. */
    void selectPressedNote (int index, juce::ModifierKeys mods);
    void handleNoteDrag (const juce::MouseEvent& e);
    void handleStretchDrag (const juce::MouseEvent& e);
    void handleDrawToolDrag (const juce::MouseEvent& e);
    void handleEraseDrag (const juce::MouseEvent& e);
    void handleRubberBandDrag (const juce::MouseEvent& e);
    /** Repaints what a change of the selection changes on screen: the notes that joined or
        left it (sorted) with their velocity stalks, and the stretch handle (drawn in
        handleBefore before the change) where it moved. */
    void repaintSelectionChangeOf (const std::vector<int>& changedNotes, juce::Rectangle<int> handleBefore);
    void handleZoomScrollDrag (const juce::MouseEvent& e);
    void handleVelocityToolDrag (const juce::MouseEvent& e);
    void resetGestureState();
    /** Removes a note during a gesture: the selection follows and the gesture counts as a change. */
    void eraseNoteOfGesture (model::MidiClipData& data, int index);
    void insertChordAtImpl (juce::Point<int> position, bool commitNow);
    /** A modal question with one text field; OK (or the confirm text) hands the text to
        `apply` while this view still exists. */
    void askForText (const juce::String& title, const juce::String& message, const juce::String& initialText,
                     const juce::String& label, const juce::String& confirmText,
                     std::function<void (PianoRollView&, const juce::String&)> apply);
    /** The quality of a chord placed on this root: the scale's own with diatonic chords on. */
    music::ChordQuality chordQualityForRoot (int rootPitchClass) const;
    /** Plays the chord's notes as a preview in place of any sounding, as the last chord previewed. */
    void previewChord (const std::vector<int>& notes, float velocity, int rootNote);

    // Keys
    bool handleClipboardShortcuts (const juce::KeyPress& key);
    bool handleTransformShortcuts (const juce::KeyPress& key);
    bool handleToolShortcuts (const juce::KeyPress& key);
    bool handleZoomShortcuts (const juce::KeyPress& key);
    bool handleTransposeNudgeShortcuts (const juce::KeyPress& key);
    bool handleMiscShortcuts (const juce::KeyPress& key);

    //==============================================================================
    // View and scrolling
    int rowHeight_ = 14;
    double pixelsPerBeat_ = 60.0;
    double scrollBeats_ = 0.0;
    int scrollRow_ = 60;
    int playheadX_ = -1;

    // Tools and grid
    Tool currentTool_ = Select;
    bool snapEnabled_ = true;
    bool scaleConstrain_ = false;
    double snapBeats_ = 0.25;
    int snapIndex_ = 4;
    std::vector<double> gridValues_ { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };
    std::vector<juce::String> gridLabels_ { "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32" };
    double noteLengthBeats_ = 1.0;
    int noteLengthIndex_ = 2;

    // Draw-tool hover preview
    bool ghostNoteVisible_ = false;
    double ghostNoteBeat_ = 0.0;
    int ghostNoteNumber_ = 60;
    int lastPlacedNote_ = -1;
    bool drawDragActive_ = false;

    // Document
    model::Project& project_;
    VisibilityGatedListener visibilityGate_;
    juce::Uuid trackId_;
    juce::Uuid clipId_;
    mutable model::Track* track_ = nullptr;
    mutable model::Clip* clip_ = nullptr;
    model::TempoMap& tempoMap_;
    AudioEngine& engine_;
    std::vector<PianoRollClipRef> clipRefs_;

    // Mouse gesture state
    bool noteDragActive_ = false;
    bool rubberBandActive_ = false;
    std::set<int> rubberBandBaseSelection_;
    bool patternResizeActive_ = false;
    double patternResizeOriginalEnd_ = 0.0;
    bool rightEdgeResizeActive_ = false;
    bool duplicateDragActive_ = false;
    double dragBeatDelta_ = 0.0;
    int dragPitchDelta_ = 0;
    int hoverNoteIndex_ = -1;
    int dragNoteIndex_ = -1;
    int rightEdgeResizeNote_ = -1;
    juce::Point<int> mouseDownPos_;
    juce::Rectangle<int> rubberBand_;

    // Selection and clipboard
    std::set<int> selectedNotes_;
    std::vector<model::MidiNote> clipboard_;
    double clipboardOriginBeat_ = 0.0;
    std::unordered_map<int, model::MidiNote> dragOriginalNotes_;
    std::unordered_map<int, double> resizeOriginalLengths_;
    bool stretchActive_ = false;
    double stretchAnchorBeat_ = 0.0;
    double stretchOriginalSpan_ = 0.0;
    std::unordered_map<int, model::MidiNote> stretchOriginalNotes_;
    double dragAnchorBeat_ = 0.0;
    int dragAnchorNote_ = 60;

    // Toolbar widgets
    juce::TextButton selectToolButton_ { "Select" }, drawToolButton_ { "Draw" }, eraseToolButton_ { "Erase" },
        velocityToolButton_ { "Vel" }, snapButton_ { "Snap: 1/16" }, quantizeButton_ { "Q" },
        scaleConstrainButton_ { "In Scale" };
    juce::ComboBox noteLengthCombo_;
    juce::Slider zoomSlider_;
    bool suppressZoomSliderCallback_ = false;
    juce::TextButton fullscreenButton_ { "[ ]" }, closeButton_ { "X" };

    // Scroll bars
    juce::ScrollBar horizontalScrollBar_ { false };
    juce::ScrollBar verticalScrollBar_ { true };
    int scrollBarThickness_ = 20;
    bool updatingScrollBars_ = false;
    bool initialAutoZoomPending_ = true;

    // Edit commit
    std::optional<model::MidiClipData> gestureSnapshot_;
    bool gestureChangedNotes_ = false;

    // Selection history and edge drags
    std::vector<std::set<int>> selectionUndoStack_, selectionRedoStack_;
    bool eraseDragActive_ = false;
    int selectionAnchorNote_ = -1;
    bool leftEdgeResizeActive_ = false;
    int leftEdgeResizeNote_ = -1;
    std::unordered_map<int, double> resizeOriginalStarts_;
    bool velocityToolDragActive_ = false;
    int velocityToolDragNote_ = -1;
    float velocityToolDragStartValue_ = 0.0f;
    int velocityToolDragStartY_ = 0;
    std::unordered_map<int, float> velocityToolOriginals_;

    // Velocity lane
    int hoverStalkIndex_ = -1;
    int velocityLaneGesture_ = 0;
    std::unordered_map<int, float> velocityGestureOriginals_;
    float velocityGestureMean_ = 0.0f;
    int velocityGestureNote_ = -1;
    juce::Point<int> velocityGestureStartPos_;
    juce::Rectangle<int> velocityRubberBand_;
    std::set<int> velocityRubberBandBaseSelection_;
    std::vector<VelocityStalk> velocityGestureStalks_;
    mutable std::vector<VelocityStalk> velocityStalks_;
    mutable bool velocityStalksDirty_ = true;
    std::unique_ptr<juce::TextEditor> velocityNumericEditor_;

    /** A text button that hands its click's modifiers on, so a right-click can open a menu. */
    class ModifierAwareButton final : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        std::function<void (const juce::ModifierKeys&)> onClickWithModifiers;

    private:
        void clicked (const juce::ModifierKeys& modifiers) override
        {
            if (onClickWithModifiers)
                onClickWithModifiers (modifiers);
        }
    };

    // Step velocity source
    int stepVelocityMode_ = 0;
    float stepFixedVelocity_ = 100.0f / 127.0f;
    ModifierAwareButton stepVelocityModeButton_ { "Vel:Kb" };

    // Fold, ghosts, follow, zoom drag
    bool foldMode_ = false;
    std::vector<int> foldedRows_;
    std::unordered_map<int, int> foldedRowOfNote_;
    bool ghostClipsVisible_ = false;
    bool followPlayhead_ = false;
    bool zoomScrollDragActive_ = false;
    int zoomScrollDragAxis_ = 0;
    double zoomScrollStartPixelsPerBeat_ = 60.0;
    double zoomScrollStartScrollBeats_ = 0.0;

    // Controller lanes
    std::vector<CCLaneConfig> ccLanes_;
    std::set<std::pair<int, int>> selectedCCPoints_;
    bool ccDrawActive_ = false;
    int ccDrawLane_ = -1;
    double ccDrawLastBeat_ = -1.0;
    bool ccPointDragActive_ = false;
    int ccPointDragLane_ = -1;
    int ccPointDragIndex_ = -1;
    int hoverCCLane_ = -1;
    int hoverCCPointIndex_ = -1;

    // Chords
    juce::TextButton chordModeButton_ { "Chord" };
    juce::ComboBox chordTypeCombo_, voicingCombo_;
    bool chordMode_ = false;
    int chordQuality_ = 0;
    int chordInversion_ = 0;
    int voicingPreset_ = 0;
    bool diatonicChords_ = false;
    juce::String detectedChordName_;
    juce::Time detectedChordTime_ { 0 };
    int lastGhostPreviewNote_ = -1;
    int lastGhostPreviewPreset_ = 0;
    double lastGhostPreviewTimeMs_ = 0.0;
    GhostChordKey ghostChordKey_;
    std::vector<int> ghostChordNotes_;
    int ghostChordQuality_ = 0;
    juce::String ghostChordNumeral_;
    bool ghostChordOutOfScale_ = false;
    std::optional<music::CustomVoicing> customVoicing_;
    std::vector<music::CustomVoicing> customVoicings_;
    VoicingComboMouseGate voicingComboGate_ { *this };

    juce::TextButton foldButton_ { "Fold" }, addCCLaneButton_ { "+ CC" }, removeCCLaneButton_ { "-" },
        ghostButton_ { "Ghost" }, followButton_ { "Follow" }, stepInputButton_ { "Step" }, liveRecordButton_ { "Rec" },
        overdubButton_ { "Ovr" }, hotkeyHelpButton_ { "?" };
    /** The toolbar's tooltips that name a command's key, as the user chose it. */
    std::vector<std::unique_ptr<CommandTooltip>> commandTooltips_;
    bool hotkeyOverlayVisible_ = false;
    std::vector<PreviewNote> previewNotes_;

    // Scale cache
    mutable std::vector<int> scaleSemitonesCache_;
    mutable int cachedKeyRoot_ = -1;
    mutable juce::String cachedScaleName_;
    mutable bool scaleCacheValid_ = false;

    // Step input and live recording
    bool stepInputEnabled_ = false;
    double stepCursorBeat_ = 0.0;
    double stepLastTransportBeat_ = -1.0;
    StepChordAccumulator stepChord_;
    std::vector<StepRecord> stepHistory_;
    bool liveRecordEnabled_ = false;
    bool liveRecordOverdub_ = true;
    std::unordered_map<int, double> livePendingStarts_;
    std::unordered_map<int, float> livePendingVelocities_;
    bool liveRecordWasPlaying_ = false;
    std::optional<model::MidiClipData> liveRecordSnapshot_;
    std::vector<model::MidiNote> liveTakeNotes_;
    std::unique_ptr<PianoRollMidiListener> midiInputListener_;

    // Note-name layouts for the note labels, rebuilt when the label font changes; laying
    // out hundreds of labels per frame through drawText costs more than filling the notes.
    struct NoteLabelCache
    {
        std::optional<juce::Font> font;
        std::array<juce::GlyphArrangement, 128> layouts;
        std::array<float, 128> widths {};
    };
    NoteLabelCache noteLabelCache_;

    std::function<double()> clock_;
    std::optional<juce::Point<int>> lastMousePosition_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PianoRollView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollView)
};
} // namespace kavrodaw::ui
