#pragma once

#include "cloud/FreesoundClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::library
{
class SamplePreviewPlayer;
}

namespace kavrodaw::ui
{
/** Searches the Freesound collection through the editor's client and lists the sounds page
    by page: a click fetches and (with "Auto") plays a preview, a double-click hands the
    preview file to the host, a drag takes a previewed sound out as a sample file.

    Every request carries the search generation (and a preview the sound's id), so a page
    of an older search or a preview for a row that now holds another sound is dropped.
    Message thread only.
*/
class FreesoundPanel final : public juce::Component,
                             public juce::ListBoxModel
{
public:
    FreesoundPanel();
    ~FreesoundPanel() override;

    std::function<void (const juce::File&, const juce::String&)> onSampleDownloaded;
    library::SamplePreviewPlayer* previewPlayer = nullptr;

    void setClient (cloud::FreesoundClient* newClient) { client = newClient; }
    void performSearch();
    void loadNextPage();
    void previewSound (int row);
    void downloadAndLoad (int row);
    juce::String formatLicense (const juce::String& licence) const;
    /** The page "More..." asks for: the number after "page=" when 3 or more, else 2. */
    static int nextPageNumber (const juce::String& nextUrl);
    /** The detail line of a row: duration, then up to three tags. */
    static juce::String detailLine (const cloud::FreesoundClient::SoundResult& sound);

    const std::vector<cloud::FreesoundClient::SoundResult>& getResults() const noexcept { return results; }
    const std::vector<juce::String>& getLocalPaths() const noexcept { return localPaths; }
    int getPreviewingRow() const noexcept { return previewingRow; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor searchBox;
    juce::TextButton searchButton { "Search" }, moreButton { "More..." };
    juce::Label statusLabel;
    juce::ListBox resultList;
    juce::ToggleButton autoToggle { "Auto" };

private:
    cloud::FreesoundClient* client = nullptr;
    std::vector<cloud::FreesoundClient::SoundResult> results;
    std::vector<juce::String> localPaths;
    juce::String nextPageUrl;
    int resultCount = 0;
    bool autoPreview = true;
    int previewingRow = -1;
    int lastClickedRow = -1;
    int searchGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreesoundPanel)
};
} // namespace kavrodaw::ui
