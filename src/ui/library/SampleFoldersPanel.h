#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The sample library's folders as an editable list: the roots the scanner walks,
    with "Add Folder...", "Remove" and "Rescan". The owner does the work the buttons
    ask for and calls refresh; the panel reads the list from the settings. A line
    under the list says what the last step did, or why it was refused. Message thread.
*/
class SampleFoldersPanel final : public juce::Component,
                                 private juce::ListBoxModel
{
public:
    SampleFoldersPanel();

    std::function<void()> onAddRequested;
    std::function<void (const juce::String& folder)> onRemoveRequested;
    std::function<void()> onRescanRequested;

    /** Reads the folder list again from the settings. */
    void refresh();
    void setStatus (const juce::String& text, bool isError);

    const juce::StringArray& getFolders() const noexcept { return folders; }
    juce::String getStatus() const { return status.getText(); }
    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    juce::TextButton& getRescanButton() noexcept { return rescanButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    juce::StringArray folders;
    juce::Label heading, status;
    juce::ListBox list { "Sample folders", this };
    juce::TextButton addButton { "Add Folder..." }, removeButton { "Remove" }, rescanButton { "Rescan" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleFoldersPanel)
};
} // namespace kavrodaw::ui
