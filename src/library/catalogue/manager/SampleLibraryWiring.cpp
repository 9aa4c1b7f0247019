#include "library/catalogue/manager/SampleLibraryWiring.h"

#include "app/AppSettings.h"
#include "app/Logger.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::library
{
template <typename Fn>
void SampleLibraryWiring::onMessageThread (Fn&& fn)
{
    juce::MessageManager::callAsync ([flag = alive, f = std::forward<Fn> (fn)]
                                     {
                                         if (flag->load())
                                             f();
                                     });
}

SampleLibraryWiring::SampleLibraryWiring (PreviewAttach attachPreview, double deviceRate)
    : attach (std::move (attachPreview)), manager (std::make_unique<library::SampleLibraryManager>())
{
    manager->initialise();

    background.addJob ([this] { thumbnails.loadFromDisk(); });
    index.setClapModelDirectory (clapModels.getInstalledDirectory());

    if (deviceRate > 0.0)
        preview.prepareToPlay (deviceRate, 512);
    if (attach)
        attach (&preview);

    manager->onScanProgress = [this, flag = alive] (const library::SampleLibraryScanner::Progress& progress)
    {
        if (! flag->load())
            return;
        onMessageThread ([this, finished = progress.finished, outcome = progress.outcome, unreadable = progress.filesUnreadable]
                         {
                             if (finished)
                                 rebuildIndexAsync();
                             if (onScanReport)
                                 onScanReport (finished);
                             if (finished && onScanOutcome)
                                 onScanOutcome (outcome, unreadable);
                         });
    };
    manager->onAnalysisProgress = [this, flag = alive] (const library::AnalysisProgress& progress)
    {
        if (! flag->load())
            return;
        onMessageThread ([this, done = progress.completed, total = progress.total, finished = progress.isComplete]
                         {
                             if (finished)
                             {
                                 saveThumbnailsAsync();
                                 rebuildIndexAsync();
                             }
                             if (onAnalysisReport)
                                 onAnalysisReport (done, total, finished);
                         });
    };

    if (AppSettings::getSampleLibraryRoots().isEmpty())
    {
        if (manager->hasPendingSpliceDetection())
            manager->acceptSpliceDetection();
        else
            rebuildIndexAsync(); // nothing to scan: the index still shows what the catalogue holds
    }
    else
        manager->startScan();
}

SampleLibraryWiring::~SampleLibraryWiring()
{
    shutdown();
    background.removeAllJobs(); // index builds and loads run to their end
    if (attach)
        attach (nullptr);
    preview.clear();
}

void SampleLibraryWiring::shutdown()
{
    if (stopped)
        return;
    stopped = true;
    alive->store (false);
    // Rebuilds, thumbnail work and map builds read the catalogue: they end before it closes.
    background.removeAllJobs();
    manager->shutdown();
}

void SampleLibraryWiring::rebuildIndexAsync()
{
    if (stopped)
        return;
    background.addJob ([this]
                       {
                           auto& db = manager->getDatabase();
                           index.buildFromDatabase (db);
                           index.buildClapFromDatabase (db);
                           ++indexBuilds;
                           onMessageThread ([this]
                                            {
                                                if (onLibraryChanged)
                                                    onLibraryChanged();
                                            });
                       });
}

void SampleLibraryWiring::runInBackground (std::function<void()> job)
{
    if (stopped || ! job)
        return;
    background.addJob (std::move (job));
}

void SampleLibraryWiring::saveThumbnailsAsync()
{
    if (stopped)
        return;
    background.addJob ([this] { thumbnails.saveToDisk(); });
}
} // namespace kavrodaw::library
