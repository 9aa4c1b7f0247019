#pragma once

#include "model/AutomationLane.h"
#include "model/Project.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::model
{
class ActionExecutor;
}

namespace kavrodaw::ui
{
/** One row of the timeline under a track: the value curve of one automation lane
    with its points, where points are added, dragged, deleted and reshaped.

    The owner (the arrangement) sizes the row, feeds it zoom and scroll through
    updateViewState and sets the executor and snap function. Adds, moves and
    deletes are undoable actions when an executor is set and direct model edits
    otherwise; a point's curve type is always a direct edit. The view holds no
    reference into the project's content: every paint, hit test and edit finds the
    track again by id and its lane by target, so a track or lane removed meanwhile,
    or a project opened in its place, shows an empty row and makes an edit a no-op.
    Message thread only; the owner destroys the view before the project goes.
*/
class AutomationLaneView final : public juce::Component
{
public:
    AutomationLaneView (model::Project& project, const model::AutomationLane& lane, juce::Uuid trackId);
    ~AutomationLaneView() override;

    /** Null edits the model directly without undo. */
    model::ActionExecutor* actionExecutor = nullptr;
    /** Maps a beat to its snapped beat; empty means no snapping. */
    std::function<double (double)> snapFunction;

    /** The lane's name as drawn: its target's, with the note on the insert a plug-in
        parameter's lane drives (see automationLaneInsertNote). */
    [[nodiscard]] juce::String targetLabel() const;
    [[nodiscard]] juce::Uuid getTrackId() const noexcept { return trackId; }
    /** True when the view shows this track's lane of this target. */
    [[nodiscard]] bool showsLane (juce::Uuid track, const model::AutomationTarget& laneTarget) const noexcept;
    void updateViewState (double pixelsPerBeat, double scrollBeats);
    /** Repaints the lane's name when it names an insert (an insert was added, removed, moved
        or replaced), and nothing else. */
    void insertsChanged();

    [[nodiscard]] double beatAtX (int x) const noexcept;
    [[nodiscard]] int xAtBeat (double beat) const noexcept;
    [[nodiscard]] float yToNormalized (int y) const noexcept;
    [[nodiscard]] int normalizedToY (float value) const noexcept;
    [[nodiscard]] double snapBeat (double beat) const;
    /** The nearest point within radius px (squared distance at most radius²), lower index on ties; -1 when none. */
    [[nodiscard]] int findPointNear (int x, int y, int radius) const;

    [[nodiscard]] int getDragIndex() const noexcept { return dragIndex; }
    [[nodiscard]] double getPixelsPerBeat() const noexcept { return pixelsPerBeat; }
    [[nodiscard]] double getScrollOffset() const noexcept { return scrollOffset; }

    /** Applies a point-menu choice (1 delete, 10 linear, 11 stepped, 12 S-curve) to the point at the index. */
    void applyPointMenuResult (int result, int pointIndex);
    /** Builds the point menu shown on a popup click over a point. */
    static juce::PopupMenu buildPointMenu();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    model::AutomationLane* findModelLane() const;
    void deletePoint (int index);

    model::Project& project;
    /** Where paint draws targetLabel. */
    juce::Rectangle<int> labelBounds() const noexcept;
    model::AutomationTarget target;
    juce::Uuid trackId;
    double pixelsPerBeat = 20.0;
    double scrollOffset = 0.0;
    int dragIndex = -1;
    // The point handle drawn once per colour and stamped at each point: a dense
    // lane has thousands of handles, and drawing each circle anew dominated its paint.
    juce::Image handleImages[2];
    juce::Colour handleColours[2];
    const juce::Image& handleImage (bool dragged, juce::Colour fill);
    double dragStartTime = 0.0;
    float dragStartValue = 0.0f;
    double dragCurrentTime = 0.0;
    float dragCurrentValue = 0.0f;
    bool moved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLaneView)
};
} // namespace kavrodaw::ui
