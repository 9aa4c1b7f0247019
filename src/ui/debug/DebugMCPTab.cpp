#include "ui/debug/DebugMCPTab.h"

#include "app/JsonWriter.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
// The kinds of the bus's agent events, in its fixed numbering.
constexpr int agentConnected = 24, agentDisconnected = 25, agentToolCalled = 26, agentError = 27, agentEmergencyStop = 28;

juce::String oneLineJson (const juce::var& data)
{
    return JsonWriter::toString (data, true, 15);
}

juce::Font listFont (float height)
{
    return juce::Font ("Space Grotesk", height, juce::Font::plain);
}
} // namespace

DebugMCPTab::EventListContent::EventListContent (MCPEventStore& storeToUse) : store (storeToUse) {}

int DebugMCPTab::EventListContent::requiredHeight() const
{
    return juce::jmax (rowHeight, rowHeight * store.getEvents().size());
}

void DebugMCPTab::EventListContent::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.controlBackground);
    const auto& events = store.getEvents();
    if (events.isEmpty())
    {
        g.setFont (listFont (13.0f));
        g.setColour (theme.textMuted);
        g.drawText ("No MCP events recorded", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // Only the rows in view cost text work.
    const auto clip = g.getClipBounds();
    const auto first = juce::jmax (0, clip.getY() / rowHeight);
    const auto last = juce::jmin (events.size() - 1, clip.getBottom() / rowHeight);
    const auto w = getWidth();
    g.setFont (listFont (11.5f));
    for (int i = first; i <= last; ++i)
    {
        const auto& event = events[i];
        const auto y = rowHeight * i;
        g.setColour (theme.border.withAlpha (0.3f));
        g.drawLine (0.0f, (float) (y + rowHeight), (float) w, (float) (y + rowHeight), 0.5f);
        g.setColour (theme.textMuted);
        g.drawText (rowTime (event.timestamp), 6, y, 90, rowHeight, juce::Justification::centredLeft, true);
        g.setColour (nameColour (event.kind));
        g.drawText (event.name, 96, y, 180, rowHeight, juce::Justification::centredLeft, true);
        g.setColour (theme.textPrimary.withAlpha (0.7f));
        g.drawText (rowData (event.data), 276, y, w - 282, rowHeight, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
DebugMCPTab::DebugMCPTab (MCPEventStore& storeToUse) : store (storeToUse), content (storeToUse)
{
    for (auto* button : { &clearButton, &copyButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        addAndMakeVisible (*button);
    }
    clearButton.onClick = [this]
    {
        store.clear();
        sizeContent();
    };
    copyButton.onClick = [this]
    {
        if (seams.copyToClipboard != nullptr)
            seams.copyToClipboard (buildCopyText());
    };

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);

    storeCallbackId = store.addUICallback ([this] (const MCPEventRecord& event) { onNewEvent (event); });
}

DebugMCPTab::~DebugMCPTab()
{
    if (storeCallbackId >= 0)
        store.removeUICallback (storeCallbackId);
    viewport.setViewedComponent (nullptr, false);
}

void DebugMCPTab::setSeams (DebugFormatting::Seams newSeams)
{
    if (newSeams.copyToClipboard != nullptr)
        seams.copyToClipboard = newSeams.copyToClipboard;
}

juce::String DebugMCPTab::rowTime (juce::int64 timestampMs)
{
    return juce::Time (timestampMs).formatted ("%H:%M:%S.") + juce::String (timestampMs % 1000).paddedLeft ('0', 3);
}

juce::String DebugMCPTab::rowData (const juce::var& data)
{
    return oneLineJson (data).replaceCharacter ('\n', ' ').substring (0, longestShownData);
}

juce::Colour DebugMCPTab::nameColour (int kind)
{
    const auto& theme = getTheme();
    switch (kind)
    {
        case agentConnected:
        case agentDisconnected:  return theme.accent;
        case agentToolCalled:    return theme.success;
        case agentError:
        case agentEmergencyStop: return theme.error;
        default:                 return theme.warning;
    }
}

juce::String DebugMCPTab::buildCopyText() const
{
    juce::String text;
    for (const auto& event : store.getEvents())
        text << juce::Time (event.timestamp).formatted ("%H:%M:%S") << " " << event.name << " " << oneLineJson (event.data) << "\n";
    return text;
}

void DebugMCPTab::sizeContent()
{
    content.setSize (viewport.getMaximumVisibleWidth(), content.requiredHeight());
    content.repaint();
}

void DebugMCPTab::onNewEvent (const MCPEventRecord&)
{
    sizeContent();
    viewport.setViewPosition (0, juce::jmax (0, content.getHeight() - viewport.getViewHeight()));
}

void DebugMCPTab::resized()
{
    auto area = getLocalBounds();
    auto strip = area.removeFromTop (juce::jmin (30, area.getHeight())).reduced (4, 2);
    clearButton.setBounds (strip.removeFromLeft (60));
    strip.removeFromLeft (4);
    copyButton.setBounds (strip.removeFromLeft (70));
    viewport.setBounds (area);
    sizeContent();
}
} // namespace kavrodaw::ui
