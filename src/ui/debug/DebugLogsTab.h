#pragma once

#include "ui/VisibilityGatedListener.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugFormatting.h"

#include <deque>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The "Logs" tab: the program's log lines from the debug event store as a coloured
    list that follows new lines ("tailing"), filtered by level and search text, with
    copy and export. Follows the store only while showing, rebuilds from it when
    shown; while showing, the rows kept are trimmed to the store's cap. Message thread only.
*/
class DebugLogsTab final : public juce::Component,
                           private juce::ListBoxModel
{
public:
    static constexpr int rowHeight = 22;

    struct LogEntry
    {
        juce::String text;
        int level = 0; // 0 info, 1 warning, 2 error
    };

    explicit DebugLogsTab (DebugEventStore& store);
    ~DebugLogsTab() override;

    bool acceptsEvent (const ai::AITraceEvent& event) const;
    LogEntry formatEntry (const ai::AITraceEvent& event) const;
    bool isAtBottom() const;
    bool computeShouldPin() const;

    void onStoreEvent (const ai::AITraceEvent& event);
    void rebuildFromStore();
    void updateFilter() { rebuildFromStore(); }
    void resumeTail();
    void updateJumpButtonLabel();

    juce::String getSelectedText() const;
    juce::String getAllText() const;

    void setSeams (DebugFormatting::Seams newSeams);

    // What the tab shows, for its owner and for checks.
    int getNumRows() override;
    const LogEntry& getRow (int index) const { return rows[(size_t) index]; }
    juce::ListBox& getList() noexcept { return list; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TextButton& getLevelToggle (int level) noexcept { return level == 0 ? infoToggle : level == 1 ? warnToggle : errorToggle; }
    juce::TextButton& getJumpButton() noexcept { return jumpButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    bool isTailPaused() const noexcept { return tailPaused; }
    int getNewRowCount() const noexcept { return newRowCount; }
    bool isFollowingStore() const noexcept { return storeCallbackId >= 0; }

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void clearRows();

    DebugEventStore& store;
    int storeCallbackId = -1;
    VisibilityGatedListener gate;
    std::deque<LogEntry> rows;
    juce::ListBox list;
    juce::TextButton exportButton { "Export" }, clearButton { "Clear" }, copyButton { "Copy All" }, jumpButton { "Tail" };
    juce::TextEditor searchField;
    juce::TextButton infoToggle { "INFO" }, warnToggle { "WARN" }, errorToggle { "ERROR" };
    bool showInfo = true, showWarn = true, showError = true;
    juce::String searchText;
    bool tailPaused = false;
    int newRowCount = 0;
    DebugFormatting::Seams seams = DebugFormatting::Seams::system();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLogsTab)
};
} // namespace kavrodaw::ui
