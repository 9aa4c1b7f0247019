#pragma once

#include "ui/VisibilityGatedListener.h"

#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::model
{
class ActionExecutor;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
/** One row of the undo history. */
struct UndoHistoryEntry
{
    juce::String name;
    int number = 0;
    bool isCurrent = false;
    bool isRedo = false;
};

/** The undo manager's transactions as a list: the done ones oldest first, the current
    one highlighted, then the redoable ones dimmed. A click undoes or redoes, through the
    executor, until that row is current; a step that is refused stops the walk there, keeps
    the history and is named with its reason under the list. Follows the manager only while
    showing. */
class UndoHistoryPanel final : public juce::Component,
                               public juce::ListBoxModel,
                               private juce::ChangeListener
{
public:
    explicit UndoHistoryPanel (model::ActionExecutor& executor);
    ~UndoHistoryPanel() override;

    void rebuildEntries();
    void navigateToEntry (int row);
    void refresh();
    int getEntryCount() const noexcept { return (int) entries.size(); }
    const UndoHistoryEntry* getEntry (int row) const;
    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::ListBox& getList() noexcept { return list; }
    /** Why the last step a click asked for was refused; empty when every step was done. */
    juce::String getRefusalText() const { return refusal.getText(); }

    int getNumRows() override { return getEntryCount(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    model::ActionExecutor& executor;
    juce::UndoManager& undoManager;
    VisibilityGatedListener gate;
    std::vector<UndoHistoryEntry> entries;
    int currentIndex = -1;
    juce::ListBox list { "UndoHistory", this };
    juce::Label title;
    juce::Label refusal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoHistoryPanel)
};

/** The small "Undo History" window over the panel; hidden, never deleted, by its close button. */
class UndoHistoryWindow final : public juce::DocumentWindow
{
public:
    explicit UndoHistoryWindow (model::ActionExecutor& executor);
    ~UndoHistoryWindow() override;

    void toggleVisibility();
    void closeButtonPressed() override;
    UndoHistoryPanel& getPanel() noexcept { return *panel; }

private:
    std::unique_ptr<UndoHistoryPanel> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoHistoryWindow)
};
} // namespace kavrodaw::ui
