#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::model
{
/** Performs every edit, by hand or by an AI tool, on the editor's one undo
    manager, each in a transaction named by the action's description (an action
    of another kind gets a transaction without a name), so that hand edits and AI
    edits sit on one undo stack.

    A fader move opens a transaction of its own unless it merges with the fader
    move that ended the current transaction (same track and property, or same bus
    and control, at most 500 ms later); merged moves undo as one. While a drag goes on (until
    endGesture), its step stays on top of the history: a step recorded meanwhile goes in beneath
    it. A result-only action (an answer with
    nothing to undo) is performed without a transaction. In compound mode the
    actions gathered between begin and end become one transaction; within a
    named step every action is performed at once and joins the step's one
    transaction.

    When attached to a project, the executor clears the undo history whenever
    the project's content is replaced (load, new project), so that no action
    outlives the tracks it refers to, and it judges every action by what it
    changed: the parts of the project the action may change (DAWAction::getTargets,
    read by Project::snapshotContent) are compared before and after its perform, so
    that judging an edit costs what it touches, not what the song holds, and reads no
    plug-in's state the edit does not reach. An action that left it as it was (and
    changed nothing outside it, DAWAction::changedOutsideTheProject) records no
    step, leaves the redo steps as they were, and the project's dirty flag and
    modification time are put back as they were before it. (An action handed over
    after its gesture changed the project as it went restates what the project
    holds: its undo, tried and taken back at once, tells it from one that changed
    nothing.) A gesture's step that brings the project back to where the gesture
    began (a fader dragged back to its start) is taken out of the history the same
    way. An action that answers with a failure of its own (the error kind of
    DAWAction's tool result) records no step either. This is the one place where
    that is decided: every edit reaches the undo manager through here.
    An action its caller performed before (AlreadyPerformedDAWAction) cannot be
    judged so and is recorded as its caller decided.

    It also keeps the song's dirty flag with the history: the place in the history where
    the song last read as saved (saved, loaded, new) is its save point, and an undo or redo
    that arrives there marks the song clean again, one that leaves it marks it changed. A
    change the song took outside any step (a knob turned in a plug-in's window), a step
    passed over, or a new step recorded after undoing past the save point (the save point
    then left the history) keeps the song marked changed until the next save.

    Message thread only; one caller at a time gathers a compound.
*/
class ActionExecutor final : private Project::Listener
{
public:
    explicit ActionExecutor (juce::UndoManager& undoManager);
    ActionExecutor (juce::UndoManager& undoManager, Project& projectToWatch);
    ~ActionExecutor() override;

    /** What a perform came to. */
    enum class Outcome
    {
        /** Null, refused (its perform answered false) or asked for while a step is being
            undone or redone: nothing was recorded. */
        notDone,
        /** Performed and recorded in a step. */
        recorded,
        /** Performed, and it changed nothing: no step was recorded and the project does not
            read as changed for it. */
        changedNothing,
        /** An answer with nothing to undo (DAWAction::isResultOnly), performed without a step. */
        answered
    };

    /** Called with the action once it has been performed and judged, before the undo manager
        takes it or it is put aside: where a caller reads its answer. */
    using Told = std::function<void (const juce::UndoableAction& performed, Outcome outcome)>;

    /** Performs the action as a new transaction (or merged into the open fader
        move); false (nothing recorded) for null or when its perform fails, true
        when it was recorded or changed nothing. A result-only action is performed
        without a transaction. An action not recorded is kept, so that its answer
        can be read, until the next one that is not recorded comes. */
    [[nodiscard]] bool perform (std::unique_ptr<juce::UndoableAction> action, const Told& told = {});
    /** Performs the action as a further part of the step the undo manager has open (the one the
        last action recorded went into), or as a step of its own when none is open: for work a
        gesture leaves to do after its own step was recorded. False as perform. */
    [[nodiscard]] bool performInCurrentStep (std::unique_ptr<juce::UndoableAction> action);

    /** What the last perform (or endCompoundAction, performInCurrentStep) came to. */
    Outcome getLastOutcome() const noexcept { return lastOutcome; }

    /** Undoes or redoes the last step; false when there is none; otherwise true, and
        getLastStepFailure says why when it was not done. A step of which a part cannot be
        done is not done at all: what of it was done is taken back. Then:

        - when that part's object is gone (its action says so with noteThatAStepsObjectIsGone,
          or refuses without a reason, as actions refuse when what they address is not
          found), the step is passed over: the history moves past it all the same
          (wasLastStepPassedOver), so that the next undo goes on to older steps and nothing
          else is undone in its place. A step passed over by an undo is left as it is by the
          redo that comes back to it, and the other way round;
        - when it was refused for another reason (noteWhyAStepCannotBeDone: something the
          user can change, such as a full insert chain), the step and the rest of the
          history stay where they were.

        This holds for every action performed through the executor; an action put into the
        undo manager by another road and refused still clears the history (the undo
        manager's own rule). */
    bool undo();
    bool redo();

    /** Holds every step recorded until now where it is: until releaseEarlierSteps, an undo or
        redo that reaches one of them is refused with why as its reason (getLastStepFailure),
        and the step and the rest of the history stay where they are; steps recorded after
        this call undo and redo as ever. A recording holds the steps from before it began, so
        that nothing it records can end up in a redo list that its own step then clears.
        Holding again moves the hold to now. Message thread only. */
    void holdEarlierSteps (const juce::String& why);
    /** Lets undo and redo reach every step again. Message thread only. */
    void releaseEarlierSteps() noexcept;
    bool areEarlierStepsHeld() const noexcept { return heldBelow > 0; }

    /** Why the last undo or redo was not done; empty when it was done. Message thread only. */
    const juce::String& getLastStepFailure() const noexcept { return lastStepFailure; }

    /** Whether the last undo or redo passed over its step, changing nothing: the history
        moved past it all the same. Message thread only. */
    bool wasLastStepPassedOver() const noexcept { return lastStepPassed; }

    /** What the user is told of the last undo or redo when it was not done, or not all of
        it: what ("Undo" or "Redo") of the step named description, why, and where the
        history stands; empty when it was done. */
    juce::String describeLastStepFailure (const juce::String& what, const juce::String& description) const;

    /** Called by an action whose undo or redo cannot be done for a reason the user can
        change, with the reason in words, just before it answers false: the step is refused
        and stays; the executor hands the reason on as getLastStepFailure. Message thread only. */
    static void noteWhyAStepCannotBeDone (const juce::String& why);

    /** Called by an action whose undo or redo cannot find what it changes (a bus, a track,
        an insert no longer in the project), with what is gone in words, just before it
        answers false: the step is passed over. Message thread only. */
    static void noteThatAStepsObjectIsGone (const juce::String& why);

    /** Enters compound mode under the name; parts held from before are dropped unperformed. */
    void beginCompoundAction (const juce::String& name);

    /** Adds a part to the compound being gathered; null is ignored. */
    void addCompoundPart (std::unique_ptr<DAWAction> part);

    /** Leaves compound mode and records what was gathered: nothing for no
        parts (true), a lone part under its own name, several parts as one
        CompoundDAWAction under the compound's name. False when compound mode
        was off (held parts are kept) or when every part failed.
    */
    bool endCompoundAction();

    /** Leaves compound mode and drops the held parts unperformed. */
    void cancelCompoundAction();

    bool isGatheringCompound() const noexcept { return compound; }

    /** Opens a named step: until the matching endTransaction, every action
        performed joins one transaction under this name, each performed at once
        and in order, so that an edit made of several dependent actions (a later
        one finding what an earlier one made) undoes and redoes as one. Pairs
        nest; the outermost name stands. */
    void beginTransaction (const juce::String& name);

    /** Closes the step begun last; after the outermost one, the next action starts a step of its own. */
    void endTransaction();

    /** Begins a named step for the life of the object. */
    class ScopedTransaction final
    {
    public:
        ScopedTransaction (ActionExecutor& e, const juce::String& name) : executor (e) { executor.beginTransaction (name); }
        ~ScopedTransaction() { executor.endTransaction(); }

    private:
        ActionExecutor& executor;
        JUCE_DECLARE_NON_COPYABLE (ScopedTransaction)
    };

    /** Tells that the drag whose moves carry the number (DAWAction::getDragGesture) ended:
        until then its step stays on top of the history, every step recorded meanwhile (an
        agent's call on something else) going in beneath it, so that the drag is one step
        from mouse down to mouse up whatever is recorded beside it, and its undo is the first.
        A step that changes what the drag moves (the same fader set by an agent) goes on top
        of the drag's step instead: the drag's later moves make a step of their own above it,
        so that undo goes back through the three in order, each to what it started from. */
    void endGesture (juce::uint64 gesture);

    /** The name of the transaction undo would revert; empty when there is none. */
    juce::String getUndoDescription() const;

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Watches the project (or none, for null) and clears the history when its content is replaced. */
    void attachToProject (Project* project);

private:
    /** Where a performed action's step goes. */
    enum class Placement
    {
        newStep,     // a transaction of its own, requested before the perform
        gestureStep, // the open transaction, continuing the gesture whose step it is
        openStep     // the open transaction (a named step, or the step open now)
    };

    bool stepDone (bool undoing);
    /** Before a call: a song that reads as saved is saved where the history stands; one that
        took a change since the last call is noted (takeMarksFromBeforeTheCall). */
    void noteSavePoint();
    /** A change the song took between two calls makes it differ from its file wherever the
        history goes, unless it belongs to the step the call recorded. */
    void takeMarksFromBeforeTheCall (bool belongToTheStep);
    void noteMarksSeen();
    /** The attached song as it reads now is where the history stands: saved there when it
        reads as saved, else with no save point in the history. */
    void startFromTheSongAsItIs();
    /** After an undo or redo: the song reads as saved exactly where its save point is. */
    void followSavePoint();
    /** stepName: the name of the transaction a new step begins. */
    bool record (std::unique_ptr<juce::UndoableAction> action, Placement placement, const Told& told,
                 const juce::String& stepName = {});
    /** Before a step is recorded (by an action of drag recording, 0 for none): takes the open
        drag's step out of the history as it is, to be recorded again above the new step (true),
        unless the new step changes what the drag moves or the drag's step is not on top. */
    bool liftOpenGesture (juce::uint64 recording, const EditTargets& targets);
    /** Records the lifted drag step again: as a step of its own on top, or as a part of the
        named step open now. */
    void putBackLiftedGesture (bool asStepOfItsOwn);
    void projectContentReplaced (Project&) override;
    void keepUnrecorded (std::unique_ptr<juce::UndoableAction> action);
    /** For an action whose perform left the project's content as it was: whether its undo
        changes it (it restates a change a gesture made before handing it over). */
    bool restatesAnEarlierChange (juce::UndoableAction& action, const EditTargets& targets, const Project::ContentSnapshot& after);

    juce::UndoManager& undoManager;
    Project* attachedProject = nullptr;
    bool compound = false;
    juce::String compoundName;
    int transactionDepth = 0;
    bool transactionOpened = false;
    juce::String transactionName;
    std::vector<std::unique_ptr<DAWAction>> parts;
    std::unique_ptr<juce::UndoableAction> lastUnrecorded;
    Outcome lastOutcome = Outcome::notDone;
    juce::String lastStepFailure;
    bool lastStepPassed = false;
    // Every step recorded carries the next number; those below heldBelow are held.
    juce::uint64 nextStepNumber = 1, heldBelow = 0;
    juce::String heldWhy;

    // Where the history stands (the number of the last step done; below the first, the number
    // of the step it was recorded on), shared with every step recorded; where the song was last
    // saved, and whether it can be reached again.
    std::shared_ptr<juce::uint64> historyPosition = std::make_shared<juce::uint64> (0);
    juce::uint64 savedAt = 0, marksSeen = 0, cleansSeen = 0;
    bool saveReachable = false, changedBesideTheHistory = false, marksBeforeTheCall = false;

    // The project as it was when the step of the open gesture began, and its change stamp:
    // a gesture that comes back there has changed nothing.
    Project::ContentSnapshot gestureStart;
    EditTargets gestureTargets = EditTargets::wholeProject();
    Project::ChangeStamp gestureStamp;
    bool gestureStampHolds = true; // no step was recorded beneath the gesture's since it began

    // The drag told so far (0: none) whose step stays on top; while a step is recorded beneath
    // it, what its step held.
    juce::uint64 openGesture = 0;
    struct LiftedGesture
    {
        std::unique_ptr<juce::UndoableAction> action;
        juce::String name;
        Project::ContentSnapshot start;
        EditTargets targets = EditTargets::wholeProject();
        Project::ChangeStamp stamp;
        juce::uint64 gesture = 0;
    };
    std::optional<LiftedGesture> lifted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionExecutor)
};

