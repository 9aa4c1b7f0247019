#include "ui/debug/DebugConsole.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/FeatureFlags.h"
#include "app/HotkeyManager.h"
#include "app/OutsideText.h"
#include "ui/ShortcutText.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/TypedFileChooser.h"
#include "ui/debug/DebugFormatting.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
constexpr float panelShare = 0.42f;
constexpr int slideHz = 60;
constexpr int pinSlackPx = 6;
// A command's answer or a note may still be long: an entry keeps at most this much.
constexpr int longestEntry = 2 * DebugFormatting::longestConsoleText;

juce::String cutEntry (const juce::String& text)
{
    if (text.length() <= longestEntry)
        return text;
    return text.substring (0, longestEntry) + " ... (" + juce::String (text.length()) + " chars)\n";
}

template <typename Entries>
juce::String joined (const Entries& entries)
{
    size_t bytes = 0;
    for (const auto& entry : entries)
        bytes += entry.text.getNumBytesAsUTF8();
    juce::String all;
    all.preallocateBytes (bytes + 1);
    for (const auto& entry : entries)
        all << entry.text;
    return all;
}

/** The `index`th line of `text`, without its line end. */
juce::String lineOf (const juce::String& text, int index)
{
    auto start = 0;
    for (; index > 0; --index)
    {
        const auto end = text.indexOfChar (start, '\n');
        if (end < 0)
            return {};
        start = end + 1;
    }
    const auto end = text.indexOfChar (start, '\n');
    return text.substring (start, end < 0 ? text.length() : end);
}

const char* const helpLines[] = {
    "  clear    -- clear all output",
    "  help     -- this message",
    "  export   -- save log to a file",
    "  state    -- session context JSON (top-level keys)",
    "  history  -- conversation turn count",
    "  tracks   -- list track names",
    "  flag list          -- list all feature flags",
    "  flag get <id>      -- show a single flag value",
    "  flag set <id> 1|0  -- set override",
    "  flag reset <id>    -- clear override (revert to default)",
    "  flag reset all     -- clear all overrides",
    "  Anything else is forwarded to the AI",
};

/** The help's last line: the key that opens the Debug Window now, as the user chose it. */
juce::String debugWindowHelpLine()
{
    const auto key = HotkeyManager::getInstance().getDisplayTextForCommand (HotkeyCommand::toggleDebugWindow);
    return "  " + (key.isNotEmpty() ? key : juce::String ("Developer > Debug Tools Window"))
         + " opens the full Debug Window with JSON tree views";
}

