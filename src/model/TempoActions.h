#pragma once

#include "model/DAWAction.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Project;

/** Sets the project's tempo ("Set tempo") and keeps beat-matched audio clips in
    time: every audio clip whose beat match is applied (and whose beat detection
    is on) gets the stretch ratio new tempo / its detected tempo. Undo restores
    the tempo and each of those clips' ratios.

    Every road that sets the tempo (the transport bar, the chat's parser, the
    set_tempo tool, agents) makes this action, after asking accepts: a tempo
    outside minEditBpm..maxBpm, or not finite, is refused there with refusalText.
    The action itself clamps to that range, so no road can store another tempo.

    Successive actions of one gesture (the same gesture number, not 0) merge into
    one undo step whose undo restores the state from before the first. Message
    thread only.
*/
class SetTempoAction final : public DAWAction
{
public:
    SetTempoAction (Project& project, double bpm, int gesture = 0);

    /** A finite tempo within minEditBpm..maxBpm. */
    [[nodiscard]] static bool accepts (double bpm) noexcept;
    /** Why a tempo is refused, said the same way on every road. */
    [[nodiscard]] static juce::String refusalText();
    /** A fresh gesture number, never 0. */
    [[nodiscard]] static int newGesture() noexcept;

    bool perform() override;
    bool undo() override;
    bool continuesGestureOf (const DAWAction& earlier) const override;
    /** The project's own settings, and the clips of each track that holds a beat-matched audio clip. */
    EditTargets getTargets() const override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

    [[nodiscard]] double getNewBpm() const noexcept { return newBpm; }

private:
    struct ClipRatio
    {
        juce::Uuid clipId;
        double ratio = 1.0;
    };

    SetTempoAction (Project& project, double oldBpm, double newBpm, int gesture, std::vector<ClipRatio> oldRatios);

    Project& project;
    double oldBpm, newBpm;
    int gesture;
    /** The stretch ratios the first perform replaced, for undo. */
    std::vector<ClipRatio> oldRatios;
    bool captured = false;
};
} // namespace kavrodaw::model
