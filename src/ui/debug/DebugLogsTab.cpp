#include "ui/debug/DebugLogsTab.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugWidgets.h"

namespace kavrodaw::ui
{
namespace
{
using ai::AITraceEvent;

int levelOf (const juce::String& payload)
{
    if (payload.containsIgnoreCase ("[ERROR]"))
        return 2;
    return payload.containsIgnoreCase ("[WARN]") ? 1 : 0;
}
} // namespace

DebugLogsTab::DebugLogsTab (DebugEventStore& storeToUse) : store (storeToUse)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setMultipleSelectionEnabled (true);
    setThemeColour (list, juce::ListBox::backgroundColourId, &Theme::insetBackground);
    setThemeColour (list, juce::ListBox::outlineColourId, &Theme::windowBackground);
    addAndMakeVisible (list);

    DebugWidgets::makeFilterField (searchField, [this] (const juce::String& text)
    {
        searchText = text;
        rebuildFromStore();
    });
    addAndMakeVisible (searchField);

    struct Toggle
    {
        juce::TextButton* button;
        bool* flag;
        ThemeColour on;
    };
    for (const auto& toggle : { Toggle { &infoToggle, &showInfo, [] (const Theme& t) { return t.accent.darker (0.2f); } },
                                Toggle { &warnToggle, &showWarn, themeColour (&Theme::warning) },
                                Toggle { &errorToggle, &showError, themeColour (&Theme::error) } })
    {
        toggle.button->setClickingTogglesState (true);
        toggle.button->setToggleState (true, juce::dontSendNotification);
        setThemeColour (*toggle.button, juce::TextButton::buttonOnColourId, toggle.on);
        toggle.button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        toggle.button->onClick = [this, button = toggle.button, flag = toggle.flag]
        {
            *flag = button->getToggleState();
            rebuildFromStore();
        };
        addAndMakeVisible (*toggle.button);
    }

    for (auto* button : { &exportButton, &clearButton, &copyButton, &jumpButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        addAndMakeVisible (*button);
    }
    exportButton.onClick = [this]
    {
        DebugFormatting::exportText (seams, "Export Logs", DebugFormatting::desktopFile ("debug-logs.txt"), getAllText());
    };
    clearButton.onClick = [this]
    {
        clearRows();
        list.updateContent();
        newRowCount = 0;
        updateJumpButtonLabel();
    };
    copyButton.onClick = [this]
    {
        if (seams.copyToClipboard != nullptr)
            seams.copyToClipboard (getAllText());
    };
    jumpButton.onClick = [this]
    {
        if (tailPaused || ! isAtBottom())
        {
            resumeTail();
            return;
        }
        tailPaused = true;
        updateJumpButtonLabel();
    };
    updateJumpButtonLabel();

    DebugWidgets::followWhileShowing (gate, store, storeCallbackId, [this] (const AITraceEvent& event) { onStoreEvent (event); },
                                      [this] { rebuildFromStore(); });

    setWantsKeyboardFocus (true);
}

DebugLogsTab::~DebugLogsTab()
{
    list.setModel (nullptr);
    gate.forceHidden();
}

void DebugLogsTab::setSeams (DebugFormatting::Seams newSeams)
{
    if (newSeams.copyToClipboard != nullptr)
        seams.copyToClipboard = newSeams.copyToClipboard;
    if (newSeams.chooseExportFile != nullptr)
        seams.chooseExportFile = newSeams.chooseExportFile;
}

bool DebugLogsTab::acceptsEvent (const AITraceEvent& event) const
{
    if (event.type != AITraceEvent::logLine)
        return false;
    const auto isError = event.payload.containsIgnoreCase ("[ERROR]");
    const auto isWarn = event.payload.containsIgnoreCase ("[WARN]");
    if ((isError && ! showError) || (isWarn && ! showWarn) || (! isError && ! isWarn && ! showInfo))
        return false;
    return searchText.isEmpty() || event.payload.containsIgnoreCase (searchText);
}

DebugLogsTab::LogEntry DebugLogsTab::formatEntry (const AITraceEvent& event) const
{
    return { "[" + DebugFormatting::formatTime (event.timestamp) + "] " + event.payload, levelOf (event.payload) };
}

bool DebugLogsTab::isAtBottom() const
{
    auto* viewport = list.getViewport();
    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return true;
    const auto end = juce::jmax (0, viewport->getViewedComponent()->getHeight() - viewport->getMaximumVisibleHeight());
    return viewport->getViewPositionY() >= end - rowHeight;
}

bool DebugLogsTab::computeShouldPin() const
{
    return ! tailPaused && isAtBottom();
}

void DebugLogsTab::clearRows()
{
    rows.clear();
}

void DebugLogsTab::onStoreEvent (const AITraceEvent& event)
{
    if (! acceptsEvent (event))
        return;
    const auto shouldPin = computeShouldPin();
    rows.push_back (formatEntry (event));
    // While following the store the list keeps no more rows than the store does.
    const auto trimmed = (int) rows.size() > DebugEventStore::capacity;
    if (trimmed)
        rows.pop_front();
    list.updateContent();
    if (trimmed)
    {
        // The rows moved up by one: so do the selected ones.
        auto selected = list.getSelectedRows();
        juce::SparseSet<int> moved;
        for (int i = 0; i < selected.size(); ++i)
            if (selected[i] > 0)
                moved.addRange ({ selected[i] - 1, selected[i] });
        list.setSelectedRows (moved, juce::dontSendNotification);
    }

    if (shouldPin)
    {
        if (newRowCount != 0)
        {
            newRowCount = 0;
            updateJumpButtonLabel();
        }
        list.scrollToEnsureRowIsOnscreen ((int) rows.size() - 1);
        return;
    }
    ++newRowCount;
    updateJumpButtonLabel();
}

void DebugLogsTab::rebuildFromStore()
{
    clearRows();
    for (const auto& event : store.getEvents())
        if (acceptsEvent (event))
            rows.push_back (formatEntry (event));
    list.updateContent();
    newRowCount = 0;
    updateJumpButtonLabel();
    if (! tailPaused && ! rows.empty())
        list.scrollToEnsureRowIsOnscreen ((int) rows.size() - 1);
    list.repaint();
}

void DebugLogsTab::resumeTail()
{
    tailPaused = false;
    newRowCount = 0;
    list.deselectAllRows();
    if (! rows.empty())
        list.scrollToEnsureRowIsOnscreen ((int) rows.size() - 1);
    updateJumpButtonLabel();
}

void DebugLogsTab::updateJumpButtonLabel()
{
    if (tailPaused || ! isAtBottom())
    {
        jumpButton.setButtonText (newRowCount > 0 ? "Tail (" + juce::String (newRowCount) + " new)" : juce::String ("Tail"));
        jumpButton.setTooltip ("Auto-scroll paused. Click to resume tailing.");
    }
    else
    {
        jumpButton.setButtonText ("Tail");
        jumpButton.setTooltip ("Auto-scrolling.");
    }
}

juce::String DebugLogsTab::getAllText() const
{
    juce::String text;
    text.preallocateBytes (rows.size() * 100);
    for (const auto& row : rows)
        text << row.text << "\n";
    return text;
}

juce::String DebugLogsTab::getSelectedText() const
{
    juce::String text;
    const auto selected = list.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], (int) rows.size()))
            text << rows[(size_t) selected[i]].text << "\n";
    return text;
}

