#include "ui/settings/HotkeyEditorPanel.h"

#include "app/Logger.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <algorithm>
#include <utility>

namespace kavrodaw::ui
{
namespace
{
    // Keys are stored without their typed character, as the table's defaults are,
    // so that a binding matches a press typed with or without Shift's character.
    juce::KeyPress withoutCharacter (const juce::KeyPress& key)
    {
        return juce::KeyPress (key.getKeyCode(), key.getModifiers(), 0);
    }

    bool askWithAlert (const juce::String& title, const juce::String& message)
    {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, "Reassign", "Cancel", nullptr, nullptr);
    }
} // namespace

void showHotkeyEditorPanel (std::function<void (const juce::KeyPress&)> answerMenuKey)
{
    auto panel = std::make_unique<HotkeyEditorPanel>();
    panel->answerMenuKey = std::move (answerMenuKey);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Key Bindings";
    options.dialogBackgroundColour = getTheme().windowBackground;
    options.content.setOwned (panel.release()); // the window owns and deletes the panel
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    (void) options.launchAsync();
}

//==============================================================================
HotkeyEditorPanel::HotkeyEditorPanel (HotkeyManager* m) : manager (m != nullptr ? *m : HotkeyManager::getInstance())
{
    confirmReassign = askWithAlert;

    rebuildRows();
    setThemePlaceholder (searchBox, "Search commands...", &Theme::textMuted);
    searchBox.setMultiLine (false);
    searchBox.setTitle ("Search commands");
    searchBox.onTextChange = [this] { filterRows(); };
    // Escape in the search box clears it, and closes the dialog once it is empty.
    searchBox.addKeyListener (&searchKeys);
    resetAllButton.onClick = [this] { resetAll(); };
    closeButton.onClick = [this]
    {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->closeButtonPressed();
    };
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);

    const auto& t = getTheme();
    statusLabel.setFont (t.typography.small);
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::warning);
    statusLabel.setJustificationType (juce::Justification::centredRight);

    for (auto* c : std::initializer_list<juce::Component*> { &searchBox, &resetAllButton, &closeButton, &viewport, &statusLabel })
        addAndMakeVisible (*c);

    setSize (750, 560);
    Logger::info ("HotkeyEditorPanel opened with " + juce::String ((int) rows.size()) + " commands");
}

HotkeyEditorPanel::~HotkeyEditorPanel()
{
    searchBox.removeKeyListener (&searchKeys);
    if (menuKeysWindow != nullptr)
        menuKeysWindow->removeKeyListener (&menuKeys);
    viewport.setViewedComponent (nullptr, false);
}

bool HotkeyEditorPanel::SearchKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A menu's own key comes with the character of its key when the modifiers make none of
    // it (Ctrl+Comma brings ","): the box would type it and the window would never see it.
    if (HotkeyManager::menuKeyItemOwning (key).has_value())
        return panel.menuKeys.keyPressed (key, &panel.searchBox);
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;
    if (! panel.searchBox.isEmpty())
    {
        // Set as text, not cleared: clearing leaves the box's value as it was, and a change of
        // it still on its way from the typing would put the text back.
        panel.searchBox.setText ({}, false);
        panel.filterRows();
        escapeClearedSearch = true;
    }
    else if (! escapeClearedSearch)
    {
        if (auto* dialog = panel.findParentComponentOfClass<juce::DialogWindow>())
            dialog->closeButtonPressed();
    }
    return true;
}

bool HotkeyEditorPanel::SearchKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The framework's record of held keys follows the events in the order they are read.
    if (! isKeyDown && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
        escapeClearedSearch = false;
    return false;
}

bool HotkeyEditorPanel::isStorableKey (const HotkeyManager& m, const juce::KeyPress& key)
{
    const auto plain = withoutCharacter (key);
    const auto text = m.keyToString (plain);
    return plain.getKeyCode() != 0 && text.isNotEmpty() && m.stringToKey (text) == plain;
}

void HotkeyEditorPanel::rebuildRows()
{
    rows.clear();
    visibleRows.clear();
    categories.clear();
    for (const auto& def : manager.getCommandDefs())
    {
        rows.push_back ({ def.command, def.name, def.category, def.context, manager.getKeyForCommand (def.command), def.defaultKey, false });
        if (! categories.contains (def.category))
            categories.add (def.category);
    }
    listeningRow = -1;
    filterRows();
}

