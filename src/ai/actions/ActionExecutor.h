#pragma once

#include "ai/actions/DAWAction.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace kavrodaw::engine::ai
{
/** Runs AI actions on the editor's one undo manager: each executed action is
    one new transaction named by its description (a document-model action, or
    any other kind, gets a transaction without a name). In compound mode the
    actions gathered between begin and end become one transaction.

    Shares the undo manager with the document model's executor, so AI edits and
    hand edits sit on one undo stack. Message thread only; one caller at a time
    gathers a compound.
*/
class ActionExecutor final
{
public:
    explicit ActionExecutor (juce::UndoManager& undoManager);
    ~ActionExecutor();

    /** Performs the action as a new transaction; false (nothing recorded) for
        null or when its perform fails. A result-only action is performed
        without a transaction and kept, so that its answer can be read, until
        the next result-only action comes. */
    bool execute (std::unique_ptr<juce::UndoableAction> action);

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

    bool undo();
    bool redo();

    /** The name of the transaction undo would revert; empty when there is none. */
    juce::String getUndoDescription() const;

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

private:
    juce::UndoManager& undoManager;
    bool compound = false;
    juce::String compoundName;
    std::vector<std::unique_ptr<DAWAction>> parts;
    std::unique_ptr<DAWAction> lastResultOnly;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionExecutor)
};

/** Several AI actions performed as one. Each part is performed in order; a part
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

private:
    std::unique_ptr<DAWAction> wrapped;
    bool recorded = false;
};
} // namespace kavrodaw::engine::ai
