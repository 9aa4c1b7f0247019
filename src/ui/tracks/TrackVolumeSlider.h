#pragma once

#include "model/ActionExecutor.h"
#include "model/Project.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The horizontal fader of a track header: the track's level on a linear dB
    scale from -60 dB ("-inf") to +6 dB. The level follows the pointer live; the
    end of a gesture commits one undoable fader move. A double-click resets to 0 dB.
    Message thread only.
*/
class TrackVolumeSlider : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    explicit TrackVolumeSlider (model::Track& track);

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
    void setFromNormalized (float n);
    void commitFaderMove (float fromDb);

    model::Track& track;
    model::ActionExecutor* actionExecutor = nullptr;
    model::Project* project = nullptr;
    float position = 0.0f;
    float dragStartDb = 0.0f;
    bool dragging = false;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackVolumeSlider)
};
} // namespace kavrodaw::ui