void HotkeyEditorPanel::filterRows()
{
    const auto search = searchBox.getText().toLowerCase();
    const auto category = selectedCategory >= 0 && selectedCategory < categories.size() ? categories[selectedCategory] : juce::String();

    // A listening row that the new filter hides stops listening.
    if (listeningRow >= 0)
        stopListening();

    visibleRows.clear();
    for (auto& row : rows)
    {
        const bool visible = search.isNotEmpty() ? row.name.toLowerCase().contains (search) : (category.isEmpty() || row.category == category);
        if (visible)
            visibleRows.push_back (&row);
    }
    // As wide as resized() makes it, beside the scroll bar: the Reset buttons keep their place.
    list.setSize (juce::jmax (0, viewport.getWidth() - 8), juce::jmax (1, list.getRequiredHeight()));
    list.repaint();
}

juce::String HotkeyEditorPanel::rowLabel (const CommandRow& row) const
{
    // A search lists every category at once, where two commands may share a name.
    if (searchBox.getText().isEmpty())
        return row.name;
    const auto sameName = std::count_if (rows.begin(), rows.end(), [&row] (const CommandRow& other) { return other.name == row.name; });
    return sameName > 1 ? row.name + " (" + row.category + ")" : row.name;
}

void HotkeyEditorPanel::selectCategory (int index)
{
    selectedCategory = index;
    searchBox.clear();
    filterRows();
    repaint();
}

void HotkeyEditorPanel::startListening (int index)
{
    if (listeningRow >= 0 && listeningRow < (int) visibleRows.size())
        visibleRows[(size_t) listeningRow]->listening = false;
    listeningRow = -1;
    statusLabel.setText ({}, juce::dontSendNotification);
    list.repaint();
    if (index < 0 || index >= (int) visibleRows.size())
        return;
    listeningRow = index;
    visibleRows[(size_t) index]->listening = true;
    list.grabKeyboardFocus();
    list.repaint();
}

void HotkeyEditorPanel::stopListening()
{
    if (listeningRow >= 0 && listeningRow < (int) visibleRows.size())
        visibleRows[(size_t) listeningRow]->listening = false;
    listeningRow = -1;
    // Why a key was refused is said while the row listens for another, and goes with it.
    if (std::exchange (statusIsListeningWarning, false))
        statusLabel.setText ({}, juce::dontSendNotification);
    list.repaint();
}

void HotkeyEditorPanel::showListeningWarning (const juce::String& text)
{
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::warning);
    statusLabel.setText (text, juce::dontSendNotification);
    statusIsListeningWarning = true;
}

void HotkeyEditorPanel::assignKey (int index, const juce::KeyPress& pressed)
{
    if (index < 0 || index >= (int) visibleRows.size())
        return;
    const auto key = withoutCharacter (pressed);
    const auto command = visibleRows[(size_t) index]->command;
    const auto context = visibleRows[(size_t) index]->context;

    auto conflicts = manager.getConflicts (key, context);
    conflicts.erase (std::remove (conflicts.begin(), conflicts.end(), command), conflicts.end());

    juce::String note;
    if (! conflicts.empty())
    {
        const auto* other = manager.getCommandDef (conflicts.front());
        const auto otherName = other != nullptr ? other->name : juce::String ("Unknown");
        // The alert takes the focus, which stops the listening; the row's values were copied above.
        if (! confirmReassign ("Key Conflict", "Key already assigned to \"" + otherName + "\". Reassign anyway?"))
        {
            stopListening();
            return;
        }
        // The other commands give the key up: each is left without a key, even where it was its default.
        for (const auto taken : conflicts)
            manager.setUserOverride (taken, {});
        note = HotkeyManager::keyToDisplayText (key) + " taken from \"" + otherName + "\"" + (conflicts.size() > 1 ? " and others" : "");
    }

    manager.setUserOverride (command, key);
    stopListening();
    rebuildRows();
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);
    statusLabel.setText (note, juce::dontSendNotification);
}