void styleEditor (juce::TextEditor& editor, juce::Colour Theme::* background, juce::Colour Theme::* outline)
{
    const auto& theme = getTheme();
    editor.setFont (theme.typography.mono);
    setThemeColour (editor, juce::TextEditor::backgroundColourId, background);
    setThemeColour (editor, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (editor, juce::TextEditor::outlineColourId, outline);
    setThemeColour (editor, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
}

juce::String flagLine (const juce::String& key)
{
    auto& flags = FeatureFlags::instance();
    return "  " + key + " = " + (flags.isEnabled (key) ? "ON" : "OFF") + "  "
         + (flags.hasOverride (key) ? "(override)" : "(default)");
}

juce::String summarise (const juce::var& value)
{
    if (const auto* array = value.getArray())
        return "[" + juce::String (array->size()) + " items]";
    if (value.isObject())
        return "{...}";
    return value.toString().substring (0, 80);
}
} // namespace

DebugConsole::DebugConsole (DebugEventStore& storeToUse, ai::AICommandProcessor& processorToUse)
    : store (storeToUse), processor (processorToUse)
{
    setOpaque (false);
    setInterceptsMouseClicks (true, true);

    output.setModel (this);
    output.setMultipleSelectionEnabled (true);
    output.setRowHeight (rowHeight());
    output.setOutlineThickness (1);
    setThemeColour (output, juce::ListBox::backgroundColourId, &Theme::insetBackground);
    setThemeColour (output, juce::ListBox::outlineColourId, &Theme::controlBackground);
    setThemeColour (output, juce::ListBox::textColourId, &Theme::textPrimary);
    addAndMakeVisible (output);

    for (auto* button : { &allButton, &aiButton, &logsButton })
        button->setClickingTogglesState (false);
    for (auto* button : { &allButton, &aiButton, &logsButton, &clearButton, &copyButton })
        addAndMakeVisible (*button);

    auto selectView = [this] (int view)
    {
        viewFilter = view;
        replayAllEvents();
        styleTabButtons();
    };
    allButton.onClick = [selectView] { selectView (allView); };
    aiButton.onClick = [selectView] { selectView (aiView); };
    logsButton.onClick = [selectView] { selectView (logsView); };
    clearButton.onClick = [this] { clearAll(); };
    copyButton.onClick = [this]
    {
        if (seams.copyToClipboard != nullptr)
            seams.copyToClipboard (getOutputText());
    };
    exportButton.onClick = [this] { exportOutput (false); };
    tailButton.onClick = [this]
    {
        if (computeShouldPin())
        {
            manualPause = true;
            updateJumpButtonLabel();
            styleTabButtons();
        }
        else
        {
            resumeTail();
        }
    };
    addAndMakeVisible (exportButton);
    addAndMakeVisible (tailButton);
    updateJumpButtonLabel();

    searchField.setMultiLine (false);
    setThemePlaceholder (searchField, ui::shortcutText ("Search... (Cmd+F)"), &Theme::borderStrong);
    styleEditor (searchField, &Theme::controlBackground, &Theme::border);
    searchField.onTextChange = [this]
    {
        searchText = searchField.getText();
        replayAllEvents();
    };
    addAndMakeVisible (searchField);

    commandInput.setMultiLine (false);
    commandInput.setReturnKeyStartsNewLine (false);
    styleEditor (commandInput, &Theme::windowBackground, &Theme::border);
    setThemePlaceholder (commandInput, "> type a command or AI prompt...", &Theme::borderStrong);
    commandInput.addListener (this);
    searchField.addListener (this);
    addAndMakeVisible (commandInput);

    styleTabButtons();

    seams.copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    seams.chooseExportFile = [] (const juce::File& suggested, std::function<void (UserFileWriter::Grant*)> chosen)
    {
        // The program's save chooser: a log already there is asked about before it is replaced.
        juce::MessageManager::callAsync ([suggested, chosen]
        {
            UserFileWriter::Grant grant;
            chosen (chooseFileToWrite ("Save debug log", suggested, "*.txt", &DebugFormatting::exportedTextFile, grant) ? &grant : nullptr);
        });
    };

    storeCallbackId = store.addUICallback ([this] (const ai::AITraceEvent& event) { onNewEvent (event); });
    replayAllEvents();
}

DebugConsole::~DebugConsole()
{
    *alive = false;
    store.removeUICallback (storeCallbackId);
    stopTimer();
    commandInput.removeListener (this);
    searchField.removeListener (this);
    output.setModel (nullptr);
}

void DebugConsole::setSeams (Seams newSeams)
{
    if (newSeams.copyToClipboard != nullptr)
        seams.copyToClipboard = std::move (newSeams.copyToClipboard);
    if (newSeams.chooseExportFile != nullptr)
        seams.chooseExportFile = std::move (newSeams.chooseExportFile);
}

juce::TextButton* DebugConsole::findButton (const juce::String& text)
{
    for (auto* button : { &allButton, &aiButton, &logsButton, &clearButton, &copyButton, &exportButton, &tailButton })
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

//==============================================================================
void DebugConsole::startOpening()
{
    isOpen = true;
    if (auto* parent = getParentComponent())
        panelHeight = juce::roundToInt ((float) parent->getHeight() * panelShare);
    setVisible (true);
    toFront (false);
    startTimerHz (slideHz);
    commandInput.grabKeyboardFocus();
}

void DebugConsole::toggle()
{
    if (isOpen)
    {
        isOpen = false;
        if (auto* parent = getParentComponent())
            panelHeight = juce::roundToInt ((float) parent->getHeight() * panelShare);
        startTimerHz (slideHz);
        return;
    }
    startOpening();
}

void DebugConsole::openWithFilter (const juce::String& text)
{
    if (! isOpen)
        startOpening();
    toFront (false);
    viewFilter = logsView;
    searchField.setText (text, juce::dontSendNotification);
    searchText = text;
    replayAllEvents();
    styleTabButtons();
}

void DebugConsole::timerCallback()
{
    // One timer paces both the slide and the output: each tick is one frame.
    const auto sliding = stepSlide();
    outputFrame();
    if (! sliding && ! (isOpen && hasPendingOutput()))
        stopTimer();
}

bool DebugConsole::stepSlide()
{
    const auto target = isOpen ? 1.0f : 0.0f;
    if (slideProgress == target && (isOpen || ! isVisible()))
        return false;
    auto moving = true;
    if (std::abs (target - slideProgress) < 0.005f)
    {
        slideProgress = target;
        moving = false;
        if (! isOpen)
            setVisible (false);
    }
    else
    {
        slideProgress += (target - slideProgress) * 0.14f * 4.0f;
    }
    resized();
    repaint();
    return moving;
}

void DebugConsole::requestFrame()
{
    if (isOpen && ! isTimerRunning())
        startTimerHz (slideHz);
}

//==============================================================================
juce::String DebugConsole::shownTextOf (const ai::AITraceEvent& event) const
{
    const auto isLog = event.type == ai::AITraceEvent::logLine;
    if ((viewFilter == aiView && isLog) || (viewFilter == logsView && ! isLog))
        return {};
    auto text = DebugFormatting::formatConsoleLine (event);
    if (searchText.isNotEmpty() && ! text.containsIgnoreCase (searchText))
        return {};
    return text;
}

void DebugConsole::onNewEvent (const ai::AITraceEvent& event)
{
    const auto text = shownTextOf (event);
    if (text.isNotEmpty())
        appendLine (text);
}

void DebugConsole::pushEntry (const juce::String& text)
{
    Entry entry { cutEntry (text), nextRow, 0, 0 };
    // Every line is a row of its own; a last line without its line end still is one.
    for (auto start = 0; start < entry.text.length();)
    {
        auto end = entry.text.indexOfChar (start, '\n');
        if (end < 0)
            end = entry.text.length();
        entry.widest = juce::jmax (entry.widest, end - start);
        ++entry.rows;
        start = end + 1;
    }
    nextRow += entry.rows;
    entries.push_back (std::move (entry));
    while ((int) entries.size() > maxOutputEntries)
        entries.pop_front();
}

void DebugConsole::appendLine (const juce::String& text)
{
    pushEntry (text);
    ++pendingEntries;

    // A closed console only keeps the row: it shows the ring, all of it current, when it opens.
    if (! isOpen)
        return;

    const auto wasPinned = pinned;
    pinned = computeShouldPin();
    if (pinned && ! wasPinned)
    {
        newLineCount = 0;
        updateJumpButtonLabel();
        styleTabButtons();
    }
    else if (! pinned)
    {
        ++newLineCount;
        updateJumpButtonLabel();
        styleTabButtons();
    }
    requestFrame();
}

juce::String DebugConsole::getOutputText() const
{
    return joined (entries);
}

juce::String DebugConsole::getShownRow (int row) const
{
    if (row < 0 || row >= shownRows)
        return {};
    const auto wanted = shownEntries.front().firstRow + row;
    // The last entry that starts at or before the row holds it (an empty entry has none).
    const auto after = std::upper_bound (shownEntries.begin(), shownEntries.end(), wanted,
                                         [] (int64_t number, const Entry& entry) { return number < entry.firstRow; });
    const auto& entry = *std::prev (after);
    return lineOf (entry.text, (int) (wanted - entry.firstRow));
}

juce::String DebugConsole::getShownText() const
{
    juce::String text;
    for (int row = 0; row < shownRows; ++row)
        text << getShownRow (row) << "\n";
    return text;
}

juce::String DebugConsole::getSelectedRowsText() const
{
    juce::String text;
    const auto selected = output.getSelectedRows();
    for (int i = 0; i < selected.getNumRanges(); ++i)
        for (auto row = selected.getRange (i).getStart(); row < selected.getRange (i).getEnd(); ++row)
            text << getShownRow (row) << "\n";
    return text;
}

int DebugConsole::rowHeight() const
{
    return (int) std::ceil (getTheme().typography.mono.getHeight()) + 2;
}

void DebugConsole::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    ++rowsPainted;
    const auto& theme = getTheme();
    if (selected)
        g.fillAll (theme.accent);
    g.setColour (selected ? juce::Colour (0xff000000) : theme.textPrimary);
    g.setFont (theme.typography.mono);
    g.drawText (getShownRow (row), juce::Rectangle<int> (4, 0, width - 4, height), juce::Justification::centredLeft, false);
}

void DebugConsole::selectedRowsChanged (int)
{
    // A selection holds the view where it is: the tail pauses until it goes.
    pinned = computeShouldPin();
    updateJumpButtonLabel();
    styleTabButtons();
}

void DebugConsole::listBoxItemClicked (int, const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showOutputMenu();
}

void DebugConsole::backgroundClicked (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showOutputMenu();
    else
        output.deselectAllRows();
}

void DebugConsole::showOutputMenu()
{
    juce::PopupMenu menu;
    std::weak_ptr<bool> weakAlive = alive;
    auto whileHere = [this, weakAlive] (auto action)
    {
        return [this, weakAlive, action]
        {
            if (const auto stillHere = weakAlive.lock(); stillHere != nullptr && *stillHere)
                action (*this);
        };
    };
    menu.addItem ("Copy", output.getNumSelectedRows() > 0, false, whileHere ([] (DebugConsole& c) { c.copySelectedRows(); }));
    menu.addItem ("Select All", shownRows > 0, false,
                  whileHere ([] (DebugConsole& c) { c.output.selectRangeOfRows (0, c.shownRows - 1, true); }));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&output).withMousePosition());
}

