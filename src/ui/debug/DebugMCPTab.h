#pragma once

#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugFormatting.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The "MCP" tab: the MCP event bus as a scrolling list, one row per stored event
    (time with milliseconds, name coloured by kind, data as one line of JSON cut at
    200 characters), with "Clear" and "Copy All". Follows the store for its whole
    life; paints only the rows in view. Message thread only.
*/
class DebugMCPTab final : public juce::Component
{
public:
    static constexpr int rowHeight = 20;
    static constexpr int longestShownData = 200;

    class EventListContent final : public juce::Component
    {
    public:
        explicit EventListContent (MCPEventStore& store);
        int requiredHeight() const;
        void paint (juce::Graphics&) override;

    private:
        MCPEventStore& store;
    };

    explicit DebugMCPTab (MCPEventStore& store);
    ~DebugMCPTab() override;

    void onNewEvent (const MCPEventRecord& event);

    /** "09:05:07.045": local time of day with milliseconds, as the rows show it. */
    static juce::String rowTime (juce::int64 timestampMs);
    /** The data as the rows show it: one line of JSON, line feeds as blanks, at most 200 characters. */
    static juce::String rowData (const juce::var& data);
    static juce::Colour nameColour (int kind);
    /** Every stored event as "HH:MM:SS name data" lines, data whole. */
    juce::String buildCopyText() const;

    void setSeams (DebugFormatting::Seams newSeams);

    EventListContent& getList() noexcept { return content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }

    void resized() override;

private:
    void sizeContent();

    MCPEventStore& store;
    int storeCallbackId = -1;
    juce::Viewport viewport;
    EventListContent content;
    juce::TextButton clearButton { "Clear" }, copyButton { "Copy All" };
    DebugFormatting::Seams seams = DebugFormatting::Seams::system();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugMCPTab)
};
} // namespace kavrodaw::ui
