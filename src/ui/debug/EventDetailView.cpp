#include "ui/debug/EventDetailView.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugFormatting.h"

namespace kavrodaw::ui
{
namespace
{
// The text form shows at most this much of a payload, within what its box holds with the
// reason before it and the note after it; "Copy" still copies it whole.
constexpr int longestShownText = WrappedTextBox::longestText - 512;

juce::String shownText (const juce::String& text)
{
    if (text.length() <= longestShownText)
        return text;
    return text.substring (0, longestShownText) + "\n... (" + juce::String (text.length() - longestShownText)
         + " more characters; \"Copy\" copies them all)";
}
} // namespace

EventDetailView::EventDetailView()
    : copyToClipboard (DebugFormatting::Seams::system().copyToClipboard)
{
    const auto& theme = getTheme();
    header.setFont (theme.typography.mono.boldened());
    setThemeColour (header, juce::Label::textColourId, &Theme::textSecondary);
    header.setText (emptyText, juce::dontSendNotification);
    addAndMakeVisible (header);

    for (auto* button : { &copyButton, &modeButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
    }
    copyButton.onClick = [this]
    {
        if (copyToClipboard != nullptr)
            copyToClipboard (payload);
    };
    addAndMakeVisible (copyButton);
    modeButton.onClick = [this]
    {
        showRaw = ! showRaw;
        updateView();
        resized();
    };
    addAndMakeVisible (modeButton);

    rawText.setReadOnly (true);
    rawText.setScrollbarsShown (true);
    rawText.setPopupMenuEnabled (true);
    rawText.setSelectAllWhenFocused (false);
    rawText.setFont (theme.typography.mono);
    setThemeColour (rawText, juce::TextEditor::backgroundColourId, &Theme::insetBackground);
    setThemeColour (rawText, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (rawText, juce::TextEditor::outlineColourId, &Theme::insetBackground);
    setThemeColour (rawText, juce::TextEditor::highlightColourId, &Theme::accent);
    rawText.setColour (juce::CaretComponent::caretColourId, juce::Colours::transparentBlack);
    addChildComponent (rawText);
    addChildComponent (tree);
}

bool EventDetailView::looksLikeJson (const juce::String& text)
{
    const auto start = text.trimStart();
    return start.startsWithChar ('{') || start.startsWithChar ('[');
}

void EventDetailView::setEvent (const ai::AITraceEvent* event)
{
    if (event == nullptr)
    {
        payload.clear();
        isJson = false;
        header.setText (emptyText, juce::dontSendNotification);
        rawText.clear();
        tree.setJson (juce::var());
        updateView();
        return;
    }

    payload = event->payload;
    isJson = looksLikeJson (payload);

    auto text = DebugFormatting::tagFor (event->type);
    if (event->label.isNotEmpty())
        text << "  " << event->label;
    if (event->round > 0)
        text << "  (round " << event->round << ")";
    text << "     " << DebugFormatting::formatTime (event->timestamp);
    if (payload.isNotEmpty())
        text << "   -- " << payload.length() << " chars";
    header.setText (text, juce::dontSendNotification);
    setThemeColour (header, juce::Label::textColourId, [type = event->type] (const Theme&) { return DebugFormatting::colourFor (type); });

    showRaw = ! isJson;
    rawText.clear();
    if (isJson)
    {
        tree.setJson (payload);
        const auto& error = tree.getParseError();
        if (error.isEmpty())
        {
            rawText.setText (tree.getJsonText(), false);
        }
        else
        {
            // Nothing to show as a tree: the text form, with the reason first.
            showRaw = true;
            rawText.setText ("(not shown as a tree: " + error + ")\n\n" + shownText (payload), false);
        }
    }
    else
    {
        tree.setJson (juce::var());
        rawText.setText (shownText (payload), false);
    }
    updateView();
    resized();
}

void EventDetailView::updateView()
{
    const auto hasPayload = payload.isNotEmpty();
    copyButton.setVisible (hasPayload);
    modeButton.setVisible (hasPayload && isJson);
    modeButton.setButtonText (showRaw ? "Tree" : "Raw");
    tree.setVisible (hasPayload && isJson && ! showRaw);
    const auto textVisible = hasPayload && (! isJson || showRaw);
    rawText.setVisible (textVisible);
    if (textVisible && rawText.isShowing())
        rawText.grabKeyboardFocus();
}

void EventDetailView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.insetBackground);
    g.setColour (theme.border);
    g.fillRect (0, 0, getWidth(), 28);
    g.setColour (theme.borderStrong);
    g.fillRect (0, 27, getWidth(), 1);
}

void EventDetailView::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto right = w - 4;
    if (modeButton.isVisible())
    {
        modeButton.setBounds (w - 58, 3, 52, 22);
        right = w - 62;
    }
    if (copyButton.isVisible())
    {
        right -= 54;
        copyButton.setBounds (right, 3, 52, 22);
    }
    header.setBounds (6, 0, right - 10, 28);
    tree.setBounds (0, 28, w, h - 28);
    rawText.setBounds (0, 28, w, h - 28);
}
} // namespace kavrodaw::ui
