#pragma once

#include "stock_plugins/ProgramChooser.h"
#include "ui/IconButton.h"
#include "ui/library/SampleBrowserPackSidebar.h"

#include <array>
#include <optional>
#include <random>
#include <vector>

namespace kavrodaw::library
{
class SamplePreviewPlayer;
}

namespace kavrodaw::library
{
class SampleLibraryDatabase;
class SampleLibraryManager;
struct SampleRecord;
struct LibraryQuery;
} // namespace kavrodaw::library

namespace kavrodaw::ui
{

/** Reads a language model's reply to the browser's AI search: the first "{" to the last
    "}" parsed as one JSON object (through the guarded JSON reader); any other reply
    becomes a plain text search of its first 100 characters. Limit 2000, offset 0.
*/
library::LibraryQuery parseAISearchResponse (const juce::String& reply);
} // namespace kavrodaw::ui

namespace kavrodaw::library
{
class EmbeddingIndex;
}

namespace kavrodaw::cloud
{
class LLMClient;
}

namespace kavrodaw::library
{
class WaveformThumbnailCache;
} // namespace kavrodaw::library

namespace kavrodaw::ui
{
class SampleDetailPane;
class SimilarityMapView;
class FreesoundPanel;

/** "Space Grotesk" at a size, plain or bold. The row fonts are made once and reused. */
juce::Font browserFont (float size, bool bold);

/** A length for the LEN column: "" for 0 or less, "2.5s" below a minute, else "1:05.3". */
juce::String formatDuration (double ms);

/** The note name and octave of a MIDI note (60 gives "C4"). */
juce::String noteNameForColumn (int note);

/** The list of the sample browser: remembers the row under a press so that a drag of
    8 pixels or more from it starts the browser's own drag.
*/
class DragInitiatorListBox final : public juce::ListBox
{
public:
    explicit DragInitiatorListBox (class SampleBrowser& owner);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    /** The rows are the list's children: the pointer over them is the browser's hover. */
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    int pendingDragRow = -1;
    /** The browser started its drag in this press: the list starts none of its own. */
    bool gestureDragStarted = false;

private:
    SampleBrowser& browser;
};

/** The sample browser: a list of sample rows with text and AI search, category, type,
    favourite, pack, tempo, key, loudness, loop and one-shot filters, sortable columns,
    preview transport, favourites, drags into the arrangement, and the Map and Online
    tabs that show its companion views.

    It is docked in the main editor (`docked`), shown in its own window (`detached`) or
    laid over a stock plug-in editor as a chooser of its programs (neither). Collaborators
    are plain pointers that may be null; a missing one switches its feature off.
    Message thread only.
*/
class SampleBrowser final : public stock::ui::ProgramChooser,
                            public juce::ListBoxModel,
                            public juce::Timer,
                            public juce::FileDragAndDropTarget
{
public:
    using Entry = stock::ui::SampleBrowserEntry;

    enum class BrowserTab { Library = 0, Map = 1, Online = 2 };

    /** The sort keys; the values are the column ids of the header strip. */
    enum SortColumn
    {
        sortNone = 0, sortName = 1, sortCategory = 2, sortType = 3, sortTags = 4, sortLength = 5, sortBpm = 6,
        sortKey = 7, sortNote = 8, sortCrest = 9, sortRms = 10, sortLufs = 11
    };

    SampleBrowser();
    ~SampleBrowser() override;

    /** The one conversion of a catalogue record into a row. */
    static Entry recordToEntry (const library::SampleRecord& record);

    /** Makes every stock editor's program chooser a sample browser. */
    static void registerAsProgramChooser();

    //==============================================================================
    // Rows, visibility, companion views
    void setEntries (std::vector<Entry> rows) override;
    void show() override;
    void showImmediate();
    void hide() override;

    void setDetailPane (SampleDetailPane* pane);
    void setSimilarityMapView (SimilarityMapView* view);
    void setFreesoundPanel (FreesoundPanel* panel);
    void switchTab (BrowserTab tab);

    void toggleFavorite (int row);
    void firePreview (int row, bool commit);
    void navigateRow (int delta);
    void doShuffle();
    /** Where the first row (and its sample) and the pop-out button are on the screen, for the
        log: whoever drives the program from outside reads them there instead of guessing. */
    juce::String describePlacesOnScreen() const;

    //==============================================================================
    // Filtering and sorting
    void applyFilters();
    void applyDatabaseFilters();
    void rebuildFilters();
    void buildKeyFilterOptions();

    //==============================================================================
    // Database
    void setDatabase (library::SampleLibraryDatabase* db);
    void loadFromDatabase (library::SampleLibraryDatabase& db);
    void refreshFromDatabase();
    void appendEntries (std::vector<Entry> rows, bool hasMore);
    void loadNextPage();
    void checkScrollForPagination();
    void setLoadingState (bool loading);
    void setScanningActive (bool active);
    void setAnalysisProgress (int done, int total);

    //==============================================================================
    // Preview transport
    void updateTransportState();
    void pollTransportState (bool& changed);

    //==============================================================================
    // AI search
    void performAISearch();
    void showAISearchResults (const std::vector<library::SampleRecord>& records);
    /** The fixed instruction sent with every AI search. */
    static const juce::String& aiSearchSystemPrompt();

    //==============================================================================
    // Packs
    void refreshPacks();
    void removePackOrFolder (const juce::String& rootPath, const juce::String& folder, const juce::String& label);
    void layoutPackSidebar (int x, int y, int width, int height);

    //==============================================================================
    // Callbacks (onSampleSelected and onCloseRequested are the chooser's)
    std::function<void()> onPopOutRequested;
    std::function<void (const Entry&, juce::Point<int> screenPosition)> onContextMenuRequested;
    std::function<void (const Entry&)> onSelectionChanged;
    std::function<void (const juce::StringArray& paths)> onFilesDropped;
    std::function<void()> onRescanLibrary;
    /** "Add Folder..." (in the empty browser and the library menu of the pack column). */
    std::function<void()> onAddFolderRequested;

    /** True while the catalogue holds no sample: the list shows the hint and "Add Folder...". */
    bool isShowingEmptyLibraryHint() const noexcept { return emptyHint.isVisible(); }
    juce::TextButton& getAddFolderButton() noexcept { return addFolderButton; }
    const juce::Label& getEmptyHint() const noexcept { return emptyHint; }

    //==============================================================================
    // Rows and filter state
    std::vector<Entry> entries;
    std::vector<int> filteredIndices;
    juce::String searchText, categoryFilter, typeFilter, keyFilter;
    bool favoritesOnly = false;
    double bpmMin = 40.0, bpmMax = 220.0;
    double durationMinMs = 0.0, durationMaxMs = 60000.0;
    double lufsMin = -60.0, lufsMax = 0.0;
    bool loopsOnly = false, oneShotsOnly = false;
    juce::StringArray categories, types;
    int sortColumn = sortNone;
    bool sortAscending = true;

    // Collaborators (not owned)
    library::WaveformThumbnailCache* thumbnailCache = nullptr;
    library::SamplePreviewPlayer* previewPlayer = nullptr;
    library::SampleLibraryManager* libraryManager = nullptr;
    cloud::LLMClient* llmClient = nullptr;
    library::EmbeddingIndex* embeddingIndex = nullptr;

    library::SampleLibraryDatabase* getDatabase() const noexcept { return database; }
    SampleDetailPane* getDetailPane() const noexcept { return detailPane; }

    BrowserTab currentTab = BrowserTab::Library;
    bool detailPaneVisible = false;
    bool scanningActive = false, aiSearchEnabled = false, aiSearchInProgress = false;
    bool filtersExpanded = false;
    bool autoPlay = true;
    bool isLoading = false;
    bool hasMorePages = false;
    int pagesLoaded = 0;
    int listMode = 0;
    juce::String statusText;
    float searchSpinnerAngle = 0.0f;
    bool fileDragOver = false;
    bool hiddenForDrag = false;
    juce::String lastPreviewPath;
    juce::uint32 lastPreviewTimeMs = 0;
    bool detached = false, docked = false;
    float fadeProgress = 0.0f;
    bool fadingIn = false, fadingOut = false;
    int hoveredRow = -1;
    std::vector<float> rowHoverAmounts;
    bool pitchLocked = false;

    // Packs
    SampleBrowserPackSidebar packSidebar;
    juce::Viewport packSidebarViewport;
    IconButton packsButton;
    bool packSidebarVisible = false;
    juce::String packFilterRoot, packFilterFolder;

    //==============================================================================
    // Controls
    juce::TextEditor searchField;
    IconButton shuffleButton, popOutButton, closeButton, loadButton, favoritesButton;
    DragInitiatorListBox list;
    juce::ComboBox categoryCombo, typeCombo;
    juce::Label categoryLabel, typeLabel;
    juce::TextButton libraryTabButton { "Library" }, mapTabButton { "Map" }, onlineTabButton { "Online" };
    juce::TextButton backButton { "< Back to Library" };
    juce::TextButton aiToggleButton { "AI" };
    juce::Slider bpmSlider, lufsSlider;
    juce::ComboBox keyCombo;
    juce::Label bpmLabel, keyLabel, scanningLabel, lufsLabel;
    juce::ToggleButton loopToggle { "Loop" }, oneShotToggle { "One-shot" };
    juce::TextButton filtersButton { "Filters [+]" };
    juce::TextButton playButton { "Play" }, stopButton { "Stop" }, previousButton { "|<" }, nextButton { ">|" };
    juce::Slider gainSlider, pitchSlider;
    juce::ToggleButton autoPlayToggle { "Auto" }, lockToggle { "Lock" };
    juce::TextButton addFolderButton { "Add Folder..." };
    juce::Label emptyHint;

    //==============================================================================
    // Layout results
    juce::Rectangle<int> panelBounds, headerBounds;
    std::array<juce::Rectangle<int>, 11> columnHeaderBounds;
    int nameColumnWidth = 0;
    bool showWaveColumn = true, showTagsColumn = true, showNoteColumn = true, showCrestColumn = true,
         showRmsColumn = true, showLufsColumn = true;
    bool titleVisible = true;

    /** The entry shown in a visible row; null for an invalid row. */
    const Entry* entryForRow (int row) const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;
    juce::Component* refreshComponentForRow (int, bool, juce::Component*) override { return nullptr; }

    void timerCallback() override;

    /** The drag description of a row: "sampleFile" and "sampleName". */
    static juce::var makeDragDescription (const juce::String& filePath, const juce::String& name);
    /** The 140 x 24 drag image with the accent strip and the name. */
    static juce::Image makeDragImage (const juce::String& name);
    /** Starts an outside drag of one file, only when it is an existing regular file. */
    static bool startExternalFileDrag (const juce::String& filePath);

private:
    friend class DragInitiatorListBox;

    void setupSearchField();
    void setupAIToggle();
    void setupActionButtons();
    void setupFilterCombos();
    void setupBpmAndKeyFilters();
    void setupLufsFilters();
    void setupTabs();
    void setupBackButton();
    void setupTransportControls();
    void setupPackSidebar();
    void styleTabButtons();
    void confirmClearLibrary();

    bool updateAnimations();
    void startTimerIfIdle (int hz);
    void handleHeaderClick (juce::Point<int> position);
    void paintColumnHeaders (juce::Graphics&);
    void paintSearchArea (juce::Graphics&);
    void paintDropOverlay (juce::Graphics&);
    void layoutTransport();
    /** The height kept at the bottom of the panel for the preview's transport row. */
    int transportRowHeight() const;
    void handleAIReply (bool success, const juce::String& replyText, const juce::String& request);
    library::LibraryQuery buildDatabaseQuery (int limit, int offset) const;

    library::SampleLibraryDatabase* database = nullptr;
    SampleDetailPane* detailPane = nullptr;
    SimilarityMapView* similarityMapView = nullptr;
    FreesoundPanel* freesoundPanel = nullptr;
    std::mt19937 shuffleRandom;
    juce::Path titlePath;
    juce::Rectangle<int> titleBox;
    bool layoutDone = false;
    int timerHz = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleBrowser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleBrowser)
};
} // namespace kavrodaw::ui
