#pragma once

#include "ui/VisibilityGatedListener.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugFormatting.h"
#include "ui/debug/EventDetailView.h"

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ai
{
class AICommandProcessor;
}

namespace kavrodaw::ui
{
/** The "AI Trace" tab: the chat pipeline's trace grouped into turns, one per user
    prompt (header: time, prompt, rounds and tool calls), each opening to one row per
    event; a clicked row shows whole in the detail pane. Search, "Copy All", "Export",
    "Clear", and a command line into the assistant's command pipeline.

    Follows the store only while showing and rebuilds from it when shown; while
    showing, the rows kept are trimmed to the store's cap. Message thread only.
*/
class DebugTraceTab final : public juce::Component,
                            private juce::TextEditor::Listener
{
public:
    static constexpr int rowHeight = 22;
    static constexpr int detailHeight = 240;

    struct EventRow
    {
        ai::AITraceEvent event;
        bool selected = false;
    };

    struct ConversationTurn
    {
        juce::String prompt;
        juce::Time time;
        int rounds = 0;
        int tools = 0;
        bool expanded = true;
        std::vector<EventRow> events;
    };

    class TraceListContent final : public juce::Component
    {
    public:
        TraceListContent (std::vector<ConversationTurn>& turns, std::function<void (const ai::AITraceEvent*)> onSelect);

        int requiredHeight() const;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        /** The header's prompt text: cut to 57 characters and "..." beyond 60. */
        static juce::String promptText (const juce::String& prompt);
        /** "2 round(s), 3 tool(s)", or empty while the turn has no round. */
        static juce::String countsText (const ConversationTurn& turn);

    private:
        std::vector<ConversationTurn>& turns;
        std::function<void (const ai::AITraceEvent*)> onSelect;
    };

    DebugTraceTab (DebugEventStore& store, ai::AICommandProcessor& processor);
    ~DebugTraceTab() override;

    void onStoreEvent (const ai::AITraceEvent& event);
    void rebuildFromStore();
    void onEventSelected (const ai::AITraceEvent* event);

    /** The turns as text: "[TURN] prompt", its rows and their payload lines. */
    juce::String buildTraceText() const;

    void setSeams (DebugFormatting::Seams newSeams);

    // What the tab shows, for its owner and for checks.
    const std::vector<ConversationTurn>& getTurns() const noexcept { return turns; }
    int getNumRows() const;
    bool hasSelectedEvent() const noexcept { return selectedEvent; }
    bool isFollowingStore() const noexcept { return storeCallbackId >= 0; }
    TraceListContent& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    EventDetailView& getDetailView() noexcept { return detail; }
    juce::Label& getHint() noexcept { return hint; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::TextEditor& getCommandInput() noexcept { return commandInput; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void groupEvent (const ai::AITraceEvent& event, const juce::String& firstPrompt);
    void trimToStoreCap();
    void sizeList (bool toEnd);

    DebugEventStore& store;
    ai::AICommandProcessor& processor;
    int storeCallbackId = -1;
    VisibilityGatedListener gate;
    std::vector<ConversationTurn> turns;
    juce::Viewport viewport;
    TraceListContent list;
    EventDetailView detail;
    juce::Label hint;
    juce::TextButton clearButton { "Clear" }, copyButton { "Copy All" }, exportButton { "Export" };
    juce::TextEditor searchBox;
    juce::String filterText;
    juce::TextEditor commandInput;
    bool selectedEvent = false;
    DebugFormatting::Seams seams = DebugFormatting::Seams::system();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugTraceTab)
};
} // namespace kavrodaw::ui