void HotkeyEditorPanel::resetRow (int index)
{
    if (index < 0 || index >= (int) visibleRows.size())
        return;
    const auto command = visibleRows[(size_t) index]->command;
    const auto context = visibleRows[(size_t) index]->context;
    const auto key = visibleRows[(size_t) index]->defaultKey;

    // The default may have been given to another command since: it is taken back from it as a
    // new key would be, once asked, so that no two commands that act in one place share a key.
    juce::String note;
    auto conflicts = key.getKeyCode() != 0 ? manager.getConflicts (key, context) : std::vector<HotkeyCommand> {};
    conflicts.erase (std::remove (conflicts.begin(), conflicts.end(), command), conflicts.end());
    if (! conflicts.empty())
    {
        const auto* other = manager.getCommandDef (conflicts.front());
        const auto otherName = other != nullptr ? other->name : juce::String ("Unknown");
        if (! confirmReassign ("Key Conflict", "The default key is now assigned to \"" + otherName + "\". Reassign anyway?"))
            return;
        for (const auto taken : conflicts)
            manager.setUserOverride (taken, {});
        note = HotkeyManager::keyToDisplayText (key) + " taken from \"" + otherName + "\"" + (conflicts.size() > 1 ? " and others" : "");
    }

    manager.resetToDefault (command);
    stopListening();
    rebuildRows();
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);
    statusLabel.setText (note, juce::dontSendNotification);
}

void HotkeyEditorPanel::resetAll()
{
    manager.resetAllToDefaults();
    rebuildRows();
    statusLabel.setText ({}, juce::dontSendNotification);
}

//==============================================================================
void HotkeyEditorPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    sidebarBounds = { 0, 0, 170, h };
    contentBounds = { 171, 0, w - 171, h };
    categoryBounds.clear();
    for (int i = 0; i < categories.size(); ++i)
        categoryBounds.push_back ({ 0, 44 + 32 * i, 170, 32 });

    searchBox.setBounds (183, 40, juce::jmax (0, (w - 171) - 204), 28);
    resetAllButton.setBounds (w - 182, 40, 80, 28);
    closeButton.setBounds (w - 92, 40, 70, 28);
    statusLabel.setBounds (contentBounds.getX() + 220, 8, juce::jmax (0, w - (contentBounds.getX() + 220) - 22), 28);
    viewport.setBounds (183, 76, juce::jmax (0, (w - 171) - 24), juce::jmax (0, h - 88));
    list.setSize (juce::jmax (0, viewport.getWidth() - 8), juce::jmax (1, list.getRequiredHeight()));
}

void HotkeyEditorPanel::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    g.fillAll (t.windowBackground);
    g.setColour (t.insetBackground);
    g.fillRect (sidebarBounds);
    g.setColour (t.borderStrong);
    g.drawVerticalLine (170, 0.0f, (float) getHeight());

    g.setFont (t.typography.body);
    for (int i = 0; i < (int) categoryBounds.size() && i < categories.size(); ++i)
    {
        auto item = categoryBounds[(size_t) i];
        juce::Colour text = t.textSecondary;
        if (i == selectedCategory)
        {
            g.setColour (t.controlBackground);
            g.fillRect (item);
            g.setColour (t.accent);
            g.fillRect (item.removeFromLeft (juce::jmin (3, item.getWidth())));
            text = t.textPrimary;
        }
        else if (i == hoveredCategory)
        {
            g.setColour (t.hoverBackground);
            g.fillRect (item);
        }
        g.setColour (text);
        g.drawText (categories[i], item.getX() + 16, item.getY(), juce::jmax (0, item.getWidth() - 32), item.getHeight(),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (t.textPrimary);
    g.setFont (t.typography.heading);
    g.drawText ("Key Bindings", contentBounds.getX() + 12, 8, 200, 28, juce::Justification::centredLeft, true);
}

void HotkeyEditorPanel::parentHierarchyChanged()
{
    auto* window = getTopLevelComponent();
    if (window == menuKeysWindow.getComponent())
        return;
    if (menuKeysWindow != nullptr)
        menuKeysWindow->removeKeyListener (&menuKeys);
    menuKeysWindow = window;
    window->addKeyListener (&menuKeys);
}

bool HotkeyEditorPanel::MenuKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Reached only with keys that nothing inside took: a listening row takes every key and
    // refuses the menus' own.
    const auto item = HotkeyManager::menuKeyItemOwning (key);
    if (! item.has_value())
        return false;
    if (panel.answerMenuKey == nullptr)
    {
        setThemeColour (panel.statusLabel, juce::Label::textColourId, &Theme::warning);
        panel.statusLabel.setText (HotkeyManager::keyToDisplayText (withoutCharacter (key)) + " is the menu's \""
                                       + HotkeyManager::getMenuItemName (*item) + "\"; close Key Bindings to use it.",
                                   juce::dontSendNotification);
        return true;
    }
    // Every change here is kept as it is made, so closing loses nothing. The key is answered
    // once its dispatch has left the dialog, which closing deletes, and with the main window
    // free again for what the item asks (Quit's question about unsaved work).
    auto answer = panel.answerMenuKey;
    if (auto* dialog = panel.findParentComponentOfClass<juce::DialogWindow>())
        dialog->closeButtonPressed();
    juce::MessageManager::callAsync ([answer = std::move (answer), key] { answer (key); });
    return true;
}

