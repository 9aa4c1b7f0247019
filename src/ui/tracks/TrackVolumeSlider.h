#pragma once

#include "model/ActionExecutor.h"
#include "model/Project.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The horizontal fader of a track header: the track's level on a linear dB
    scale from -60 dB ("-inf") to +6 dB. The level follows the pointer live, each move a
    fader move of the press's drag: the drag is one undo step from mouse down to mouse up,
    whatever an agent records meanwhile (ActionExecutor::endGesture). Back at the pixel it was
    pressed on, it gives the exact level it had at mouse down. A double-click resets to 0 dB,
    in the step of its presses. Message thread only.
*/
class TrackVolumeSlider : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    explicit TrackVolumeSlider (model::Track& track);
    ~TrackVolumeSlider() override;

    /** Without an executor (or without a project) the fader still moves the track but records nothing. */
    void setActionExecutor (model::ActionExecutor* executor) { actionExecutor = executor; }
    void setProject (model::Project* p) { project = p; }

    /** Brings the shown value in line with the track (changes of 0.001 or less are ignored). */
    void syncFromModel();

    float dbToNormalized (float db) const;
    float normalizedToDb (float n) const;
    float xToNormalized (int x) const;

    float getPosition() const noexcept { return position; }
    bool isDragging() const noexcept { return dragging; }

    /** Where 0 dB sits along the travel. */
    static constexpr float unityPosition = 60.0f / 66.0f;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    /** Sets the level: through the executor as a move of the drag under way (when there is one
        and a project), else on the track itself. */
    void setLevel (float db, float n);
    void endDrag();

    model::Track& track;
    model::ActionExecutor* actionExecutor = nullptr;
    model::Project* project = nullptr;
    float position = 0.0f;
    float dragStartDb = 0.0f;
    int pressX = 0;
    /** The drag of the press under way (FaderMoveAction::newGesture), kept until the next press
        so that a double-click's reset joins its step; 0 before the first. */
    juce::uint64 dragGesture = 0;
    bool dragging = false;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackVolumeSlider)
};
} // namespace kavrodaw::ui
