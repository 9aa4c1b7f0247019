#pragma once

#include "app/UserFileWriter.h"
#include "ui/debug/DebugEventStores.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ai
{
class AICommandProcessor;
}

namespace kavrodaw::ui
{
/** The developer console that slides over the top of the main editor: the debug
    event store as text (All, AI or Logs, searchable, tailing), copy and export, and
    a command line whose built-in commands run here and whose other lines go to the
    chat assistant's command pipeline.

    The console keeps the text of the newest 2000 appended entries in a ring, each
    event as one row cut to a few hundred characters. Appending costs the same
    whatever the rows hold. The output is a list of rows that lays out and paints only
    the rows in its view: while the console is open it takes the entries that came
    since the last frame, at most once a frame; a closed console lays nothing out and
    shows the ring when it opens. Rows are selected whole and copied as text. Message
    thread only.
*/
class DebugConsole final : public juce::Component,
                           private juce::Timer,
                           private juce::TextEditor::Listener,
                           private juce::ListBoxModel
{
public:
    enum View { allView = 0, aiView = 1, logsView = 2 };
    static constexpr int maxOutputEntries = DebugEventStore::capacity;

    /** Where the console reaches outside itself; tests replace them, the defaults use
        the system clipboard and a native save dialog. */
    struct Seams
    {
        std::function<void (const juce::String& text)> copyToClipboard;
        /** Offers `suggested`; calls back with the grant of the chosen file (UserFileWriter,
            which asked about a file there), or null when cancelled. */
        std::function<void (const juce::File& suggested, std::function<void (UserFileWriter::Grant* grant)> chosen)> chooseExportFile;
    };

    DebugConsole (DebugEventStore& store, ai::AICommandProcessor& processor);
    ~DebugConsole() override;

    void setSeams (Seams newSeams);

    void toggle();
    void openWithFilter (const juce::String& text);

    void onNewEvent (const ai::AITraceEvent& event);
    void appendLine (const juce::String& text);
    bool computeShouldPin() const;
    void resumeTail();
    void updateJumpButtonLabel();
    void styleTabButtons();
    void replayAllEvents();
    void executeCommand (const juce::String& text);

    /** Runs the command line's Return as if typed. */
    void submitCommandLine (const juce::String& text);

    // What the console shows, for its owner and for checks.
    bool isConsoleOpen() const noexcept { return isOpen; }
    float getSlideProgress() const noexcept { return slideProgress; }
    int getViewFilter() const noexcept { return viewFilter; }
    juce::String getSearchText() const { return searchText; }
    /** The text of the ring: what the output shows once laid out. */
    juce::String getOutputText() const;
    /** One frame of the output, as the console's timer runs it while open: lays the
        rows that came since the last layout out, unless the last layout's cost says to
        wait (a layout takes at most a third of the thread's time in a burst, so that
        the window keeps answering); nothing while closed. True when it laid out. */
    bool outputFrame();
    /** Lays the rows that came since the last layout out now; nothing while closed. */
    void flushPendingOutput();
    /** Whether rows wait for the next frame to reach the output list. */
    bool hasPendingOutput() const noexcept { return rebuildOutput || pendingEntries > 0; }
    /** The number of rows the output list shows (an entry of several lines is several rows). */
    int getShownRowCount() const noexcept { return shownRows; }
    /** The text of one row the output list shows, without its line end. */
    juce::String getShownRow (int row) const;
    /** The rows the output list shows, each followed by a line end. */
    juce::String getShownText() const;
    /** How many rows the output list has painted since the console was made. */
    int64_t getRowsPainted() const noexcept { return rowsPainted; }
    /** The selected rows, each followed by a line end: what Cmd+C copies. */
    juce::String getSelectedRowsText() const;
    juce::String getCommandInputText() const { return commandInput.getText(); }
    juce::String getJumpButtonText() const { return tailButton.getButtonText(); }
    juce::ListBox& getOutput() noexcept { return output; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TextButton* findButton (const juce::String& text);
    bool isPaused() const noexcept { return manualPause; }
    int getNewLineCount() const noexcept { return newLineCount; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void timerCallback() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // The output list's rows are the shown entries' lines.
    int getNumRows() override { return shownRows; }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getNameForRow (int row) override { return getShownRow (row); }
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void showOutputMenu();
    void copySelectedRows();

    void startOpening();
    void clearAll();
    void clearOutput();
    void exportOutput (bool fromCommand);
    void showHistoryEntry();
    void runFlagCommand (const juce::String& text);
    void forwardToAssistant (const juce::String& text);
    void requestFrame();
    /** One step of the slide; false once it rests at its target. */
    bool stepSlide();
    /** Shows the newest line at the bottom of the output, with the caret after it. */
    void scrollOutputToEnd();
    /** The event's text in the current view and search; empty when they hide it. */
    juce::String shownTextOf (const ai::AITraceEvent& event) const;
    /** Adds an entry to the ring, dropping the oldest past its capacity. */
    void pushEntry (const juce::String& text);
    int rowHeight() const;

    DebugEventStore& store;
    ai::AICommandProcessor& processor;
    int storeCallbackId = -1;
    int viewFilter = allView;

    juce::ListBox output;
    juce::TextEditor commandInput;
    juce::TextButton allButton { "All" }, aiButton { "AI" }, logsButton { "Logs" }, clearButton { "Clear" },
        copyButton { "Copy All" }, exportButton { "Export" }, tailButton { "Tail" };
    juce::TextEditor searchField;
    juce::String searchText;
    bool pinned = true;
    bool manualPause = false;
    int newLineCount = 0;
    juce::StringArray commandHistory;
    int historyIndex = -1;
    bool isOpen = false;
    float slideProgress = 0.0f;
    int panelHeight = 0;

    struct Entry
    {
        juce::String text;
        /** The number of the entry's first row, counted over every entry ever pushed. */
        int64_t firstRow = 0;
        int rows = 0;
        /** The characters of its longest line. */
        int widest = 0;
    };
    /** The newest appended entries, oldest first, at most maxOutputEntries. */
    std::deque<Entry> entries;
    /** The entries the output list shows: the ring as it was at the last frame. */
    std::deque<Entry> shownEntries;
    int64_t nextRow = 0;
    int shownRows = 0;
    int outputContentWidth = 0;
    int64_t rowsPainted = 0;
    /** The newest entries of the ring that the output list does not show yet. */
    int pendingEntries = 0;
    /** The output list must take the whole ring at the next frame. */
    bool rebuildOutput = false;
    /** When the last layout ended and what it cost, in milliseconds. */
    double lastLayoutEnd = 0.0, lastLayoutCost = 0.0;
    Seams seams;

    /** Cleared when the console goes, so that late completions touch nothing. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugConsole)
};
} // namespace kavrodaw::ui
