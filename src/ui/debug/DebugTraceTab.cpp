#include "ui/debug/DebugTraceTab.h"

#include "ai/chat/AICommandProcessor.h"
#include "ui/ShortcutText.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugWidgets.h"

namespace kavrodaw::ui
{
namespace
{
using ai::AITraceEvent;

constexpr int firstRowY = 4;
constexpr int longestPrompt = 60;

void styleInput (juce::TextEditor& editor, const juce::String& emptyText)
{
    const auto& theme = getTheme();
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setFont (theme.typography.mono);
    setThemeColour (editor, juce::TextEditor::backgroundColourId, &Theme::windowBackground);
    setThemeColour (editor, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (editor, juce::TextEditor::outlineColourId, &Theme::border);
    setThemeColour (editor, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
    setThemePlaceholder (editor, emptyText, &Theme::borderStrong);
}

bool turnMentions (const DebugTraceTab::ConversationTurn& turn, const juce::String& text)
{
    if (turn.prompt.containsIgnoreCase (text))
        return true;
    for (const auto& row : turn.events)
        if (row.event.label.containsIgnoreCase (text) || row.event.payload.containsIgnoreCase (text))
            return true;
    return false;
}
} // namespace

//==============================================================================
DebugTraceTab::TraceListContent::TraceListContent (std::vector<ConversationTurn>& turnsToShow,
                                                   std::function<void (const AITraceEvent*)> onSelectToUse)
    : turns (turnsToShow), onSelect (std::move (onSelectToUse))
{
    setRepaintsOnMouseActivity (false);
}

int DebugTraceTab::TraceListContent::requiredHeight() const
{
    int rows = 0;
    for (const auto& turn : turns)
        rows += 1 + (turn.expanded ? (int) turn.events.size() : 0);
    return 12 + rowHeight * rows;
}

juce::String DebugTraceTab::TraceListContent::promptText (const juce::String& prompt)
{
    return prompt.length() > longestPrompt ? prompt.substring (0, longestPrompt - 3) + "..." : prompt;
}

juce::String DebugTraceTab::TraceListContent::countsText (const ConversationTurn& turn)
{
    if (turn.rounds <= 0)
        return {};
    return juce::String (turn.rounds) + " round(s), " + juce::String (turn.tools) + " tool(s)";
}

void DebugTraceTab::TraceListContent::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto mono = theme.typography.mono;
    const auto small = theme.typography.monoSmall;
    const auto w = getWidth();
    const auto clip = g.getClipBounds();
    g.fillAll (theme.insetBackground);

    auto visible = [&clip] (int y) { return y + rowHeight > clip.getY() && y < clip.getBottom(); };

    int y = firstRowY;
    for (const auto& turn : turns)
    {
        if (visible (y))
        {
            g.setColour (theme.controlBackground);
            g.fillRect (0, y, w, rowHeight);
            g.setColour (theme.accent.withAlpha (0.18f));
            g.fillRect (0, y, 3, rowHeight);
            g.setFont (mono.boldened());
            g.setColour (readableTextShadeOf (theme.accent, theme.controlBackground, mono, theme, 3.0f));
            g.drawText (turn.expanded ? "[-]" : "[+]", 8, y, 28, rowHeight, juce::Justification::centredLeft, false);
            g.setFont (mono);
            g.setColour (readableTextShadeOf (theme.textPrimary, theme.controlBackground, mono, theme));
            g.drawText ("[" + DebugFormatting::formatTime (turn.time) + "]  " + promptText (turn.prompt), 40, y, w - 200,
                        rowHeight, juce::Justification::centredLeft, true);
            if (const auto counts = countsText (turn); counts.isNotEmpty())
            {
                g.setFont (small);
                g.setColour (readableTextShadeOf (theme.textMuted, theme.controlBackground, small, theme));
                g.drawText (counts, w - 158, y, 150, rowHeight, juce::Justification::centredRight, false);
            }
            g.setColour (theme.border);
            g.fillRect (0, y + rowHeight - 1, w, 1);
        }
        y += rowHeight;

        if (! turn.expanded)
            continue;
        for (const auto& row : turn.events)
        {
            if (visible (y))
            {
                // Each text of the row in the shade of its colour that reads on the row: the kind's
                // colour, and the payload's first line in the outline colour, are faint on it as given.
                const auto colour = DebugFormatting::colourFor (row.event.type);
                const auto fill = row.selected ? theme.controlBackground : theme.insetBackground;
                g.setColour (fill);
                g.fillRect (18, y, w - 18, rowHeight);
                g.setFont (small.boldened());
                g.setColour (readableTextShadeOf (colour, fill, small, theme, 3.0f));
                g.drawText (DebugFormatting::tagFor (row.event.type), 22, y, 42, rowHeight, juce::Justification::centredLeft, false);
                g.setFont (small);
                g.setColour (readableTextShadeOf (fill.overlaidWith (colour.withAlpha (0.9f)), fill, small, theme));
                g.drawText (row.event.label, 68, y, 200, rowHeight, juce::Justification::centredLeft, true);
                if (row.event.payload.isNotEmpty())
                {
                    g.setColour (readableTextShadeOf (theme.borderStrong, fill, small, theme));
                    g.drawText (row.event.payload.upToFirstOccurrenceOf ("\n", false, false).substring (0, 400).trim(), 276, y,
                                w - 284, rowHeight, juce::Justification::centredLeft, true);
                }
                g.setColour (theme.insetBackground);
                g.fillRect (18, y + rowHeight - 1, w - 18, 1);
            }
            y += rowHeight;
        }
    }
}

void DebugTraceTab::TraceListContent::mouseDown (const juce::MouseEvent& e)
{
    const auto clickY = e.y;
    auto deselectAll = [this]
    {
        for (auto& turn : turns)
            for (auto& row : turn.events)
                row.selected = false;
    };

    int y = firstRowY;
    for (auto& turn : turns)
    {
        if (clickY >= y && clickY < y + rowHeight)
        {
            turn.expanded = ! turn.expanded;
            setSize (getWidth(), requiredHeight());
            repaint();
            return;
        }
        y += rowHeight;
        if (! turn.expanded)
            continue;
        for (auto& row : turn.events)
        {
            if (clickY >= y && clickY < y + rowHeight)
            {
                deselectAll();
                row.selected = true;
                repaint();
                if (onSelect != nullptr)
                    onSelect (&row.event);
                return;
            }
            y += rowHeight;
        }
    }
    deselectAll();
    repaint();
    if (onSelect != nullptr)
        onSelect (nullptr);
}

//==============================================================================
DebugTraceTab::DebugTraceTab (DebugEventStore& storeToUse, ai::AICommandProcessor& processorToUse)
    : store (storeToUse), processor (processorToUse),
      list (turns, [this] (const AITraceEvent* event) { onEventSelected (event); })
{
    const auto& theme = getTheme();
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (detail);

    hint.setText (EventDetailView::emptyText, juce::dontSendNotification);
    hint.setFont (theme.typography.small);
    setThemeColour (hint, juce::Label::textColourId, [] (const Theme& th) { return readableSmallTextShadeOf (th.borderStrong, th.windowBackground); });
    addAndMakeVisible (hint);

    for (auto* button : { &clearButton, &copyButton, &exportButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        addAndMakeVisible (*button);
    }
    clearButton.onClick = [this]
    {
        store.clear();
        turns.clear();
        selectedEvent = false;
        detail.setEvent (nullptr);
        hint.setVisible (true);
        list.setSize (viewport.getWidth(), 4);
        list.repaint();
        resized();
    };
    copyButton.onClick = [this]
    {
        if (seams.copyToClipboard != nullptr)
            seams.copyToClipboard (buildTraceText().trimEnd());
    };
    exportButton.onClick = [this]
    {
        DebugFormatting::exportText (seams, "Export Trace", DebugFormatting::desktopFile ("ai-trace.txt"), buildTraceText());
    };

    styleInput (searchBox, ui::shortcutText ("Search trace...  (Cmd+F)"));
    searchBox.onTextChange = [this]
    {
        filterText = searchBox.getText();
        rebuildFromStore();
    };
    addAndMakeVisible (searchBox);

    setWantsKeyboardFocus (true);

    styleInput (commandInput, "> forward AI command...");
    commandInput.addListener (this);
    addAndMakeVisible (commandInput);

    DebugWidgets::followWhileShowing (gate, store, storeCallbackId, [this] (const AITraceEvent& event) { onStoreEvent (event); },
                                      [this] { rebuildFromStore(); });
}

DebugTraceTab::~DebugTraceTab()
{
    gate.forceHidden();
    commandInput.removeListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void DebugTraceTab::setSeams (DebugFormatting::Seams newSeams)
{
    if (newSeams.copyToClipboard != nullptr)
        seams.copyToClipboard = newSeams.copyToClipboard;
    if (newSeams.chooseExportFile != nullptr)
        seams.chooseExportFile = newSeams.chooseExportFile;
    detail.setCopyToClipboard (seams.copyToClipboard);
}

int DebugTraceTab::getNumRows() const
{
    int rows = 0;
    for (const auto& turn : turns)
        rows += (int) turn.events.size();
    return rows;
}

void DebugTraceTab::groupEvent (const AITraceEvent& event, const juce::String& firstPrompt)
{
    if (event.type == AITraceEvent::userPrompt || turns.empty())
    {
        ConversationTurn turn;
        turn.prompt = event.type == AITraceEvent::userPrompt ? event.payload : firstPrompt;
        turn.time = event.timestamp;
        turns.push_back (std::move (turn));
    }
    auto& turn = turns.back();
    turn.events.push_back ({ event, false });
    if (event.type == AITraceEvent::llmRequest)
        turn.rounds = event.round + 1;
    else if (event.type == AITraceEvent::toolCall)
        ++turn.tools;
}

void DebugTraceTab::trimToStoreCap()
{
    // While the tab follows the store it keeps no more rows than the store does.
    auto excess = getNumRows() - DebugEventStore::capacity;
    while (excess > 0 && ! turns.empty())
    {
        auto& oldest = turns.front();
        const auto drop = juce::jmin (excess, (int) oldest.events.size());
        oldest.events.erase (oldest.events.begin(), oldest.events.begin() + drop);
        excess -= drop;
        if (oldest.events.empty() && turns.size() > 1)
            turns.erase (turns.begin());
        else if (oldest.events.empty())
            break;
    }
}

void DebugTraceTab::sizeList (bool toEnd)
{
    const auto required = list.requiredHeight();
    list.setSize (viewport.getWidth(), juce::jmax (required, viewport.getHeight()));
    list.repaint();
    if (toEnd)
        viewport.setViewPosition (0, juce::jmax (0, required - viewport.getHeight()));
}

void DebugTraceTab::onStoreEvent (const AITraceEvent& event)
{
    if (event.type == AITraceEvent::logLine)
        return;
    groupEvent (event, "(no prompt)");
    trimToStoreCap();
    sizeList (true);
}

void DebugTraceTab::rebuildFromStore()
{
    turns.clear();
    if (filterText.isEmpty())
    {
        for (const auto& event : store.getEvents())
            if (event.type != AITraceEvent::logLine)
                groupEvent (event, "(no prompt)");
        sizeList (true);
        return;
    }

    for (const auto& event : store.getEvents())
        groupEvent (event, "(before first prompt)");
    std::erase_if (turns, [this] (const ConversationTurn& turn) { return ! turnMentions (turn, filterText); });
    for (auto& turn : turns)
        turn.expanded = true;
    sizeList (false);
}

void DebugTraceTab::onEventSelected (const AITraceEvent* event)
{
    selectedEvent = event != nullptr;
    detail.setEvent (event);
    hint.setVisible (event == nullptr);
    resized();
    repaint();
}

juce::String DebugTraceTab::buildTraceText() const
{
    juce::String text;
    for (const auto& turn : turns)
    {
        text << "[TURN] " << turn.prompt << "\n";
        for (const auto& row : turn.events)
        {
            text << "  [" << DebugFormatting::tagFor (row.event.type) << "] " << row.event.label << "\n";
            if (row.event.payload.isNotEmpty())
                for (const auto& line : juce::StringArray::fromLines (row.event.payload))
                    text << "    " << line << "\n";
        }
    }
    return text;
}

bool DebugTraceTab::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() && (key.getKeyCode() == 'F' || key.getKeyCode() == 'f'))
    {
        searchBox.grabKeyboardFocus();
        searchBox.selectAll();
        return true;
    }
    return false;
}

void DebugTraceTab::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &commandInput)
        return;
    const auto text = commandInput.getText().trim();
    if (text.isEmpty())
        return;
    commandInput.clear();
    // The answer is not shown here; its trace arrives through the store.
    processor.processCommand (text, [] (bool, juce::String) {});
}