int HotkeyEditorPanel::categoryAt (juce::Point<int> position) const
{
    for (size_t i = 0; i < categoryBounds.size(); ++i)
        if (categoryBounds[i].contains (position))
            return (int) i;
    return -1;
}

void HotkeyEditorPanel::mouseMove (const juce::MouseEvent& e)
{
    const int item = categoryAt (e.getPosition());
    if (item != hoveredCategory)
    {
        hoveredCategory = item;
        repaint (sidebarBounds);
    }
}

void HotkeyEditorPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoveredCategory != -1)
    {
        hoveredCategory = -1;
        repaint (sidebarBounds);
    }
}

void HotkeyEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (const int item = categoryAt (e.getPosition()); item >= 0)
        selectCategory (item);
}

//==============================================================================
HotkeyEditorPanel::CommandListComponent::CommandListComponent (HotkeyEditorPanel& o) : owner (o)
{
    setWantsKeyboardFocus (true);
}

HotkeyEditorPanel::CommandListComponent::Columns HotkeyEditorPanel::CommandListComponent::columnsFor (int width)
{
    // The key and default cells keep their widths; the name takes what is left, down to a
    // minimum, and below that the default cell gives way before anything overlaps.
    constexpr int margin = 8, gap = 12, keyWidth = 150, defaultWidth = 120, resetWidth = 52, minimumCommand = 100;
    Columns c;
    c.reset = juce::Range<int>::withStartAndLength (width - margin - resetWidth, resetWidth);
    const int textEnd = c.reset.getStart() - gap;
    const int commandWidth = juce::jlimit (minimumCommand, 260, textEnd - margin - keyWidth - defaultWidth - 2 * gap);
    c.command = juce::Range<int>::withStartAndLength (margin, commandWidth);
    c.key = juce::Range<int>::withStartAndLength (c.command.getEnd() + gap, keyWidth);
    const int defaultStart = c.key.getEnd() + gap;
    c.defaultKey = { defaultStart, juce::jmax (defaultStart, juce::jmin (defaultStart + defaultWidth, textEnd)) };
    return c;
}

int HotkeyEditorPanel::CommandListComponent::getRequiredHeight() const
{
    return headerHeight + rowHeight * (int) owner.visibleRows.size();
}

void HotkeyEditorPanel::CommandListComponent::mouseDown (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y, w = getWidth();
    const int index = y < headerHeight ? -1 : (y - headerHeight) / rowHeight;
    if (index < 0 || index >= (int) owner.visibleRows.size())
    {
        owner.stopListening();
        return;
    }
    const auto& row = *owner.visibleRows[(size_t) index];
    const auto columns = columnsFor (w);
    if (row.currentKey != row.defaultKey && ! row.listening && columns.reset.contains (x))
    {
        owner.resetRow (index);
        return;
    }
    if (columns.key.contains (x))
        owner.startListening (index);
    else
        owner.stopListening();
}

bool HotkeyEditorPanel::CommandListComponent::keyPressed (const juce::KeyPress& key)
{
    // The Escape that ended a row's listening, held: its repeats close nothing.
    if (owner.listeningRow < 0)
        return escapeEndedListening && key.getKeyCode() == juce::KeyPress::escapeKey;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        owner.stopListening();
        escapeEndedListening = true;
        return true;
    }
    if (! isStorableKey (owner.manager, key))
    {
        owner.showListeningWarning ("That key cannot be stored; press another (Escape cancels).");
        return true;
    }
    if (const auto item = HotkeyManager::menuItemOwning (key); item.isNotEmpty())
    {
        owner.showListeningWarning (HotkeyManager::keyToDisplayText (withoutCharacter (key)) + " is the menu's \"" + item
                                    + "\"; press another (Escape cancels).");
        return true;
    }
    owner.assignKey (owner.listeningRow, key);
    return true;
}