/** Several actions performed as one. Each part is performed in order; a part
    that fails does not stop the others. The first perform notes which parts
    succeeded: undo reverts those, last first, and a redo performs them again,
    so a part that failed is never undone or replayed. Succeeds when at least
    one part did.
*/
class CompoundDAWAction final : public DAWAction
{
public:
    CompoundDAWAction (const juce::String& name, std::vector<std::unique_ptr<DAWAction>> parts);

    bool perform() override;
    bool undo() override;

    /** Per part, whether its first perform succeeded (empty before the first perform). */
    const std::vector<bool>& getPartResults() const noexcept { return succeeded; }

    /** True when a part is one its caller performed before (AlreadyPerformedDAWAction). */
    bool holdsPartsPerformedBefore() const;

    bool changedOutsideTheProject() const override;
    /** What all its parts name together; the whole project when any part names no parts. */
    EditTargets getTargets() const override;

private:
    std::vector<std::unique_ptr<DAWAction>> parts;
    std::vector<bool> succeeded;
    bool performedOnce = false;
};

/** Records, for undo, an action its caller has already performed. The first
    perform (the one the undo manager makes when it records the action) changes
    nothing; every later perform is a redo and is passed to the wrapped action,
    as undo always is. Described by the wrapped action, or "Action" without one.
*/
class AlreadyPerformedDAWAction final : public DAWAction
{
public:
    explicit AlreadyPerformedDAWAction (std::unique_ptr<DAWAction> performedAction);

    bool perform() override;
    bool undo() override;
    /** What the wrapped action names (nothing without one). */
    EditTargets getTargets() const override
    {
        return wrapped != nullptr ? wrapped->getTargets() : EditTargets::parts();
    }

private:
    std::unique_ptr<DAWAction> wrapped;
    bool recorded = false;
};
} // namespace kavrodaw::model
