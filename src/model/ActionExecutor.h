#pragma once

#include "model/Project.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace kavrodaw::model
{
/** Performs hand edits on the editor's one undo manager, each in a transaction
    named by the action's description.

    A fader move opens a transaction of its own unless it merges with the fader
    move that ended the current transaction (same track and property, at most
    500 ms later); merged moves undo as one.

    When attached to a project, the executor clears the undo history whenever
    the project's content is replaced (load, new project), so that no action
    outlives the tracks it refers to. Message thread only.
*/
class ActionExecutor final : private Project::Listener
{
public:
    explicit ActionExecutor (juce::UndoManager& undoManager);
    ActionExecutor (juce::UndoManager& undoManager, Project& projectToWatch);
    ~ActionExecutor() override;

    [[nodiscard]] bool perform (std::unique_ptr<juce::UndoableAction> action);
    bool undo();
    bool redo();

    juce::UndoManager& getUndoManager() { return undoManager; }

    /** Watches the project (or none, for null) and clears the history when its content is replaced. */
    void attachToProject (Project* project);

private:
    void projectContentReplaced (Project&) override;

    juce::UndoManager& undoManager;
    Project* attachedProject = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionExecutor)
};
} // namespace kavrodaw::model