void DebugTraceTab::resized()
{
    const auto w = getWidth(), h = getHeight();
    clearButton.setBounds (w - 68, 4, 64, 22);
    copyButton.setBounds (w - 136, 4, 64, 22);
    exportButton.setBounds (w - 204, 4, 64, 22);
    searchBox.setBounds (4, 4, w - 212, 22);

    // Without a selection the hint takes the last row of the list area, above the command line.
    const auto listBottom = selectedEvent ? h - 32 - detailHeight : h - 32 - rowHeight;
    viewport.setBounds (0, 30, w, juce::jmax (listBottom, 31) - 30);
    list.setSize (w, juce::jmax (1, list.requiredHeight()));

    if (selectedEvent)
    {
        detail.setBounds (0, h - 32 - detailHeight, w, detailHeight);
        detail.setVisible (true);
        hint.setVisible (false);
    }
    else
    {
        hint.setBounds (4, h - 32 - rowHeight, w - 8, rowHeight);
        detail.setVisible (false);
    }
    commandInput.setBounds (0, h - 30, w, 30);
}

void DebugTraceTab::visibilityChanged()
{
    gate.update (isShowing());
}

void DebugTraceTab::parentHierarchyChanged()
{
    gate.update (isShowing());
}
} // namespace kavrodaw::ui
