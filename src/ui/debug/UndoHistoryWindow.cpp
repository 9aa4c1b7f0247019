#include "ui/debug/UndoHistoryWindow.h"
#include "ui/WindowPlacement.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
juce::String nameOrUnnamed (const juce::String& name)
{
    return name.isEmpty() ? juce::String ("(unnamed)") : name;
}
} // namespace

UndoHistoryPanel::UndoHistoryPanel (model::ActionExecutor& executorToUse)
    : executor (executorToUse), undoManager (executorToUse.getUndoManager())
{
    const auto& theme = getTheme();
    title.setText ("Undo History", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);
    addAndMakeVisible (list);
    refusal.setJustificationType (juce::Justification::topLeft);
    refusal.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (refusal);

    title.setFont (theme.typography.heading);
    setThemeColour (title, juce::Label::textColourId, &Theme::textPrimary);
    refusal.setFont (theme.typography.tiny);
    setThemeColour (refusal, juce::Label::textColourId, &Theme::textPrimary);
    list.setRowHeight (theme.rowHeight);
    setThemeColour (list, juce::ListBox::backgroundColourId, &Theme::windowBackground);
    setThemeColour (list, juce::ListBox::outlineColourId, &Theme::borderStrong);

    rebuildEntries();

    gate.setCallbacks ([this] { undoManager.addChangeListener (this); },
                       [this] { undoManager.removeChangeListener (this); },
                       [this] { refresh(); });
    Logger::info ("UndoHistoryPanel created");
}

UndoHistoryPanel::~UndoHistoryPanel()
{
    gate.forceHidden();
    Logger::info ("UndoHistoryPanel destroyed");
}

void UndoHistoryPanel::rebuildEntries()
{
    entries.clear();
    const auto undo = undoManager.getUndoDescriptions();
    const auto redo = undoManager.getRedoDescriptions();
    entries.reserve ((size_t) (undo.size() + redo.size()));

    for (int i = undo.size(); --i >= 0;)
        entries.push_back ({ nameOrUnnamed (undo[i]), (int) entries.size() + 1, false, false });

    currentIndex = (int) entries.size() - 1;
    if (currentIndex >= 0)
        entries[(size_t) currentIndex].isCurrent = true;

    for (int j = 0; j < redo.size(); ++j)
        entries.push_back ({ nameOrUnnamed (redo[j]), undo.size() + 1 + j, false, true });
}

const UndoHistoryEntry* UndoHistoryPanel::getEntry (int row) const
{
    return juce::isPositiveAndBelow (row, getEntryCount()) ? &entries[(size_t) row] : nullptr;
}

void UndoHistoryPanel::refresh()
{
    rebuildEntries();
    list.updateContent();
    list.repaint();
    if (currentIndex >= 0)
        list.scrollToEnsureRowIsOnscreen (currentIndex);
}

void UndoHistoryPanel::navigateToEntry (int row)
{
    if (row == currentIndex || currentIndex < 0)
        return;
    const bool undoing = row < currentIndex;
    juce::StringArray told;
    bool refused = false;
    for (int i = 0; i < std::abs (row - currentIndex) && ! refused; ++i)
    {
        const auto name = undoing ? undoManager.getUndoDescription() : undoManager.getRedoDescription();
        if (! (undoing ? executor.undo() : executor.redo()))
            break;
        // A refused step stays where it is, and so does every step beyond it; a step whose
        // object is gone is passed over, and the walk goes on to the row chosen.
        if (executor.getLastStepFailure().isNotEmpty())
        {
            told.add (executor.describeLastStepFailure (undoing ? "Undo" : "Redo", nameOrUnnamed (name)));
            refused = ! executor.wasLastStepPassedOver();
        }
    }
    const auto text = told.joinIntoString ("\n");
    refusal.setText (text, juce::dontSendNotification);
    if (text.isNotEmpty())
        Logger::warning (text);
    resized();
    refresh();
}

void UndoHistoryPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    const auto* entry = getEntry (row);
    if (entry == nullptr)
        return;
    const auto& theme = getTheme();

    if (entry->isCurrent)
    {
        g.setColour (theme.accent.withAlpha (0.25f));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) theme.radiusSm);
    }
    else if (entry->isRedo)
    {
        g.setColour (theme.controlBackground.withAlpha (0.3f));
        g.fillRect (0, 0, width, height);
    }

    const auto pad = theme.spaceMd;
    const auto inner = juce::jmax (width - 2 * pad, 0);
    const auto numberWidth = juce::jmin (inner, 36);
    g.setFont (theme.typography.body);
    g.setColour (entry->isRedo ? theme.textMuted : theme.textPrimary);
    g.drawText (entry->name, pad, 0, inner - numberWidth, height, juce::Justification::centredLeft, true);
    g.setFont (theme.typography.tiny);
    g.setColour (theme.textMuted);
    g.drawText (juce::String (entry->number), pad + inner - numberWidth, 0, numberWidth, height,
                juce::Justification::centredRight, true);

    if (entry->isCurrent)
    {
        g.setColour (theme.accent);
        g.fillRoundedRectangle (1.0f, 2.0f, 3.0f, (float) height - 4.0f, 1.5f);
    }
}

void UndoHistoryPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (getEntry (row) != nullptr)
        navigateToEntry (row);
}

void UndoHistoryPanel::changeListenerCallback (juce::ChangeBroadcaster*) { refresh(); }
void UndoHistoryPanel::visibilityChanged() { gate.update (isShowing()); }
void UndoHistoryPanel::parentHierarchyChanged() { gate.update (isShowing()); }

void UndoHistoryPanel::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void UndoHistoryPanel::resized()
{
    const auto& theme = getTheme();
    auto area = getLocalBounds().reduced (theme.spaceMd);
    title.setBounds (area.removeFromTop (juce::jmin (theme.space3xl, area.getHeight())));
    area.removeFromTop (juce::jmin (theme.spaceSm, area.getHeight()));
    if (refusal.getText().isNotEmpty())
        refusal.setBounds (area.removeFromBottom (juce::jmin (3 * theme.rowHeight, area.getHeight())));
    else
        refusal.setBounds ({});
    list.setBounds (area);
}

//==============================================================================
UndoHistoryWindow::UndoHistoryWindow (model::ActionExecutor& executor)
    : juce::DocumentWindow ("Undo History", getTheme().windowBackground, juce::DocumentWindow::allButtons, false)
{
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::windowBackground);
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    // A tool window of the main window: it stays above it, also when the main window is clicked.
    windowplacement::makeToolWindow (*this);
    panel = std::make_unique<UndoHistoryPanel> (executor);
    setContentNonOwned (panel.get(), false);
    setSize (300, 400);
    setVisible (false);
}

UndoHistoryWindow::~UndoHistoryWindow()
{
    clearContentComponent();
    panel.reset();
}

void UndoHistoryWindow::toggleVisibility()
{
    if (isVisible())
    {
        closeButtonPressed();
        return;
    }
    // Each opening comes centred on the main window, whole inside the screen's usable area.
    windowplacement::placeWindow (*this, 300, 400);
    windowplacement::showOnDesktop (*this);
}

void UndoHistoryWindow::closeButtonPressed()
{
    // Hidden, the window gives its native window up, frame and all; the next show makes a new one.
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();
}
} // namespace kavrodaw::ui
