#pragma once

#include "model/AudioClipData.h"
#include "model/CrossfadeManager.h"
#include "model/Project.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace kavrodaw::model
{
class ActionExecutor;
}

namespace kavrodaw::ui
{
/** The small panel over the arrangement that edits the crossfade of two
    overlapping audio clips: curve shape and length, with both gain curves drawn.

    Every change is applied at once as one "Set crossfade" step over both clips: a
    curve choice, a typed length or a wheel step each commits one; a slider drag
    writes both clips live and commits one step at the release. Each step's
    "before" is the clips' data as they are at that moment, so undo never reverts
    edits made elsewhere meanwhile. Clips are found again by id at every change; a
    clip deleted meanwhile makes the change a no-op. The editor never closes
    itself: its close button calls onClose, whose owner removes and deletes it.
    Message thread only.
*/
class CrossfadeEditor final : public juce::Component
{
public:
    CrossfadeEditor (model::Project& project, model::ActionExecutor* executor, const model::CrossfadeRegion& region);
    ~CrossfadeEditor() override;

    std::function<void()> onClose;

    /** Applies the current curve and length to both clips as one step. */
    void updateCrossfade();

    [[nodiscard]] int getCurveCode() const noexcept;
    juce::ComboBox& getCurveCombo() noexcept { return curveCombo; }
    juce::Slider& getLengthSlider() noexcept { return lengthSlider; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    /** The gain of the outgoing (or incoming) clip at t in [0, 1] for a curve code. */
    [[nodiscard]] static float curveGain (int curveCode, bool outgoing, float t) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    model::Clip* findClip (juce::Uuid id) const;
    /** Both clips of the overlap, or two nulls when either is gone or holds no audio. */
    std::pair<model::Clip*, model::Clip*> findBothClips() const;
    /** Copies what each clip holds now into clipAData / clipBData, each when it is there. */
    void readEachClip();
    /** Copies both clips' data when both are there; false (and nothing copied) otherwise. */
    bool readBothClips();
    /** Writes curve and length into both clips, from the given "before" data, as one step or live. */
    void apply (const model::AudioClipData& beforeA, const model::AudioClipData& beforeB, bool record);
    void sliderDragStarted();
    void sliderDragEnded();

    model::Project& project;
    model::ActionExecutor* executor;
    juce::Uuid clipAId, clipBId;
    double overlapStartBeat, overlapEndBeat;
    juce::ComboBox curveCombo;
    juce::Slider lengthSlider;
    juce::TextButton closeButton { "X" };
    model::AudioClipData clipAData, clipBData;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfadeEditor)
};
} // namespace kavrodaw::ui
