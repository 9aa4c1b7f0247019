#pragma once

#include "app/SerialWorker.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/manager/SampleLibraryManager.h"
#include "library/clap/ClapModelManager.h"
#include "library/preview/SamplePreviewPlayer.h"
#include "library/preview/WaveformThumbnailCache.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::library
{
/** The main editor's sample library: creates and owns, for the editor's life, the
    library manager, the embedding index, the preview player, the waveform thumbnail
    cache and the CLAP model manager, and runs their start-up and shut-down in order.

    Start-up: the manager opens the catalogue; the thumbnail cache loads on a background
    thread; the index learns where the CLAP model is; the preview player is handed to
    the audio engine; with no library roots the Splice folders found are accepted,
    otherwise the roots are scanned. A finished scan and a completed analysis run
    rebuild the index on a background thread (then onLibraryChanged runs on the message
    thread); a completed analysis run also saves the thumbnails.

    Shut-down (destructor, or shutdown first): the shutdown flag drops every late
    result, background work is waited for, the manager stops analysis, scanner and
    catalogue, and the preview player is taken back from the engine before it goes.
    Message thread only; the engine must no longer call the player when this is destroyed.
*/
class SampleLibraryWiring final
{
public:
    using PreviewAttach = std::function<void (SamplePreviewPlayer*)>;

    /** attachPreview hands the player to the engine (and null back); deviceRate > 0 prepares it at once. */
    SampleLibraryWiring (PreviewAttach attachPreview, double deviceRate);
    ~SampleLibraryWiring();

    /** Raises the shutdown flag and stops the manager; idempotent. */
    void shutdown();

    /** Called on the message thread after each index rebuild (the browser refreshes from it). */
    std::function<void()> onLibraryChanged;
    /** Every scan report, on the message thread: whether the scan has finished. */
    std::function<void (bool finished)> onScanReport;
    /** The end of every scan, on the message thread after its last onScanReport: what the scan
        did in words for the user, and how many files it left out as unreadable. */
    std::function<void (const juce::String& outcome, int unreadable)> onScanOutcome;
    /** Every analysis report, on the message thread. */
    std::function<void (int completed, int total, bool finished)> onAnalysisReport;

    /** Runs a job on the library's one background worker, after the jobs queued before it
        (index rebuilds, thumbnail loads and saves, map builds); nothing after shutdown.
        The worker is drained before the catalogue closes.
    */
    void runInBackground (std::function<void()> job);
    /** Rebuilds the index from the catalogue on the background worker. */
    void rebuildIndexAsync();

    library::SampleLibraryManager& getManager() noexcept { return *manager; }
    library::EmbeddingIndex& getEmbeddingIndex() noexcept { return index; }
    SamplePreviewPlayer& getPreviewPlayer() noexcept { return preview; }
    library::WaveformThumbnailCache& getThumbnailCache() noexcept { return thumbnails; }
    library::ClapModelManager& getClapModelManager() noexcept { return clapModels; }

    /** Index rebuilds finished since start (tests). */
    int getIndexBuildCount() const noexcept { return indexBuilds.load(); }

private:
    void saveThumbnailsAsync();
    template <typename Fn>
    void onMessageThread (Fn&& fn);

    PreviewAttach attach;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    library::EmbeddingIndex index;
    SamplePreviewPlayer preview;
    library::WaveformThumbnailCache thumbnails;
    library::ClapModelManager clapModels;
    std::unique_ptr<library::SampleLibraryManager> manager;
    std::atomic<int> indexBuilds { 0 };
    SerialWorker background { "Sample library" }; // sleeps while it has nothing to do
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (SampleLibraryWiring)
};
} // namespace kavrodaw::library