bool HotkeyEditorPanel::CommandListComponent::keyStateChanged (bool isKeyDown)
{
    if (escapeEndedListening && ! isKeyDown && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
        escapeEndedListening = false;
    // A listening row takes every key: the dialog's Close button, which Escape clicks, and any
    // other shortcut of the window go without the one given to the row.
    return owner.listeningRow >= 0 || escapeEndedListening;
}

void HotkeyEditorPanel::CommandListComponent::focusLost (FocusChangeType)
{
    owner.stopListening();
}

void HotkeyEditorPanel::CommandListComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const int w = getWidth();
    const juce::Font headerFont ("Space Grotesk", 11.0f, juce::Font::bold);
    const juce::Font monoBold ("Space Mono", 12.0f, juce::Font::bold);
    const juce::Font mono ("Space Mono", 12.0f, juce::Font::plain);
    const juce::Font monoSmall ("Space Mono", 11.0f, juce::Font::plain);
    const juce::Font pillFont ("Space Grotesk", 10.0f, juce::Font::plain);

    const auto columns = columnsFor (w);
    const auto cell = [] (juce::Range<int> column, int top, int height) { return juce::Rectangle<int> (column.getStart(), top, column.getLength(), height); };
    g.setColour (t.textSecondary);
    g.setFont (headerFont);
    g.drawText ("Command", cell (columns.command, 4, 20), juce::Justification::centredLeft, true);
    g.drawText ("Key Binding", cell (columns.key, 4, 20), juce::Justification::centredLeft, true);
    g.drawText ("Default", cell (columns.defaultKey, 4, 20), juce::Justification::centredLeft, true);
    g.setColour (t.borderStrong.withAlpha (0.3f));
    g.drawHorizontalLine (24, 4.0f, (float) (w - 4));

    // Only the rows inside the clip are drawn: the list can be much taller than the view.
    const auto clip = g.getClipBounds();
    const int first = juce::jmax (0, (clip.getY() - headerHeight) / rowHeight);
    const int last = juce::jmin ((int) owner.visibleRows.size() - 1, (clip.getBottom() - headerHeight) / rowHeight);
    for (int i = first; i <= last; ++i)
    {
        const auto& row = *owner.visibleRows[(size_t) i];
        const int top = headerHeight + rowHeight * i;
        if (row.listening)
        {
            g.setColour (t.accent.withAlpha (0.15f));
            g.fillRect (0, top, w, rowHeight);
        }
        else if (i % 2 == 0)
        {
            g.setColour (t.controlBackground.withAlpha (0.3f));
            g.fillRect (0, top, w, rowHeight);
        }

        g.setColour (t.textPrimary);
        g.setFont (t.typography.body);
        g.drawText (owner.rowLabel (row), cell (columns.command, top, rowHeight), juce::Justification::centredLeft, true);

        const bool changed = row.currentKey != row.defaultKey;
        if (row.listening)
        {
            g.setColour (t.accent);
            g.setFont (monoBold);
            g.drawText ("Press a key...", cell (columns.key, top, rowHeight), juce::Justification::centredLeft, true);
        }
        else
        {
            const auto text = HotkeyManager::keyToDisplayText (row.currentKey);
            g.setColour (changed ? t.accent : t.textPrimary);
            g.setFont (mono);
            g.drawText (text.isEmpty() ? "(none)" : text, cell (columns.key, top, rowHeight), juce::Justification::centredLeft, true);
        }

        // The secondary text colour: the muted one is too faint for the small mono face in the darker themes.
        const auto defaultText = HotkeyManager::keyToDisplayText (row.defaultKey);
        g.setColour (t.textSecondary);
        g.setFont (monoSmall);
        g.drawText (defaultText.isEmpty() ? "(none)" : defaultText, cell (columns.defaultKey, top, rowHeight),
                    juce::Justification::centredLeft, true);

        if (changed && ! row.listening)
        {
            const auto pill = cell (columns.reset, top + 4, 24).toFloat();
            g.setColour (t.controlBackground.brighter (0.1f));
            g.fillRoundedRectangle (pill, 3.0f);
            g.setColour (t.textSecondary);
            g.setFont (pillFont);
            g.drawText ("Reset", pill, juce::Justification::centred);
        }
    }
}
} // namespace kavrodaw::ui