void DebugConsole::copySelectedRows()
{
    if (seams.copyToClipboard != nullptr && output.getNumSelectedRows() > 0)
        seams.copyToClipboard (getSelectedRowsText());
}

bool DebugConsole::outputFrame()
{
    if (! isOpen || ! hasPendingOutput())
        return false;
    if (juce::Time::getMillisecondCounterHiRes() - lastLayoutEnd < 2.0 * lastLayoutCost)
        return false;
    flushPendingOutput();
    return true;
}

void DebugConsole::flushPendingOutput()
{
    if (! isOpen || ! hasPendingOutput())
        return;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const struct Timing
    {
        DebugConsole& console;
        double started;
        ~Timing()
        {
            console.lastLayoutEnd = juce::Time::getMillisecondCounterHiRes();
            console.lastLayoutCost = console.lastLayoutEnd - started;
        }
    } timing { *this, started };

    const auto ringSize = (int) entries.size();
    const auto tailing = computeShouldPin();
    auto selection = output.getSelectedRows();
    auto* viewport = output.getViewport();
    const auto viewPosition = viewport->getViewPosition();
    const auto firstRowBefore = shownEntries.empty() ? int64_t (-1) : shownEntries.front().firstRow;

    // The list shows the ring as it is now: the new entries join its end and those that
    // left the ring leave its front. Nothing else is touched.
    const auto rebuilt = rebuildOutput || pendingEntries >= ringSize;
    if (rebuilt)
    {
        shownEntries = entries;
    }
    else
    {
        for (auto i = (size_t) (ringSize - pendingEntries); i < entries.size(); ++i)
            shownEntries.push_back (entries[i]);
        while ((int) shownEntries.size() > ringSize)
            shownEntries.pop_front();
    }
    pendingEntries = 0;
    rebuildOutput = false;

    shownRows = shownEntries.empty() ? 0 : (int) (shownEntries.back().firstRow + shownEntries.back().rows - shownEntries.front().firstRow);
    const auto removedRows = (rebuilt || firstRowBefore < 0 || shownEntries.empty()) ? 0 : (int) (shownEntries.front().firstRow - firstRowBefore);
    auto widest = 0;
    for (const auto& entry : shownEntries)
        widest = juce::jmax (widest, entry.widest);
    // Wide enough for the longest row: a row is never wrapped, the list scrolls sideways.
    const auto contentWidth = 8 + juce::roundToInt ((float) widest * getTheme().typography.mono.getStringWidthFloat ("M"));
    if (contentWidth != outputContentWidth)
    {
        outputContentWidth = contentWidth;
        output.setMinimumContentWidth (contentWidth);
    }

    // The rows keep their numbers in the list while their text moves: repaint what shows.
    output.updateContent();
    output.repaint();

    if (tailing)
    {
        scrollOutputToEnd();
        return;
    }
    // A selection and the view stay on their rows as rows leave the front.
    juce::SparseSet<int> moved;
    if (! rebuilt)
        for (int i = 0; i < selection.getNumRanges(); ++i)
        {
            const auto range = selection.getRange (i) - removedRows;
            moved.addRange (range.getIntersectionWith ({ 0, shownRows }));
        }
    output.setSelectedRows (moved, juce::dontSendNotification);
    viewport->setViewPosition (viewPosition.x, juce::jmax (0, viewPosition.y - removedRows * output.getRowHeight()));
}

