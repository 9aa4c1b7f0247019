#pragma once

#include "cloud/FreesoundClient.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/SampleBrowser.h"
#include "ui/library/SampleBrowserWindow.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kavrodaw::library
{
class SampleLibraryDatabase;
class ClapModelManager;
} // namespace kavrodaw::library

namespace kavrodaw::ui
{
class SampleLibraryFeature;

/** The row menu of the sample browser and the actions behind it (SampleLibraryActions.cpp). */
namespace librarymenu
{
    /** A pad of a stock pad sampler that a menu item loads into; the track by id, so a
        reorder or a deletion while the menu is open never loads another track's sampler. */
    struct SamplerTarget
    {
        juce::Uuid trackId;
        int pad = 0;
    };

    /** Items 1-10 and, with pad samplers in the project, "Load to Sampler" whose items are 100 + index into targets. */
    juce::PopupMenu buildSampleRowMenu (SampleLibraryFeature&, std::vector<SamplerTarget>& targets);
    void handleSampleRowChoice (SampleLibraryFeature&, int itemId, const stock::ui::SampleBrowserEntry&, const std::vector<SamplerTarget>& targets);
    /** The edit boxes' "OK" (items 5 to 8): true when the catalogue stored the change. */
    bool applySampleEdit (SampleLibraryFeature&, int itemId, const stock::ui::SampleBrowserEntry&, const juce::String& text);
    void showSampleEditBox (SampleLibraryFeature&, int itemId, const stock::ui::SampleBrowserEntry&);
    /** Opens the file's folder with xdg-open, the path passed as one argument (no shell). */
    bool revealInFileManager (const juce::File&);
    bool isImportableExtension (const juce::File&);
} // namespace librarymenu

/** The question of the two tagging-model boxes (size and folder, or the files to place by hand). */
juce::String buildPromptBody (const library::ClapModelManager& models);
/** "CLAP model: <file> (<0-100>%)". */
juce::String clapProgressText (const juce::String& fileName, double fraction);

/** Reads the first page of the catalogue for the docked browser on a thread of its own
    ("SampleBrowserLoad") and posts the rows, tagged with its generation, to the message
    thread, where `deliver` drops them unless the generation is still the current one.
    Destroying it asks it to stop and waits for its end.
*/
class SampleBrowserLoadThread final : public juce::Thread
{
public:
    using Entry = stock::ui::SampleBrowserEntry;
    using Deliver = std::function<void (int generation, std::vector<Entry> rows, bool hasMore)>;

    SampleBrowserLoadThread (library::SampleLibraryDatabase& database, int generation, Deliver deliver);
    ~SampleBrowserLoadThread() override;

    void run() override;

    /** The rows of one page of records: pack label from the source or the folder, type
        from the first tag, "128 BPM, Am" detail lines. */
    static std::vector<Entry> entriesFor (const std::vector<library::SampleRecord>& records);

    static constexpr int pageSize = 200;

private:
    library::SampleLibraryDatabase& database;
    const int generation;
    Deliver deliver;
};

/** The main editor's sample library views and the state of the docked browser. They live
    from the wiring to the editor's teardown; the browser is a child of the editor (or the
    content of its window while detached), the pane, map and online panel children of it.
*/
struct SampleLibraryUi
{
    std::unique_ptr<cloud::FreesoundClient> freesoundClient;
    std::unique_ptr<ui::SampleDetailPane> detailPane;
    std::unique_ptr<ui::SimilarityMapView> mapView;
    std::unique_ptr<ui::FreesoundPanel> freesoundPanel;
    std::unique_ptr<ui::SampleBrowser> browser;
    std::unique_ptr<ui::SampleBrowserWindow> window;
    std::unique_ptr<SampleBrowserLoadThread> loader;
    juce::ComponentAnimator animator;

    bool visible = false;  // the docked panel is open or opening
    bool closing = false;  // the docked panel slides out
    int loadGeneration = 0;
    int mapGeneration = 0;
    int rowDeliveries = 0; // rows that reached the browser (tests)
    int rowsGeneration = 0;   // the opening whose rows have arrived
    int placesGeneration = 0; // the opening whose places on the screen were logged
    int mapDeliveries = 0;

    // The re-analysis a "Rescan Library" asked for while a download ran: it follows that download.
    bool reanalysisAfterDownload = false;

    ~SampleLibraryUi();
};
} // namespace kavrodaw::ui
