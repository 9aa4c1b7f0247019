#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** The column beside the browser's list: "All Samples", then the catalogue's packs, each
    expandable into its sub-folders. Choosing a row restricts the list; a right-click
    offers removal (of catalogue rows only) or, on "All Samples", a rescan or clearing.
    Message thread only.
*/
class SampleBrowserPackSidebar final : public juce::Component
{
public:
    struct PackNode
    {
        juce::String name;
        juce::String rootPath;
        juce::StringArray subfolders;
        bool expanded = false;
        int selectedFolder = -1;
    };

    static constexpr int allRowTop = 4, rowHeight = 24, firstPackTop = 34, folderRowHeight = 20;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int getRequiredHeight() const;

    /** -2 for "All Samples", a pack index (folderIndex set for a sub-folder row), or -1. */
    int hitTestRow (int y, int& folderIndex) const;

    void showContextMenu (int packIndex, int folderIndex, juce::Point<int> screenPosition);

    std::vector<PackNode> packs;
    int selectedPack = -1;
    std::function<void (const juce::String& rootPath, const juce::String& folder)> onPackSelected;
    std::function<void()> onAllSelected;
    std::function<void (const juce::String& rootPath, const juce::String& folder, const juce::String& label)> onRemoveRequested;
    std::function<void()> onClearLibraryRequested;
    std::function<void()> onRescanRequested;
    std::function<void()> onAddFolderRequested;

private:
    void showLibraryMenu (juce::Point<int> screenPosition);
    void resizeToContent();
};
} // namespace kavrodaw::ui