void DebugConsole::scrollOutputToEnd()
{
    if (auto* viewport = output.getViewport(); viewport != nullptr && viewport->getViewedComponent() != nullptr)
        viewport->setViewPosition (viewport->getViewPositionX(),
                                   juce::jmax (0, viewport->getViewedComponent()->getHeight() - viewport->getMaximumVisibleHeight()));
}

bool DebugConsole::computeShouldPin() const
{
    if (manualPause || output.getNumSelectedRows() > 0)
        return false;
    auto* viewport = output.getViewport();
    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return true;
    const auto slack = viewport->getViewedComponent()->getHeight() - viewport->getMaximumVisibleHeight();
    return viewport->getViewPositionY() >= juce::jmax (slack, 0) - pinSlackPx;
}

void DebugConsole::resumeTail()
{
    manualPause = false;
    output.deselectAllRows();
    pinned = true;
    newLineCount = 0;
    scrollOutputToEnd();
    updateJumpButtonLabel();
    styleTabButtons();
}

void DebugConsole::updateJumpButtonLabel()
{
    if (computeShouldPin())
    {
        tailButton.setButtonText ("Tail");
        tailButton.setTooltip ("Auto-scrolling to newest log line. Select text or click to pause.");
        return;
    }
    tailButton.setButtonText (newLineCount <= 0 ? juce::String ("Tail") : "Tail (" + juce::String (newLineCount) + " new)");
    tailButton.setTooltip ("Auto-scroll paused (selection active or manual). Click to resume tailing.");
}

