#include "model/ActionExecutor.h"

#include "model/TrackActions.h"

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

    if (auto* fader = dynamic_cast<FaderMoveAction*> (action.get()))
    {
        // Join the open transaction only to merge with the fader move that ended
        // it; anything else (a clip move, a move of another fader, a pause longer
        // than the merge window) starts the move's own transaction.
        juce::Array<const juce::UndoableAction*> current;
        undoManager.getActionsInCurrentTransaction (current);

        const auto* previous = current.isEmpty() ? nullptr : dynamic_cast<const FaderMoveAction*> (current.getLast());
        if (previous == nullptr || ! previous->canMergeWith (*fader))
            undoManager.beginNewTransaction (fader->getDescription());
    }
    else if (auto* dawAction = dynamic_cast<DAWAction*> (action.get()))
    {
        undoManager.beginNewTransaction (dawAction->getDescription());
    }
    else
    {
        undoManager.beginNewTransaction();
    }

    return undoManager.perform (action.release());
}

bool ActionExecutor::undo()
{
    return undoManager.undo();
}

bool ActionExecutor::redo()
{
    return undoManager.redo();
}
} // namespace kavrodaw::model
