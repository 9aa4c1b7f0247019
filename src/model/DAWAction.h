#pragma once

#include "model/EditTargets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace kavrodaw::model
{
/** The base of every undoable edit, by hand or by an AI tool: an UndoableAction
    with a description that names its undo transaction, and a tool result (a
    text and a kind) that tells a tool's caller what the edit did.

    perform() and undo() mirror each other and answer false when they cannot
    find what they address; they change nothing then. An empty result text means
    the action has nothing of its own to say and the caller words the report.
    perform and undo run on the message thread.
*/
class DAWAction : public juce::UndoableAction
{
public:
    enum class ToolResultKind : int
    {
        normal = 0,
        /** The tool failed; the text is a JSON object of "error", "detail" and "actionable". */
        error = 1
    };

    explicit DAWAction (const juce::String& descriptionToUse) : description (descriptionToUse) {}
    ~DAWAction() override = default;

    virtual juce::String getToolResultText() const { return {}; }
    virtual ToolResultKind getToolResultKind() const { return ToolResultKind::normal; }

    /** Called once, after the action was created and before it is performed, on
        the caller's worker thread (never the message thread while the caller
        waits for it): the place for slow preparation such as network waits. It
        must not touch the project. The cancel flag, when given, turns true when
        the caller gives up; long waits poll it. Does nothing by default.
    */
    virtual void prepareOffMessageThread (const std::atomic<bool>* cancel) { juce::ignoreUnused (cancel); }

    /** True for an action that only carries an answer (a query, a search, a
        refusal worded as JSON): its perform and undo change nothing, so the
        executor performs it without recording an undo step. */
    virtual bool isResultOnly() const noexcept { return false; }

    /** True when this action is the next step of the gesture whose step earlier
        ended the open transaction (a fader drag, a run of tempo taps): the executor
        then adds it to that transaction instead of opening one, so the gesture
        undoes as one step. No by default. */
    virtual bool continuesGestureOf (const DAWAction& earlier) const { juce::ignoreUnused (earlier); return false; }

    /** The drag (mouse down to mouse up) this action is a move of, or 0 for none: until the
        drag's end is told (ActionExecutor::endGesture), its step stays on top of the history,
        a step recorded meanwhile going in beneath it. 0 by default. */
    virtual juce::uint64 getDragGesture() const noexcept { return 0; }

    /** For an action that changes what the project does not hold (the app's settings, a
        feature flag): whether its last perform changed any of that. The executor judges every
        action by what it may change (getTargets) before and after its perform, and records one that
        changed neither that nor (by this answer) anything else. False by default. */
    virtual bool changedOutsideTheProject() const { return false; }

    /** What of the project the perform may change: the parts the executor reads before and after
        it to tell whether it changed anything. Called before each perform (its answer may
        depend on what the action has found so far). The whole project by default; an action
        that names fewer parts must name, whenever its perform changes anything, a part it
        changed (see EditTargets). */
    virtual EditTargets getTargets() const { return EditTargets::wholeProject(); }

    /** What the caller is told when the perform changed nothing (the project already was as
        asked), naming what was already so; empty (the default) for the caller's own words. */
    virtual juce::String getUnchangedText() const { return {}; }

    const juce::String& getDescription() const noexcept { return description; }

protected:
    /** For an action whose perform words what it did. The executor names the
        transaction before performing, so the transaction keeps its first name. */
    void setDescription (const juce::String& newDescription) { description = newDescription; }

    juce::String description;

private:
    JUCE_DECLARE_NON_COPYABLE (DAWAction)
};
} // namespace kavrodaw::model
