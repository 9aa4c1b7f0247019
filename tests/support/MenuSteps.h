#pragma once

#include "model/ActionExecutor.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace kavrodaw::test
{
/** One row of a table of menu choices: its label, the handler call that makes it, and the name
    of the undo step it records (empty: a choice that changes nothing and records none). */
struct MenuChoice
{
    juce::String label;
    std::function<void()> choose;
    juce::String step;
};

/** Makes each choice in turn, as the user does, and checks the history it leaves. A choice
    with a step name changes what `song` reads and records exactly that one step on top of the
    history; undo brings back what `song` read before and the history before, redo what it read
    after. A choice without one leaves what `song` reads and the whole history as they were. The
    rows run in order, each from where the one before left the song. */
inline void expectEachChoiceIsOneStep (model::ActionExecutor& executor, juce::UndoManager& undoManager,
                                       const std::function<juce::String()>& song, const std::vector<MenuChoice>& choices)
{
    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.label.toStdString());
        const auto before = song();
        const auto steps = [&undoManager] { return undoManager.getUndoDescriptions().joinIntoString (", "); };
        const auto history = steps();
        choice.choose();
        const auto after = song();

        if (choice.step.isEmpty())
        {
            EXPECT_EQ (after, before);
            EXPECT_EQ (steps(), history) << "a choice that changes nothing records no step";
            continue;
        }

        EXPECT_NE (after, before);
        const auto recorded = history.isEmpty() ? choice.step : choice.step + ", " + history;
        EXPECT_EQ (steps(), recorded);

        if (! executor.undo())
        {
            ADD_FAILURE() << "no step to undo";
            continue;
        }
        EXPECT_EQ (song(), before) << "the undo gives back what the choice changed";
        EXPECT_EQ (steps(), history) << "and nothing older is undone";
        EXPECT_TRUE (executor.redo());
        EXPECT_EQ (song(), after);
        EXPECT_EQ (steps(), recorded);
    }
}
} // namespace kavrodaw::test
