#include "model/ActionExecutor.h"

#include "app/Logger.h"

#include <utility>

namespace kavrodaw::model
{
namespace
{
    /** What the executor is doing with the undo manager's steps right now. Message thread only. */
    struct StepAttempt
    {
        enum class Mode
        {
            none,      // recording: every call goes straight to the action
            trying,    // an undo or redo: the first refusal stops the step
            takingBack // a refused step: what was done of it is taken back
        };

        Mode mode = Mode::none;
        bool refused = false;
    };

    StepAttempt& currentAttempt()
    {
        static StepAttempt attempt;
        return attempt;
    }

    /** What the executor records in the undo manager in an action's place. The undo manager
        clears its whole history when an undo or redo answers false; this answers true to it
        and notes the refusal instead, so that the executor can take back what the step did
        and keep the history. */
    class GuardedStep final : public juce::UndoableAction
    {
    public:
        explicit GuardedStep (std::unique_ptr<juce::UndoableAction> a) : action (std::move (a)) {}

        bool perform() override { return call (false); }
        bool undo() override { return call (true); }
        int getSizeInUnits() override { return action->getSizeInUnits(); }

        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
        {
            auto* later = dynamic_cast<GuardedStep*> (next);
            if (later == nullptr)
                return nullptr;
            auto* merged = action->createCoalescedAction (later->action.get());
            // The undo manager owns what it asked for: the merged action, guarded too.
            return merged != nullptr ? new GuardedStep (std::unique_ptr<juce::UndoableAction> (merged)) : nullptr;
        }

        const juce::UndoableAction& getAction() const noexcept { return *action; }

    private:
        bool call (bool undoing)
        {
            auto& attempt = currentAttempt();
            switch (attempt.mode)
            {
                case StepAttempt::Mode::none:
                    return undoing ? action->undo() : action->perform();

                case StepAttempt::Mode::trying:
                    doneInAttempt = false;
                    if (attempt.refused)
                        return true; // the step is refused already: the rest of it is left as it is
                    if (undoing ? action->undo() : action->perform())
                        doneInAttempt = true;
                    else
                        attempt.refused = true;
                    return true;

                case StepAttempt::Mode::takingBack:
                    if (std::exchange (doneInAttempt, false))
                        if (! (undoing ? action->undo() : action->perform()))
                            Logger::warning ("A refused step could not take back all it had done");
                    return true;
            }
            return true;
        }

        std::unique_ptr<juce::UndoableAction> action;
        bool doneInAttempt = false;
    };

    const juce::UndoableAction* unguarded (const juce::UndoableAction* action)
    {
        if (const auto* guarded = dynamic_cast<const GuardedStep*> (action))
            return &guarded->getAction();
        return action;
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

    if (attachedProject != nullptr)
        attachedProject->addListener (this);
}

void ActionExecutor::projectContentReplaced (Project&)
{
    undoManager.clearUndoHistory();
}

bool ActionExecutor::perform (std::unique_ptr<juce::UndoableAction> action)
{
    if (action == nullptr)
        return false;

    if (auto* dawAction = dynamic_cast<DAWAction*> (action.get()))
    {
        if (dawAction->isResultOnly())
        {
            // Nothing to undo: the answer stays readable until the next one.
            action.release();
            lastResultOnly.reset (dawAction);
            return lastResultOnly->perform();
        }

        if (transactionDepth > 0)
            return performInTransaction (std::move (action));

        // Join the open transaction only to continue the gesture whose step ended
        // it (a fader drag, a run of tempo taps); anything else (a clip move, a
        // move of another fader, a pause longer than the merge window) starts the
        // action's own transaction.
        juce::Array<const juce::UndoableAction*> current;
        undoManager.getActionsInCurrentTransaction (current);

        const auto* previous = current.isEmpty() ? nullptr : dynamic_cast<const DAWAction*> (unguarded (current.getLast()));
        if (previous == nullptr || ! dawAction->continuesGestureOf (*previous))
            undoManager.beginNewTransaction (dawAction->getDescription());
    }
    else if (transactionDepth > 0)
    {
        return performInTransaction (std::move (action));
    }
    else
    {
        undoManager.beginNewTransaction();
    }

    return record (action.release());
}

bool ActionExecutor::performInCurrentStep (std::unique_ptr<juce::UndoableAction> action)
{
    if (action == nullptr)
        return false;
    return record (action.release());
}

bool ActionExecutor::record (juce::UndoableAction* action)
{
    // The undo manager owns the guarded action from here: it keeps it when perform
    // succeeds and deletes it when perform fails.
    return undoManager.perform (new GuardedStep (std::unique_ptr<juce::UndoableAction> (action)));
}

bool ActionExecutor::performInTransaction (std::unique_ptr<juce::UndoableAction> action)
{
    if (! transactionOpened)
    {
        undoManager.beginNewTransaction (transactionName);
        transactionOpened = true;
    }
    return record (action.release());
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

    undoManager.beginNewTransaction (compoundName);
    return record (new CompoundDAWAction (compoundName, std::move (gathered)));
}

void ActionExecutor::cancelCompoundAction()
{
    compound = false;
    parts.clear();
}

namespace
{
    /** What an action said of the undo or redo that it could not do. */
    juce::String& stepFailureNote()
    {
        static juce::String note;
        return note;
    }
} // namespace

void ActionExecutor::noteWhyAStepCannotBeDone (const juce::String& why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stepFailureNote() = why;
}

bool ActionExecutor::stepDone (bool undoing)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stepFailureNote().clear();
    lastStepFailure.clear();
    if (undoing ? ! undoManager.canUndo() : ! undoManager.canRedo())
        return false;

    auto& attempt = currentAttempt();
    attempt = { StepAttempt::Mode::trying, false };
    (void) (undoing ? undoManager.undo() : undoManager.redo());
    const bool refused = attempt.refused;
    if (refused)
    {
        // The undo manager counted the step as done; the way back undoes what of it was done,
        // and the step stays where it was in the history.
        attempt.mode = StepAttempt::Mode::takingBack;
        (void) (undoing ? undoManager.redo() : undoManager.undo());
        lastStepFailure = stepFailureNote().isNotEmpty() ? stepFailureNote()
                                                         : juce::String (undoing ? "the step could not be undone" : "the step could not be redone");
    }
    attempt = {};
    stepFailureNote().clear();
    return true;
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