void DebugConsole::styleTabButtons()
{
    auto style = [&] (juce::TextButton& button, bool lit)
    {
        setThemeColour (button, juce::TextButton::buttonColourId, lit ? &Theme::accent : &Theme::insetBackground);
        const auto text = [lit] (juce::Colour Theme::* unlit) -> ThemeColour
        {
            if (lit)
                return [] (const Theme& t) { return textColourOn (t.accent, t); };
            return themeColour (unlit);
        };
        setThemeColour (button, juce::TextButton::textColourOnId, text (&Theme::textPrimary));
        setThemeColour (button, juce::TextButton::textColourOffId, text (&Theme::textMuted));
    };
    style (allButton, viewFilter == allView);
    style (aiButton, viewFilter == aiView);
    style (logsButton, viewFilter == logsView);
    style (clearButton, false);
    style (copyButton, false);
    style (exportButton, false);
    style (tailButton, ! computeShouldPin());
}

void DebugConsole::replayAllEvents()
{
    clearOutput();
    for (const auto& event : store.getEvents())
    {
        const auto text = shownTextOf (event);
        if (text.isNotEmpty())
            pushEntry (text);
    }
    rebuildOutput = true;
    flushPendingOutput();

    // What is shown now is the whole filtered list: nothing in it is new, and a paused
    // console stays at the top while a tailing one shows the end.
    newLineCount = 0;
    if (isOpen && ! manualPause)
        scrollOutputToEnd();
    pinned = computeShouldPin();
    updateJumpButtonLabel();
    styleTabButtons();
}

