#include "model/ActionExecutor.h"

#include "app/Logger.h"
#include "model/EditTargets.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw::model
{
namespace
{
    /** What an action said of the undo or redo that it could not do: why, and whether it
        could not find what it changes (then its part of the step is passed over). */
    struct FailureNote
    {
        juce::String why;
        bool gone = false;
    };

    FailureNote& failureNote()
    {
        static FailureNote note;
        return note;
    }

    /** What the executor is doing with the undo manager's steps right now. Message thread only. */
    struct StepAttempt
    {
        enum class Mode
        {
            none,       // recording: every call goes straight to the action
            trying,     // an undo or redo: the first part that cannot be done stops the step
            takingBack, // a stopped step: what was done of it is taken back
            passing,    // a step whose object is gone: the history moves past it, nothing is called
            lifting     // a drag's step taken out of the history as it is, to be recorded again above
        };

        Mode mode = Mode::none;
        bool stopped = false;       // a part could not be done
        bool gone = false;          // ... because what it changes is gone
        juce::String why;           // what that part said
        bool anyDone = false;       // a part was undone or redone
        bool skippedPassed = false; // a part passed over before was left as it is
        juce::uint64 heldBelow = 0; // steps numbered below it are held where they are
        juce::String heldWhy;
        std::unique_ptr<juce::UndoableAction> lifted; // what a lifted step held
    };

    StepAttempt& currentAttempt()
    {
        static StepAttempt attempt;
        return attempt;
    }

    /** What the executor records in the undo manager in an action's place. The undo manager
        clears its whole history when an undo or redo answers false; this answers true to it
        and notes the failure instead, so that the executor can take back what the step did
        and either keep the step where it is (a refusal) or pass over it (its object is gone).

        A step passed over was neither undone nor redone: the call that comes back to it the
        other way leaves it as it is too, so that each action is only ever undone after it was
        done and done after it was undone.
    */
    class GuardedStep final : public juce::UndoableAction
    {
    public:
        /** stepNumber: the order in which the steps were recorded; performed: the executor
            performed the action already, so the undo manager's first perform (the one that
            records it) changes nothing. */
        GuardedStep (std::unique_ptr<juce::UndoableAction> a, juce::uint64 stepNumber, juce::uint64 stepBelow,
                     std::shared_ptr<juce::uint64> historyPosition, bool performed)
            : action (std::move (a)), number (stepNumber), below (stepBelow), position (std::move (historyPosition)),
              recordOnly (performed)
        {
        }

        bool perform() override { return call (false); }
        bool undo() override { return call (true); }
        int getSizeInUnits() override { return action != nullptr ? action->getSizeInUnits() : liftedSize; }

        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
        {
            auto* later = dynamic_cast<GuardedStep*> (next);
            if (later == nullptr || action == nullptr || later->action == nullptr || passedOver || later->passedOver)
                return nullptr;
            auto* merged = action->createCoalescedAction (later->action.get());
            // The undo manager owns what it asked for: the merged action, guarded too, as
            // recent as the later of the two.
            return merged != nullptr ? new GuardedStep (std::unique_ptr<juce::UndoableAction> (merged), later->number, below, position, false)
                                     : nullptr;
        }

        const juce::UndoableAction& getAction() const noexcept { return *action; }

    private:
        bool call (bool undoing)
        {
            auto& attempt = currentAttempt();
            switch (attempt.mode)
            {
                case StepAttempt::Mode::none:
                    if (! undoing && std::exchange (recordOnly, false))
                        return arrived (false);
                    return (undoing ? action->undo() : action->perform()) && arrived (undoing);

                case StepAttempt::Mode::trying:
                {
                    doneInAttempt = unpassedInAttempt = false;
                    if (attempt.stopped)
                        return true; // the step stopped already: the rest of it is left as it is
                    if (number < attempt.heldBelow)
                    {
                        // Held where it is: refused as a step is refused for a reason the user can change.
                        attempt.stopped = true;
                        attempt.gone = false;
                        attempt.why = attempt.heldWhy;
                        return true;
                    }
                    if (std::exchange (passedOver, false))
                    {
                        // Passed over the other way: it is still as this call would make it.
                        unpassedInAttempt = true;
                        attempt.skippedPassed = true;
                        return true;
                    }

                    failureNote() = {};
                    if (undoing ? action->undo() : action->perform())
                    {
                        doneInAttempt = true;
                        attempt.anyDone = true;
                        return arrived (undoing);
                    }

                    // Actions answer false without a word when what they address is not found.
                    const auto note = std::exchange (failureNote(), {});
                    attempt.stopped = true;
                    attempt.gone = note.gone || note.why.isEmpty();
                    attempt.why = note.why.isNotEmpty() || ! attempt.gone ? note.why : juce::String ("what it changes is no longer in the project");
                    return true;
                }

                case StepAttempt::Mode::takingBack:
                    if (std::exchange (doneInAttempt, false))
                        if (! (undoing ? action->undo() : action->perform()))
                            Logger::warning ("A stopped step could not take back all it had done");
                    if (std::exchange (unpassedInAttempt, false))
                        passedOver = true; // as it was before the attempt
                    return true;

                case StepAttempt::Mode::passing:
                    passedOver = true;
                    return true;

                case StepAttempt::Mode::lifting:
                    // Nothing is undone: the action leaves with what it holds, and the history
                    // stands where it stood before the step.
                    if (! undoing || action == nullptr)
                        return true;
                    liftedSize = action->getSizeInUnits();
                    attempt.lifted = std::move (action);
                    return arrived (true);
            }
            return true;
        }

        /** Notes where the history stands once this step was done (its own number) or undone
            (the step it was recorded on): the last part of a step called tells. */
        bool arrived (bool undoing)
        {
            *position = undoing ? below : number;
            return true;
        }

        std::unique_ptr<juce::UndoableAction> action;
        const juce::uint64 number; // the order in which the steps were recorded
        const juce::uint64 below;  // where the history stood when it was recorded
        const std::shared_ptr<juce::uint64> position; // the executor's, outliving it if need be
        bool recordOnly = false;
        bool doneInAttempt = false, unpassedInAttempt = false;
        bool passedOver = false; // the last undo or redo passed over it: it is not as the history says
        int liftedSize = 0;      // what it counted for in the history before its action was lifted out
    };

    const juce::UndoableAction* unguarded (const juce::UndoableAction* action)
    {
        if (const auto* guarded = dynamic_cast<const GuardedStep*> (action))
            return &guarded->getAction();
        return action;
    }

    /** Whether the caller performed the action before handing it over: what it changed is
        then out of the executor's sight. */
    bool performedBefore (const juce::UndoableAction& action)
    {
        if (dynamic_cast<const AlreadyPerformedDAWAction*> (&action) != nullptr)
            return true;
        const auto* compound = dynamic_cast<const CompoundDAWAction*> (&action);
        return compound != nullptr && compound->holdsPartsPerformedBefore();
    }

    bool changedOutside (const juce::UndoableAction& action)
    {
        const auto* daw = dynamic_cast<const DAWAction*> (&action);
        return daw != nullptr && daw->changedOutsideTheProject();
    }

    juce::uint64 dragGestureOf (const juce::UndoableAction& action)
    {
        const auto* daw = dynamic_cast<const DAWAction*> (&action);
        return daw != nullptr ? daw->getDragGesture() : 0;
    }

    /** Whether an edit of the one may change what the other names (or the lists that hold it). */
    bool touches (const EditTargets& a, const EditTargets& b)
    {
        if (a.isWholeProject() || b.isWholeProject() || a.trackOrder || a.busOrder || b.trackOrder || b.busOrder
            || (a.settings && b.settings))
            return true;
        const auto shares = [] (const std::vector<juce::Uuid>& x, const std::vector<juce::Uuid>& y)
        {
            return std::any_of (x.begin(), x.end(), [&y] (const juce::Uuid& id) { return std::find (y.begin(), y.end(), id) != y.end(); });
        };
        const auto recordsIn = [] (const EditTargets& records, const EditTargets& chains)
        {
            return std::any_of (records.trackPluginRecords.begin(), records.trackPluginRecords.end(), [&chains] (const auto& record)
            {
                return std::find (chains.trackPluginIds.begin(), chains.trackPluginIds.end(), record.first) != chains.trackPluginIds.end()
                       || std::find (chains.trackPluginRecords.begin(), chains.trackPluginRecords.end(), record) != chains.trackPluginRecords.end();
            });
        };
        return shares (a.trackSettingIds, b.trackSettingIds) || shares (a.trackClipIds, b.trackClipIds)
               || shares (a.trackPluginIds, b.trackPluginIds) || shares (a.trackLaneIds, b.trackLaneIds)
               || shares (a.trackPluginIds, b.trackLaneIds) || shares (a.trackLaneIds, b.trackPluginIds)
               || shares (a.busSettingIds, b.busSettingIds) || shares (a.busPluginIds, b.busPluginIds)
               || recordsIn (a, b) || recordsIn (b, a);
    }
} // namespace

ActionExecutor::ActionExecutor (juce::UndoManager& um) : undoManager (um) {}

ActionExecutor::ActionExecutor (juce::UndoManager& um, Project& projectToWatch) : undoManager (um)
{
    attachToProject (&projectToWatch);
}

ActionExecutor::~ActionExecutor()
{
    attachToProject (nullptr);
}

void ActionExecutor::attachToProject (Project* project)
{
    if (attachedProject != nullptr)
        attachedProject->removeListener (this);

    attachedProject = project;
    lifted.reset();
    openGesture = 0;

    if (attachedProject != nullptr)
    {
        attachedProject->addListener (this);
        startFromTheSongAsItIs();
    }
}

void ActionExecutor::projectContentReplaced (Project&)
{
    lifted.reset();
    openGesture = 0;
    undoManager.clearUndoHistory();
    // Loaded or new: the song is saved here when it reads so. One recovered from a crash reads
    // as changed, and no place in the history reaches its file.
    startFromTheSongAsItIs();
}

void ActionExecutor::startFromTheSongAsItIs()
{
    cleansSeen = attachedProject->getCleanMarks();
    marksSeen = attachedProject->getDirtyMarks();
    savedAt = *historyPosition;
    saveReachable = ! attachedProject->isDirty();
    changedBesideTheHistory = marksBeforeTheCall = false;
}

bool ActionExecutor::perform (std::unique_ptr<juce::UndoableAction> action, const Told& told)
{
    lastOutcome = Outcome::notDone;
    if (action == nullptr)
        return false;

    if (auto* dawAction = dynamic_cast<DAWAction*> (action.get()))
    {
        if (dawAction->isResultOnly())
        {
            // Nothing to undo: the answer stays readable until the next one.
            const bool ok = dawAction->perform();
            lastOutcome = ok ? Outcome::answered : Outcome::notDone;
            if (told)
                told (*action, lastOutcome);
            keepUnrecorded (std::move (action));
            return ok;
        }

        if (transactionDepth > 0)
            return record (std::move (action), Placement::openStep, told);

        // Join the open transaction only to continue the gesture whose step ended
        // it (a fader drag, a run of tempo taps); anything else (a clip move, a
        // move of another fader, a pause longer than the merge window) starts the
        // action's own transaction.
        juce::Array<const juce::UndoableAction*> current;
        undoManager.getActionsInCurrentTransaction (current);

        const auto* previous = current.isEmpty() ? nullptr : dynamic_cast<const DAWAction*> (unguarded (current.getLast()));
        if (previous != nullptr && dawAction->continuesGestureOf (*previous))
            return record (std::move (action), Placement::gestureStep, told);

        // Its transaction begins when it is recorded: one that changes nothing leaves the
        // open one open (a drag goes on in its step).
        const auto name = dawAction->getDescription();
        return record (std::move (action), Placement::newStep, told, name);
    }

    if (transactionDepth > 0)
        return record (std::move (action), Placement::openStep, told);

    return record (std::move (action), Placement::newStep, told);
}

bool ActionExecutor::performInCurrentStep (std::unique_ptr<juce::UndoableAction> action)
{
    lastOutcome = Outcome::notDone;
    if (action == nullptr)
        return false;
    return record (std::move (action), Placement::openStep, {});
}

bool ActionExecutor::restatesAnEarlierChange (juce::UndoableAction& action, const EditTargets& targets,
                                              const Project::ContentSnapshot& after)
{
    // A gesture that changed the project as it went (a point dragged, a slider moved) hands
    // over an action whose perform writes what the project holds already: its undo is what
    // tells it from a call that changed nothing. The undo is taken back at once.
    failureNote() = {};
    if (! action.undo())
    {
        failureNote() = {};
        return false;
    }
    const bool differs = ! attachedProject->snapshotContent (targets).sameAs (after);
    if (! action.perform())
        Logger::warning ("An action could not be performed again after its undo was tried");
    failureNote() = {};
    return differs;
}

void ActionExecutor::keepUnrecorded (std::unique_ptr<juce::UndoableAction> action)
{
    // The one before goes first: an action's destructor may read the project.
    lastUnrecorded.reset();
    lastUnrecorded = std::move (action);
}

bool ActionExecutor::record (std::unique_ptr<juce::UndoableAction> action, Placement placement, const Told& told,
                             const juce::String& stepName)
{
    lastOutcome = Outcome::notDone;
    if (undoManager.isPerformingUndoRedo())
    {
        // An action asked for from inside an undo or redo would be lost by the undo manager.
        jassertfalse;
        return false;
    }
    noteSavePoint();
    // What the song's flag took before the call belongs to the step when the step holds it: an
    // action its caller performed, a gesture's change handed over as it restates it.
    bool marksBelongToTheStep = false;
    const juce::ScopeGuard seen { [this, &marksBelongToTheStep]
    {
        takeMarksFromBeforeTheCall (marksBelongToTheStep);
        noteMarksSeen();
    } };

    const bool judged = attachedProject != nullptr && ! performedBefore (*action);
    const auto stamp = attachedProject != nullptr ? attachedProject->getChangeStamp() : Project::ChangeStamp {};
    // What the action may change is all that is read around it: the cost follows what it
    // touches, and no plug-in outside it is asked for its state. A gesture's later moves are
    // read as its first was, to be compared with where it began.
    const auto* targetsOf = dynamic_cast<const DAWAction*> (action.get());
    const auto targets = placement == Placement::gestureStep && gestureStart.isValid()
                             ? gestureTargets
                             : (targetsOf != nullptr ? targetsOf->getTargets() : EditTargets::wholeProject());
    Project::ContentSnapshot before;
    if (judged && placement != Placement::gestureStep)
        before = attachedProject->snapshotContent (targets);

    // Performed here, before the undo manager sees it, so that one that changed nothing
    // never reaches the history (and never drops the redo steps). An action performed
    // before answers this first perform without changing anything.
    if (! action->perform())
    {
        if (told)
            told (*action, Outcome::notDone);
        return false;
    }

    Project::ContentSnapshot after;
    if (judged && (placement != Placement::gestureStep || gestureStart.isValid()))
        after = attachedProject->snapshotContent (targets);

    const auto* daw = dynamic_cast<const DAWAction*> (action.get());
    // An action that found out in its perform that it had only an answer to give, or that
    // answered with a failure of its own (a tool's error), is an answer: no step is recorded.
    const bool answer = daw != nullptr && (daw->isResultOnly() || daw->getToolResultKind() == DAWAction::ToolResultKind::error);
    const bool unchanged = judged && placement != Placement::gestureStep && after.sameAs (before) && ! changedOutside (*action)
                           && (answer || ! restatesAnEarlierChange (*action, targets, after));
    if (unchanged || answer)
    {
        if (unchanged)
            attachedProject->restoreChangeStamp (stamp);
        lastOutcome = answer ? Outcome::answered : Outcome::changedNothing;
        if (told)
            told (*action, lastOutcome);
        keepUnrecorded (std::move (action));
        return true;
    }

    const auto gesture = dragGestureOf (*action);
    if (placement == Placement::openStep && transactionDepth > 0 && ! transactionOpened)
    {
        // A named step recorded during a drag goes in beneath the drag's step (until it closes).
        (void) liftOpenGesture (gesture, targets);
        undoManager.beginNewTransaction (transactionName);
        transactionOpened = true;
    }
    else if (placement == Placement::openStep && lifted.has_value() && (gesture != 0 || touches (targets, lifted->targets)))
    {
        // A later part of the named step changes what the drag moves: the drag's step joins
        // the named step ahead of it, so that undo goes back through both in order.
        putBackLiftedGesture (false);
    }

    lastOutcome = Outcome::recorded;
    marksBelongToTheStep = ! judged || placement == Placement::gestureStep || after.sameAs (before);
    if (told)
        told (*action, lastOutcome);

    const bool firstOfItsStep = placement == Placement::newStep;
    // A step recorded while a drag goes on goes in beneath the drag's step, which stays on top.
    const bool liftedADrag = firstOfItsStep && liftOpenGesture (gesture, targets);
    if (firstOfItsStep)
        undoManager.beginNewTransaction (stepName);
    // The undo manager owns the guarded action from here.
    (void) undoManager.perform (new GuardedStep (std::move (action), nextStepNumber++, *historyPosition, historyPosition, true));

    if (firstOfItsStep)
    {
        gestureStart = judged ? std::move (before) : Project::ContentSnapshot();
        gestureTargets = targets;
        gestureStamp = stamp;
        gestureStampHolds = true;
    }
    else if (judged && placement == Placement::gestureStep && gestureStart.isValid() && after.sameAs (gestureStart))
    {
        // The gesture came back to where its step began: the step goes, and the redo
        // steps it had set aside come back. Its undo writes what the project holds already.
        // The song's flag and time go back too, unless steps were recorded during the drag.
        if (undoManager.undoCurrentTransactionOnly())
        {
            if (gestureStampHolds)
                attachedProject->restoreChangeStamp (gestureStamp);
            gestureStart = {};
            lastOutcome = Outcome::changedNothing;
        }
    }
    if (gesture != 0 && (placement == Placement::newStep || placement == Placement::gestureStep))
        openGesture = gesture;
    if (liftedADrag)
        putBackLiftedGesture (true);
    return true;
}

bool ActionExecutor::liftOpenGesture (juce::uint64 recording, const EditTargets& targets)
{
    if (openGesture == 0 || lifted.has_value() || recording == openGesture)
        return false;
    const auto drag = std::exchange (openGesture, 0);
    // A move of another drag, or a step that changes what the drag moves, goes on top: the
    // drag's step stays beneath it, and its later moves make a step of their own above.
    if (recording != 0 || touches (targets, gestureTargets))
        return false;
    // Only the drag's own step, still the open transaction, is lifted.
    juce::Array<const juce::UndoableAction*> current;
    undoManager.getActionsInCurrentTransaction (current);
    if (current.size() != 1 || dynamic_cast<const GuardedStep*> (current.getFirst()) == nullptr
        || dragGestureOf (*unguarded (current.getFirst())) != drag)
        return false;

    const auto name = undoManager.getUndoDescription();
    auto& attempt = currentAttempt();
    attempt = {};
    attempt.mode = StepAttempt::Mode::lifting;
    const bool taken = undoManager.undoCurrentTransactionOnly();
    auto action = std::move (attempt.lifted);
    attempt = {};
    if (! taken || action == nullptr)
        return false;
    lifted = LiftedGesture { std::move (action), name, std::move (gestureStart), gestureTargets, gestureStamp, drag };
    gestureStart = {};
    return true;
}

void ActionExecutor::putBackLiftedGesture (bool asStepOfItsOwn)
{
    if (! lifted.has_value())
        return;
    auto held = std::move (*lifted);
    lifted.reset();
    // Recorded as it is: the project holds what it set already.
    if (asStepOfItsOwn)
        undoManager.beginNewTransaction (held.name);
    (void) undoManager.perform (new GuardedStep (std::move (held.action), nextStepNumber++, *historyPosition, historyPosition, true));
    if (! asStepOfItsOwn)
        return; // part of the named step now: the drag's later moves make a step of their own
    gestureStart = std::move (held.start);
    gestureTargets = held.targets;
    gestureStamp = held.stamp;
    gestureStampHolds = false;
    openGesture = held.gesture;
}

void ActionExecutor::endGesture (juce::uint64 gesture)
{
    if (gesture != 0 && openGesture == gesture)
        openGesture = 0;
}

void ActionExecutor::beginTransaction (const juce::String& name)
{
    if (transactionDepth++ == 0)
    {
        transactionName = name;
        transactionOpened = false;
    }
}

void ActionExecutor::endTransaction()
{
    if (transactionDepth == 0 || --transactionDepth > 0)
        return;
    // Whatever comes next, a fader move or a tempo tap too, is a step of its own.
    if (transactionOpened)
        undoManager.beginNewTransaction();
    transactionOpened = false;
    // A drag under way goes on in its step, on top again.
    putBackLiftedGesture (true);
}

void ActionExecutor::beginCompoundAction (const juce::String& name)
{
    compound = true;
    compoundName = name;
    parts.clear();
}

void ActionExecutor::addCompoundPart (std::unique_ptr<DAWAction> part)
{
    if (part != nullptr)
        parts.push_back (std::move (part));
}

bool ActionExecutor::endCompoundAction()
{
    if (! compound)
        return false;

    compound = false;
    auto gathered = std::move (parts);
    parts.clear();

    if (gathered.empty())
        return true;

    if (gathered.size() == 1)
        return perform (std::move (gathered.front()));

    return record (std::make_unique<CompoundDAWAction> (compoundName, std::move (gathered)), Placement::newStep, {}, compoundName);
}

void ActionExecutor::cancelCompoundAction()
{
    compound = false;
    parts.clear();
}

void ActionExecutor::noteWhyAStepCannotBeDone (const juce::String& why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    failureNote() = { why, false };
}

void ActionExecutor::noteThatAStepsObjectIsGone (const juce::String& why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    failureNote() = { why, true };
}

bool ActionExecutor::stepDone (bool undoing)
{
    JUCE_ASSERT_MESSAGE_THREAD
    failureNote() = {};
    lastStepFailure.clear();
    lastStepPassed = false;
    putBackLiftedGesture (true);
    if (undoing ? ! undoManager.canUndo() : ! undoManager.canRedo())
        return false;

    noteSavePoint();
    takeMarksFromBeforeTheCall (false);
    const auto positionBefore = *historyPosition;
    const auto stampBefore = attachedProject != nullptr ? attachedProject->getChangeStamp() : Project::ChangeStamp {};
    auto& attempt = currentAttempt();
    attempt = {};
    attempt.mode = StepAttempt::Mode::trying;
    attempt.heldBelow = heldBelow;
    attempt.heldWhy = heldWhy;
    (void) (undoing ? undoManager.undo() : undoManager.redo());
    if (attempt.stopped)
    {
        // The undo manager counted the step as done; the way back undoes what of it was done,
        // and the step is where it was in the history.
        attempt.mode = StepAttempt::Mode::takingBack;
        (void) (undoing ? undoManager.redo() : undoManager.undo());
        if (attempt.gone)
        {
            // What it changes is gone: the history moves past the step, changing nothing, so
            // that the next undo (or redo) goes on to the steps beyond it.
            attempt.mode = StepAttempt::Mode::passing;
            (void) (undoing ? undoManager.undo() : undoManager.redo());
            lastStepPassed = true;
            lastStepFailure = attempt.why;
        }
        else
        {
            lastStepFailure = attempt.why.isNotEmpty() ? attempt.why
                                                       : juce::String (undoing ? "the step could not be undone" : "the step could not be redone");
        }
    }
    else if (! attempt.anyDone && attempt.skippedPassed)
    {
        lastStepPassed = true;
        lastStepFailure = undoing ? "nothing of it had been redone: its redo passed it over"
                                  : "nothing of it had been undone: its undo passed it over";
    }
    const bool stopped = attempt.stopped, passedPart = attempt.skippedPassed;
    attempt = {};
    failureNote() = {};

    if (lastStepPassed || passedPart)
    {
        // The history moved past a step the song does not follow: no later place in it tells
        // the saved song again. A step passed over whole changed nothing.
        saveReachable = false;
        if (lastStepPassed && attachedProject != nullptr)
            attachedProject->restoreChangeStamp (stampBefore);
        noteMarksSeen();
        if (lastStepPassed)
            return true;
    }
    if (stopped)
        *historyPosition = positionBefore; // refused: the step and the song are where they were
    followSavePoint();
    return true;
}

void ActionExecutor::noteSavePoint()
{
    if (attachedProject == nullptr)
        return;
    // A song marked clean since the last call (saved, loaded) was saved where the history
    // stands now: no call came between. What marked it changed since then came before this call.
    if (attachedProject->getCleanMarks() != cleansSeen)
    {
        cleansSeen = attachedProject->getCleanMarks();
        savedAt = *historyPosition;
        saveReachable = true;
        changedBesideTheHistory = false;
        marksBeforeTheCall = attachedProject->isDirty();
        return;
    }
    marksBeforeTheCall = attachedProject->getDirtyMarks() != marksSeen;
}

void ActionExecutor::takeMarksFromBeforeTheCall (bool belongToTheStep)
{
    if (std::exchange (marksBeforeTheCall, false) && ! belongToTheStep)
        changedBesideTheHistory = true;
}

void ActionExecutor::noteMarksSeen()
{
    if (attachedProject != nullptr)
        marksSeen = attachedProject->getDirtyMarks();
}

void ActionExecutor::followSavePoint()
{
    if (attachedProject == nullptr)
        return;
    if (saveReachable && ! changedBesideTheHistory && *historyPosition == savedAt)
    {
        attachedProject->markClean();
        cleansSeen = attachedProject->getCleanMarks(); // the save point it stands on, no new one
    }
    else
    {
        attachedProject->markDirty();
    }
    noteMarksSeen();
}


juce::String ActionExecutor::describeLastStepFailure (const juce::String& what, const juce::String& description) const
{
    if (lastStepFailure.isEmpty())
        return {};
    const auto step = what + (description.isNotEmpty() ? " of \"" + description + "\"" : juce::String());
    const bool undoing = what.equalsIgnoreCase ("undo");
    const auto onwards = juce::String (undoing ? "the next undo goes on to the steps before it." : "the next redo goes on to the steps after it.");
    if (! lastStepPassed)
        return step + " was not done: " + lastStepFailure + ". The undo history is kept.";
    return step + " was not done: " + lastStepFailure + ". It is passed over: " + onwards;
}

void ActionExecutor::holdEarlierSteps (const juce::String& why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    heldBelow = nextStepNumber;
    heldWhy = why.isNotEmpty() ? why : juce::String ("the step is held where it is for now");
}

void ActionExecutor::releaseEarlierSteps() noexcept
{
    heldBelow = 0;
    heldWhy.clear();
}

bool ActionExecutor::undo()
{
    return stepDone (true);
}

bool ActionExecutor::redo()
{
    return stepDone (false);
}

juce::String ActionExecutor::getUndoDescription() const
{
    return undoManager.canUndo() ? undoManager.getUndoDescription() : juce::String();
}

//==============================================================================
CompoundDAWAction::CompoundDAWAction (const juce::String& name, std::vector<std::unique_ptr<DAWAction>> partsToOwn)
    : DAWAction (name), parts (std::move (partsToOwn))
{
}

bool CompoundDAWAction::perform()
{
    if (! performedOnce)
    {
        performedOnce = true;
        succeeded.clear();
        bool any = false;

        for (auto& part : parts)
        {
            const bool ok = part != nullptr && part->perform();
            succeeded.push_back (ok);
            any = any || ok;
        }

        return any;
    }

    // A redo replays only what the first perform applied.
    bool any = false;
    for (size_t i = 0; i < parts.size(); ++i)
        if (succeeded[i])
            any = parts[i]->perform() || any;

    return any;
}

bool CompoundDAWAction::undo()
{
    for (size_t i = parts.size(); i-- > 0;)
        if (i < succeeded.size() && succeeded[i])
            parts[i]->undo();

    return true;
}

bool CompoundDAWAction::holdsPartsPerformedBefore() const
{
    return std::any_of (parts.begin(), parts.end(),
                        [] (const auto& part) { return dynamic_cast<const AlreadyPerformedDAWAction*> (part.get()) != nullptr; });
}

bool CompoundDAWAction::changedOutsideTheProject() const
{
    for (size_t i = 0; i < parts.size() && i < succeeded.size(); ++i)
        if (succeeded[i] && parts[i]->changedOutsideTheProject())
            return true;
    return false;
}

EditTargets CompoundDAWAction::getTargets() const
{
    auto targets = EditTargets::parts();
    for (const auto& part : parts)
        if (part != nullptr)
            targets.include (part->getTargets());
    return targets;
}

//==============================================================================
AlreadyPerformedDAWAction::AlreadyPerformedDAWAction (std::unique_ptr<DAWAction> performedAction)
    : DAWAction (performedAction != nullptr ? performedAction->getDescription() : juce::String ("Action")),
      wrapped (std::move (performedAction))
{
}

bool AlreadyPerformedDAWAction::perform()
{
    if (! recorded)
    {
        recorded = true;
        return true;
    }

    return wrapped == nullptr || wrapped->perform();
}

bool AlreadyPerformedDAWAction::undo()
{
    return wrapped == nullptr || wrapped->undo();
}
} // namespace kavrodaw::model
