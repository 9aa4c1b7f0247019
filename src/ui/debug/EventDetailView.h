#pragma once

#include "ai/registry/AITrace.h"
#include "ui/WrappedTextBox.h"
#include "ui/debug/JsonTreeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The AI trace tab's detail pane: a header (kind tag, label, round, time, size, in
    the kind's colour) over the event's payload, as a JSON tree when it looks like
    JSON, else as read-only text; "Raw"/"Tree" switches a JSON payload between the
    two and "Copy" copies the payload whole. Keeps its own copy of the payload.
    A payload that looks like JSON but does not parse (or is refused: too deep, too
    large) shows in the text form with the reason on top. Message thread only.
*/
class EventDetailView final : public juce::Component
{
public:
    static constexpr const char* emptyText = "Click an event row to inspect its payload.";

    EventDetailView();

    void setEvent (const ai::AITraceEvent* event);
    void updateView();
    static bool looksLikeJson (const juce::String& text);

    void setCopyToClipboard (std::function<void (const juce::String&)> copy) { copyToClipboard = std::move (copy); }

    // What the pane shows, for its owner and for checks.
    juce::String getHeaderText() const { return header.getText(); }
    juce::Colour getHeaderColour() const { return header.findColour (juce::Label::textColourId); }
    juce::String getRawText() const { return rawText.getText(); }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getModeButton() noexcept { return modeButton; }
    JsonTreeView& getTreeView() noexcept { return tree; }
    WrappedTextBox& getRawEditor() noexcept { return rawText; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JsonTreeView tree;
    WrappedTextBox rawText;
    juce::TextButton copyButton { "Copy" }, modeButton { "Raw" };
    juce::Label header;
    bool showRaw = false;
    bool isJson = false;
    juce::String payload;
    std::function<void (const juce::String&)> copyToClipboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventDetailView)
};
} // namespace kavrodaw::ui