void DebugConsole::clearOutput()
{
    entries.clear();
    shownEntries.clear();
    shownRows = 0;
    pendingEntries = 0;
    rebuildOutput = false;
    output.deselectAllRows();
    output.updateContent();
    output.repaint();
}

void DebugConsole::clearAll()
{
    store.clear();
    clearOutput();
}

void DebugConsole::exportOutput (bool fromCommand)
{
    if (seams.chooseExportFile == nullptr)
        return;
    const auto text = getOutputText();
    const auto suggested = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("debug-log.txt");
    const auto ending = juce::String (fromCommand ? "\n\n" : "\n");
    std::weak_ptr<bool> weakAlive = alive;
    seams.chooseExportFile (suggested, [this, weakAlive, text, ending] (UserFileWriter::Grant* grant)
    {
        const auto stillHere = weakAlive.lock();
        if (stillHere == nullptr || ! *stillHere || grant == nullptr)
            return;
        const auto result = DebugFormatting::writeExport (*grant, text);
        appendLine (result.wasOk() ? "  Exported to: " + grant->getWritten().getFirst().getFullPathName() + ending
                                   : "  [error] Could not write to: " + grant->getNamed().getFirst().getFullPathName() + ending);
    });
}

//==============================================================================
void DebugConsole::submitCommandLine (const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.isEmpty())
        return;
    commandHistory.add (text);
    historyIndex = commandHistory.size();
    commandInput.clear();
    executeCommand (text);
}

void DebugConsole::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &commandInput)
        submitCommandLine (commandInput.getText());
}

void DebugConsole::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // The search field keeps Escape to itself: it clears a search there, as the console does.
    if (&editor == &searchField && searchText.isNotEmpty())
    {
        searchField.clear();
        searchText.clear();
        replayAllEvents();
        return;
    }
    toggle();
}

void DebugConsole::showHistoryEntry()
{
    commandInput.setText (commandHistory[historyIndex], false);
    commandInput.moveCaretToEnd();
}

