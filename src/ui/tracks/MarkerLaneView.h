#pragma once

#include "model/Marker.h"
#include "model/Project.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavrodaw::model
{
class ActionExecutor;
}

namespace kavrodaw::ui
{
struct Theme;

/** The song-section lane above the tracks: sections (markers with a length) as
    coloured boxes that are selected, moved, resized, renamed, recoloured, deleted,
    created from presets and duplicated by an Alt-drag.

    Moves and resizes write the section live during the drag and are committed at
    mouse-up as undoable actions (one step per gesture); without an executor they
    stay in the model unrecorded, and the edits that need an action (add, delete,
    rename) do nothing. A duplicate drag only collects the section and its clips in
    sectionDragState and hands the target beat to onSectionDuplicateCommitted; the
    owner builds the copy. Sections are looked up by id at every step, so one
    removed mid-gesture makes the step a no-op. Point markers (length 0) are
    drawn as a flag with their name; a click on one selects it, moves it, renames
    it (double-click) or opens its menu, as for a section, and it takes the click
    over a section under it. Menus open at the pointer. Message thread only.
*/
class MarkerLaneView final : public juce::Component
{
public:
    /** A duplicate drag in progress, read by the owner to paint ghosts and to build the copy. */
    struct SectionDragState
    {
        bool active = false;
        juce::Uuid sectionId = juce::Uuid::null();
        double sourceStartBeat = 0.0;
        double lengthBeats = 0.0;
        double targetStartBeat = 0.0;
        juce::Colour colour { juce::Colours::transparentBlack };
        juce::String name;
        std::vector<std::pair<juce::Uuid, juce::ValueTree>> clips;
    };

    std::function<void()> onMarkersEdited;
    std::function<void (const SectionDragState&)> onSectionDragStarted;
    std::function<void (double)> onSectionDragMoved;
    std::function<void (double)> onSectionDuplicateCommitted;

    /** Asks for a custom section's name; empty optional when cancelled. Tests replace
        it; by default a modal "New Section" box asks. */
    std::function<std::optional<juce::String>()> askSectionName;

    MarkerLaneView (model::Project& project, model::ActionExecutor* executor);
    ~MarkerLaneView() override;

    void setActionExecutor (model::ActionExecutor* e) noexcept { executor = e; }
    void setScrollState (double scrollBeats, double pixelsPerBeat);
    /** Snapping to multiples of gridBeats, or with toBars to the bar lines of the meter map. */
    void setSnapEnabled (bool enabled, double gridBeats, bool toBars = false);
    void cancelSectionDrag();

    [[nodiscard]] double beatAtX (int x) const noexcept;
    [[nodiscard]] int xAtBeat (double beat) const noexcept;
    [[nodiscard]] double snapBeat (double beat) const;
    /** The point marker within a few pixels of x, else the section over x; null when none. */
    [[nodiscard]] model::Marker* markerAtX (int x) const;
    /** Where the lane's menus open for a click at x: under the lane, at the pointer (screen). */
    [[nodiscard]] juce::Rectangle<int> menuAreaAt (int x) const;
    [[nodiscard]] int edgeHitTest (int x, const model::Marker& section) const noexcept;

    /** The length of a new section at a beat: 8 bars from there, each of the meter in force. */
    [[nodiscard]] double newSectionLengthBeats (double beat) const;

    void showContextMenu (const juce::MouseEvent&);
    void showNewSectionMenu (double beat);
    void beginInlineRename (model::Marker& section);
    void commitRename();

    /** The menus as shown, with their item actions (for the owner's and the tests' use). */
    juce::PopupMenu buildContextMenu (int x);
    juce::PopupMenu buildNewSectionMenu (double beat);
    /** Adds a section at the beat through the executor ("Add marker"); nothing without one. */
    void addSection (const juce::String& name, juce::Colour colour, double beat);
    /** Asks for a name and adds a custom section at the beat. */
    void askForCustomSection (double beat);

    [[nodiscard]] juce::Uuid getSelectedSectionId() const noexcept { return selectedSectionId; }
    [[nodiscard]] juce::Uuid getHoveredSectionId() const noexcept { return hoveredSectionId; }
    [[nodiscard]] int getDragMode() const noexcept { return dragMode; }
    [[nodiscard]] juce::TextEditor* getInlineEditor() const noexcept { return inlineEditor.get(); }
    [[nodiscard]] double getPixelsPerBeat() const noexcept { return pixelsPerBeat; }
    [[nodiscard]] double getScrollOffset() const noexcept { return scrollOffset; }

    SectionDragState sectionDragState;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    [[nodiscard]] model::Marker* findSection (juce::Uuid id) const;
    void paintPointMarkers (juce::Graphics&) const;
    /** The lane's own colour, under its sections and markers. */
    static juce::Colour laneColour (const Theme&);
    void closeInlineEditor();
    void commitGesture();

    model::Project& project;
    model::ActionExecutor* executor;
    double scrollOffset = 0.0;
    double pixelsPerBeat = 20.0;
    bool snapEnabled = true;
    bool snapToBars = false;
    double grid = 1.0;
    juce::Uuid selectedSectionId = juce::Uuid::null();
    juce::Uuid hoveredSectionId = juce::Uuid::null();
    int dragMode = 0;
    juce::Uuid dragSectionId = juce::Uuid::null();
    double dragStartBeat = 0.0;
    double initialStart = 0.0;
    double initialLength = 0.0;
    std::unique_ptr<juce::TextEditor> inlineEditor;
    juce::Uuid renameSectionId = juce::Uuid::null();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerLaneView)
};
} // namespace kavrodaw::ui
