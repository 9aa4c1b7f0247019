#pragma once

#include "app/OnDemandThreadPool.h"
#include "cloud/HttpStream.h"
#include "youtube/ImportManager.h"
#include "ui/Theme.h"
#include "youtube/YouTubeSearchClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
class YoutubeLegalOverlay;

/** The "YouTube" tab of the editor's left column: type a query or paste a link,
    see the videos found with their thumbnails, pick one and import its audio as a
    WAV through the import manager. Running imports show as progress rows; finished
    ones join a history whose rows are dragged onto the arrangement or double-clicked
    to land at the playhead. A one-time notice covers the panel until it is accepted,
    and no import starts before that.

    The Data API key lives in the SecretStore ("youtubeApiKey"), never in the settings
    file; it is asked for only when a search would take the Data API road. The recent
    queries and the import history ("youtubeDownloadHistoryV2", with each entry's video
    id) are kept in the settings file.

    Message thread only. Search replies, thumbnail downloads and import completions
    that arrive after the panel is gone do nothing.
*/
class YouTubeImportPanel final : public juce::Component,
                                 private juce::ChangeListener
{
public:
    /** One history entry: the video id (empty for entries written before ids were kept), title and WAV. */
    struct CompletedImport
    {
        juce::String videoId;
        juce::String title;
        juce::File file;
    };

    /** One running import as painted. */
    struct JobDisplay
    {
        juce::String videoId;
        juce::String title;
        double progress = 0.0;
        juce::String status;
    };

    class CompletedImportRow;

    /** Places a finished import at the playhead: (video id, title, WAV). Set by the editor; answers
        why not when nothing was placed, which the status line then says. */
    std::function<juce::Result (const juce::String& videoId, const juce::String& title, const juce::File& wav)> onImportToTimeline;

    YouTubeImportPanel (youtube::DependencyManager& dependencies, youtube::ImportManager& imports);
    ~YouTubeImportPanel() override;

    /** Hands a key to the search client for this session; stores nothing. */
    void setApiKey (const juce::String& key);

    /** What a search reply does to the panel: a failure is a status line, a success
        replaces the results and loads their thumbnails. The search's callback calls it. */
    void showSearchResults (youtube::SearchResults reply) { onSearchResults (std::move (reply)); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // What the panel shows, for the editor's tests and the tutorials.
    juce::String getStatusText() const { return statusLabel.getText(); }
    const juce::Label& getStatusLabel() const noexcept { return statusLabel; }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    const std::vector<youtube::VideoResult>& getResults() const noexcept { return results; }
    const std::vector<juce::Image>& getThumbnails() const noexcept { return thumbnails; }
    const std::vector<CompletedImport>& getCompletedImports() const noexcept { return completedImports; }
    const std::vector<JobDisplay>& getJobDisplays() const noexcept { return jobDisplays; }
    juce::Rectangle<int> getDownloadsArea() const noexcept { return downloadsArea; }
    const juce::StringArray& getSearchHistory() const noexcept { return searchHistory; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    bool isLegalNoticeShown() const noexcept { return legalOverlay != nullptr; }
    bool isApiKeyPromptVisible() const noexcept { return apiKeyPromptVisible; }
    bool areToolsReady() const noexcept { return depsReady; }
    YoutubeLegalOverlay* getLegalOverlay() const noexcept { return legalOverlay.get(); }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::TextEditor& getApiKeyEditor() noexcept { return apiKeyEditor; }
    juce::Button& getSearchButton() noexcept { return searchButton; }
    juce::Button& getSaveKeyButton() noexcept { return saveKeyButton; }
    juce::Button& getImportButton() noexcept { return importButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::ListBox& getResultList() noexcept { return resultList; }
    CompletedImportRow* getCompletedRow (int index) const;
    int getNumCompletedRows() const noexcept { return completedRows.size(); }

    /** The view text of a count: "1M views", "15K views", "999 views". */
    static juce::String formatViews (juce::int64 views);

    /** The folder "thumbs" inside "yt_cache" in the application-data folder. */
    static juce::File thumbnailCacheDir();

    /** Most characters of a query sent to a search; longer text is refused with a status line. */
    static constexpr int maxQueryLength = 500;

private:
    class ResultListModel;
    friend class ResultListModel;
    friend class CompletedImportRow;

    /** The import manager announces every job's progress and end: the rows follow it. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void performSearch();
    void saveApiKey();
    void onSearchResults (youtube::SearchResults reply);
    void onResultSelected (int index);
    void startImport();
    void startDirectUrlImport (const juce::String& videoId);
    void onImportComplete (const juce::String& videoId, const juce::File& wav, const juce::String& error, const juce::String& title);
    void setStatus (const juce::String& text);
    void setStatus (const juce::String& text, juce::Colour colour);
    /** The status in a colour of the theme, which it keeps following. */
    void setStatus (const juce::String& text, juce::Colour Theme::* colour);
    youtube::ImportManager::CompletionCallback completionForThisPanel();
    void refreshJobs();
    void acceptLegalNotice();

    void paintApiKeyPrompt (juce::Graphics& g);
    void paintEmptyState (juce::Graphics& g);
    void paintJobRows (juce::Graphics& g);
    void paintHeading (juce::Graphics& g, const juce::String& text, int boxTop, int lineY);
    void paintResultRow (juce::Graphics& g, int row, int width, int height, bool selected) const;

    void addToSearchHistory (const juce::String& query);
    void loadDownloadHistory();
    void saveDownloadHistory();
    bool addHistoryEntry (const CompletedImport& entry);
    void rebuildCompletedRows();
    void loadThumbnails();
    void placeThumbnail (const juce::String& videoId, const juce::Image& image);

    static juce::Image loadCachedThumbnail (const juce::String& videoId);
    static juce::Image fitThumbnail (const juce::Image& image);
    static void saveThumbnailToCache (const juce::String& videoId, const juce::Image& image);

    youtube::DependencyManager& dependencies;
    youtube::ImportManager& imports;
    youtube::YouTubeSearchClient client;

    juce::TextEditor searchBox;
    juce::TextButton searchButton { "Go" };
    std::unique_ptr<ResultListModel> listModel;
    juce::ListBox resultList;
    std::vector<youtube::VideoResult> results;
    std::vector<juce::Image> thumbnails;
    int selectedIndex = -1;

    juce::Label titleLabel, channelLabel, durationLabel, viewsLabel;
    juce::TextButton importButton { "Import Audio" };
    juce::TextButton openInBrowserButton { "Open in Browser" };

    std::vector<JobDisplay> jobDisplays;
    juce::Rectangle<int> downloadsArea;
    juce::TextButton cancelButton { "Cancel" };
    juce::Label statusLabel;
    bool depsReady = false;
    /** Why the tools could not be set up (what is missing and how to install it); kept, and
        said again to whoever tries to import, because waiting does not mend it. */
    juce::String setupFailure;
    /** What the history left out at opening because its files were gone; empty when nothing. */
    juce::String historyNote;
    /** The status label's height for its text, wrapped to the given width. */
    int statusHeightFor (int width) const;
    int statusHeightFor (int width, const juce::String& text) const;

    juce::TextEditor apiKeyEditor;
    juce::TextButton saveKeyButton { "Save Key" };
    bool apiKeyPromptVisible = false;

    std::vector<CompletedImport> completedImports;
    juce::OwnedArray<CompletedImportRow> completedRows;
    juce::StringArray searchHistory;
    std::unique_ptr<YoutubeLegalOverlay> legalOverlay;
    juce::Label disclaimerLabel;

    // Shared with every posted step and pool job; cleared first thing at destruction.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // Cuts the thumbnail downloads at destruction, so that the pool stops at once.
    cloud::RequestCanceller thumbnailCanceller;
    // Last, so that it goes first: its jobs end before the members they reach.
    OnDemandThreadPool thumbnailPool { 2 }; // its threads start with the first thumbnail to fetch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YouTubeImportPanel)
};

/** One history row: a grip, the title, "drag" and a Folder button. Dragging it by 6
    pixels or more starts one drag of the WAV onto the arrangement; a double-click
    places it at the playhead.
*/
class YouTubeImportPanel::CompletedImportRow final : public juce::Component
{
public:
    CompletedImportRow (YouTubeImportPanel& panel, const CompletedImport& entry);

    /** The drag description: "youtubeAudio" true, "path" and "clipName". */
    juce::var makeDragDescription() const;
    bool isDragging() const noexcept { return dragging; }
    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getTitle() const noexcept { return title; }
    /** The title, or the file's name when the title is blank: the name of the clip it places. */
    juce::String getDisplayName() const;

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    YouTubeImportPanel& panel;
    juce::String videoId, title;
    juce::File file;
    bool dragging = false;
    juce::TextButton folderButton { "Folder" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompletedImportRow)
};
} // namespace kavrodaw::ui