bool DebugConsole::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    const auto isLetter = [&] (char letter, juce::ModifierKeys::Flags flag)
    {
        return (code == letter || code == letter - 'a' + 'A') && mods.getRawFlags() == flag;
    };

    if (isLetter ('f', juce::ModifierKeys::commandModifier))
    {
        searchField.grabKeyboardFocus();
        searchField.selectAll();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        if (searchText.isNotEmpty())
            searchField.clear(); // its change handler empties the search and replays
        else
            toggle();
        return true;
    }
    // The Control key itself, also where the command key is Control.
    if ((code == 'l' || code == 'L') && mods.isCtrlDown() && ! mods.isShiftDown() && ! mods.isAltDown())
    {
       #if JUCE_MAC
        if (mods.isCommandDown())
            return false;
       #endif
        clearAll();
        return true;
    }
    if (isLetter ('a', juce::ModifierKeys::commandModifier))
    {
        output.grabKeyboardFocus();
        if (shownRows > 0)
            output.selectRangeOfRows (0, shownRows - 1, true);
        return true;
    }
    // Reaches here from the output list: the text fields copy their own selection.
    if (isLetter ('c', juce::ModifierKeys::commandModifier) && output.getNumSelectedRows() > 0)
    {
        copySelectedRows();
        return true;
    }
    if (code == juce::KeyPress::upKey && ! commandHistory.isEmpty())
    {
        historyIndex = juce::jmax (historyIndex - 1, 0);
        showHistoryEntry();
        return true;
    }
    if (code == juce::KeyPress::downKey && ! commandHistory.isEmpty())
    {
        historyIndex += 1;
        if (historyIndex >= commandHistory.size())
        {
            historyIndex = commandHistory.size();
            commandInput.clear();
        }
        else
        {
            showHistoryEntry();
        }
        return true;
    }
    return false;
}

//==============================================================================
void DebugConsole::resized()
{
    if (auto* parent = getParentComponent())
        panelHeight = juce::roundToInt ((float) parent->getHeight() * panelShare);
    const auto w = getWidth();
    const auto h = juce::roundToInt ((float) panelHeight * slideProgress);

    allButton.setBounds (8, 34, 44, 24);
    aiButton.setBounds (56, 34, 44, 24);
    logsButton.setBounds (104, 34, 44, 24);
    clearButton.setBounds (158, 34, 52, 24);
    copyButton.setBounds (214, 34, 72, 24);
    exportButton.setBounds (290, 34, 60, 24);
    tailButton.setBounds (354, 34, 110, 24);
    const auto searchWidth = juce::jmin (w, 732);
    searchField.setBounds (w - searchWidth + 486, 34, searchWidth - 492, 24);
    // A tailing output still shows its newest line when it grows or shrinks (the slide).
    const auto tailing = computeShouldPin();
    output.setBounds (0, 60, w, juce::jmax (1, h - 92));
    if (tailing)
        scrollOutputToEnd();
    commandInput.setBounds (0, h - 30, w, 30);
}

void DebugConsole::paint (juce::Graphics& g)
{
    if (slideProgress <= 0.0f)
        return;
    const auto& theme = getTheme();
    const auto w = getWidth();
    const auto h = juce::roundToInt ((float) panelHeight * slideProgress);

    g.setColour (theme.insetBackground.withAlpha (237.0f / 255.0f));
    g.fillRect (0, 0, w, juce::jmax (h, 0));
    g.setColour (theme.accent.withAlpha (0.5f));
    g.fillRect (0, h - 1, w, 1);
    g.setColour (theme.windowBackground);
    g.fillRect (0, 0, w, 32);
    g.setColour (theme.accent);
    g.setFont (theme.typography.body.boldened());
    g.drawText (ui::shortcutText ("  DEBUG CONSOLE   Esc close  |  Ctrl+L clear  |  Cmd+A select all  |  Cmd+C copy  |  Cmd+F search"),
                juce::Rectangle<int> (0, 0, w - 8, 32), juce::Justification::centredLeft, false);
    g.setColour (theme.border);
    g.fillRect (0, 31, w, 1);
}

