#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace kavrodaw::ui
{
/** The sample browser: a sliding panel with a search field, "Type" and "Cat" filters and
    a list of rows (name, folder, category, detail).

    This version has no sample database and no preview player: it serves the stock
    editors as a program browser. Rows are given with setEntries; a double click or Return
    on a row calls onEntryChosen (row, true) and hides the browser; a single click calls
    onEntryChosen (row, false) only for rows that carry a file path. A press outside the
    panel calls onOutsideClick, or hides the browser when that is not set.
    Message thread only.
*/
class SampleBrowser final : public juce::Component,
                            private juce::ListBoxModel,
                            private juce::Timer
{
public:
    /** One row of the browser. */
    struct Entry
    {
        juce::String name;
        juce::String folder;
        juce::String category;
        juce::String detail;
        int id = -1;
        juce::String filePath;
        bool isFavourite = false;
        double bpm = 0.0;
        double durationSeconds = 0.0;
        std::optional<juce::String> musicalKey;
    };

    SampleBrowser();
    ~SampleBrowser() override;

    /** Replaces every row, rebuilds the filters from the distinct non-empty folder and
        category texts (sorted) and re-applies the search and filters.
    */
    void setEntries (std::vector<Entry> entries);

    /** Makes the browser visible, brings it to the front and slides the panel in. */
    void show();

    /** Slides the panel out; the browser becomes invisible when it is gone. */
    void hide();

    std::function<void (const Entry&, bool load)> onEntryChosen;
    std::function<void()> onOutsideClick;

    /** The rows that pass the search and filters, in order. */
    const std::vector<Entry>& getVisibleEntries() const noexcept { return visible; }

    juce::TextEditor& getSearchField() noexcept { return search; }
    juce::ComboBox& getTypeFilter() noexcept { return typeFilter; }
    juce::ComboBox& getCategoryFilter() noexcept { return folderFilter; }
    juce::ListBox& getRowList() noexcept { return list; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    /** 0 (hidden) to 1 (fully in). */
    float getSlideProgress() const noexcept { return progress; }

    /** Where the panel sits at the current slide progress. */
    juce::Rectangle<int> getPanelBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void timerCallback() override;

    void applyFilters();
    void choose (int row, bool load);
    void dismiss();

    std::vector<Entry> entries, visible;
    juce::TextEditor search;
    juce::ComboBox typeFilter, folderFilter;
    juce::Label typeLabel, folderLabel;
    juce::TextButton closeButton { "Close" };
    juce::ListBox list;
    float progress = 0.0f;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleBrowser)
};
} // namespace kavrodaw::ui
