#include "model/ActionExecutor.h"

namespace kavrodaw::model
{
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

        const auto* previous = current.isEmpty() ? nullptr : dynamic_cast<const DAWAction*> (current.getLast());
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

    // The undo manager owns the action from here: it keeps it when perform
    // succeeds and deletes it when perform fails.
    return undoManager.perform (action.release());
}

bool ActionExecutor::performInTransaction (std::unique_ptr<juce::UndoableAction> action)
{
    if (! transactionOpened)
    {
        undoManager.beginNewTransaction (transactionName);
        transactionOpened = true;
    }
    return undoManager.perform (action.release()); // owned by the undo manager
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
    return undoManager.perform (new CompoundDAWAction (compoundName, std::move (gathered))); // owned by the undo manager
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
    const bool hadStep = undoing ? undoManager.canUndo() : undoManager.canRedo();
    const bool result = undoing ? undoManager.undo() : undoManager.redo();
    // A step that failed leaves the manager with no history at all; one that was done can be
    // taken back the other way.
    if (hadStep && ! undoManager.canUndo() && ! undoManager.canRedo())
        lastStepFailure = stepFailureNote().isNotEmpty() ? stepFailureNote()
                                                         : juce::String (undoing ? "the step could not be undone" : "the step could not be redone");
    stepFailureNote().clear();
    return result;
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