//==============================================================================
void DebugConsole::executeCommand (const juce::String& text)
{
    const auto cmd = text.toLowerCase().trim();
    appendLine (">>> " + text + "\n");

    if (cmd == "clear")
    {
        clearAll();
        return;
    }
    if (cmd == "help")
    {
        for (const auto* line : helpLines)
            appendLine (juce::String (line) + "\n");
        appendLine (debugWindowHelpLine() + "\n\n");
        return;
    }
    if (cmd == "state")
    {
        const auto json = processor.getSessionContextJson();
        appendLine ("  Session context (" + juce::String (json.length()) + " chars)\n");
        juce::var parsed;
        (void) OutsideText::parseJson (json, OutsideText::JsonType::object, parsed);
        if (auto* object = parsed.getDynamicObject())
            for (const auto& property : object->getProperties())
                appendLine ("    " + property.name.toString() + ": " + summarise (property.value) + "\n");
        appendLine ("  (use Inspector tab in Debug Window for the JSON tree)\n\n");
        return;
    }
    if (cmd == "export")
    {
        exportOutput (true);
        return;
    }
    if (cmd == "history")
    {
        appendLine ("  " + juce::String ((int) processor.getConversationHistory().size())
                    + " conversation turn(s) in memory.\n\n");
        return;
    }
    if (cmd == "tracks")
    {
        juce::var parsed;
        (void) OutsideText::parseJson (processor.getSessionContextJson(), OutsideText::JsonType::object, parsed);
        const auto* tracks = parsed.isObject() ? parsed["tracks"].getArray() : nullptr;
        if (tracks == nullptr)
        {
            appendLine ("  [error] could not parse track list.\n\n");
            return;
        }
        for (const auto& track : *tracks)
            if (track.isObject())
                appendLine ("  - " + track["name"].toString() + "  (" + track["type"].toString() + ")\n");
        if (tracks->isEmpty())
            appendLine ("  (no tracks)\n\n");
        appendLine ("\n");
        return;
    }
    if (cmd == "flag" || cmd.startsWith ("flag "))
    {
        runFlagCommand (text);
        return;
    }
    forwardToAssistant (text);
}

void DebugConsole::runFlagCommand (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text.trim(), " ", {});
    auto& flags = FeatureFlags::instance();
    const auto sub = words.size() >= 2 ? words[1].toLowerCase() : juce::String();

    auto known = [&] (const juce::String& key)
    {
        if (flags.findFlag (key) != nullptr)
            return true;
        appendLine ("  [error] unknown flag: " + key + "\n\n");
        return false;
    };

    if (words.size() < 2 || sub == "list")
    {
        for (const auto& def : flags.getFlags())
            appendLine (flagLine (def.key) + "  [" + FeatureFlags::getStageName (def.stage) + "]\n");
        appendLine ("\n");
        return;
    }
    if (sub == "get" && words.size() >= 3)
    {
        if (known (words[2]))
            appendLine (flagLine (words[2]) + "\n\n");
        return;
    }
    if (sub == "set" && words.size() >= 4)
    {
        const auto key = words[2];
        if (! known (key))
            return;
        const auto value = words[3].toLowerCase();
        const auto on = value == "1" || value == "true" || value == "on" || value == "yes";
        flags.setOverride (key, on);
        appendLine ("  " + key + " -> " + (on ? "ON" : "OFF") + "\n\n");
        return;
    }
    if (sub == "reset" && words.size() >= 3)
    {
        if (words[2] == "all")
        {
            flags.clearAllOverrides();
            appendLine ("  All flag overrides cleared.\n\n");
            return;
        }
        const auto key = words[2];
        if (! known (key))
            return;
        flags.clearOverride (key);
        appendLine ("  " + key + " -> default (" + (flags.isEnabled (key) ? "ON" : "OFF") + ")\n\n");
        return;
    }
    appendLine ("  Usage: flag list | flag get <id> | flag set <id> 1|0 | flag reset <id>|all\n\n");
}

void DebugConsole::forwardToAssistant (const juce::String& text)
{
    std::weak_ptr<bool> weakAlive = alive;
    processor.processCommand (text, [this, weakAlive] (bool success, juce::String message)
    {
        const auto stillHere = weakAlive.lock();
        if (stillHere == nullptr || ! *stillHere)
            return;
        appendLine ((success ? "  [AI] " : "  [AI ERROR] ") + message + "\n\n");
    });
}
} // namespace kavrodaw::ui