int DebugLogsTab::getNumRows()
{
    return (int) rows.size();
}

void DebugLogsTab::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const auto& theme = getTheme();
    if (rowIsSelected)
        g.fillAll (theme.accent.withAlpha (0.18f));
    else if ((row % 2) == 1)
        g.fillAll (theme.insetBackground.brighter (0.015f));
    const auto& entry = rows[(size_t) row];
    g.setFont (theme.typography.mono);
    g.setColour (entry.level == 2 ? theme.error : entry.level == 1 ? theme.warning : theme.textSecondary);
    g.drawText (entry.text.substring (0, 2000), 6, 0, width - 12, height, juce::Justification::centredLeft, true);
}

bool DebugLogsTab::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown())
        return false;
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'f')
    {
        searchField.grabKeyboardFocus();
        searchField.selectAll();
        return true;
    }
    if (code == 'a')
    {
        if (! rows.empty())
            list.selectRangeOfRows (0, (int) rows.size() - 1);
        return true;
    }
    if (code == 'c')
    {
        auto text = getSelectedText();
        if (text.isEmpty())
            text = getAllText();
        if (seams.copyToClipboard != nullptr)
            seams.copyToClipboard (text);
        return true;
    }
    return false;
}

void DebugLogsTab::resized()
{
    const auto w = getWidth(), h = getHeight();
    searchField.setBounds (4, 3, 160, 24);
    infoToggle.setBounds (170, 3, 48, 24);
    warnToggle.setBounds (222, 3, 48, 24);
    errorToggle.setBounds (274, 3, 48, 24);
    clearButton.setBounds (w - 324, 3, 66, 24);
    copyButton.setBounds (w - 254, 3, 66, 24);
    exportButton.setBounds (w - 184, 3, 66, 24);
    jumpButton.setBounds (w - 114, 3, 110, 24);
    list.setBounds (0, 30, w, h - 30);
}

void DebugLogsTab::visibilityChanged()
{
    gate.update (isShowing());
}

void DebugLogsTab::parentHierarchyChanged()
{
    gate.update (isShowing());
}
} // namespace kavrodaw::ui
