#include "library/catalogue/manager/SampleLibraryWiring.h"

#include "app/AppSettings.h"
#include "app/Logger.h"

#include <juce_events/juce_events.h>

namespace kavrodaw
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
    : attach (std::move (attachPreview)), manager (std::make_unique<model::SampleLibraryManager>())
{
    manager->initialise();

    background.addJob ([this] { thumbnails.loadFromDisk(); });
    index.setClapModelDirectory (clapModels.getInstalledDirectory());

    if (deviceRate > 0.0)
        preview.prepareToPlay (deviceRate, 512);
    if (attach)
        attach (&preview);

    manager->onScanProgress = [this, flag = alive] (const model::SampleLibraryScanner::Progress& progress)
    {
        if (progress.finished && flag->load())
            onMessageThread ([this] { rebuildIndexAsync(); });
    };
    manager->onAnalysisProgress = [this, flag = alive] (const analysis::AnalysisProgress& progress)
    {
        if (progress.isComplete && flag->load())
            onMessageThread ([this]
                             {
                                 rebuildIndexAsync();
                                 saveThumbnailsAsync();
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
    background.removeAllJobs (false, -1); // index builds and loads run to their end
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

void SampleLibraryWiring::saveThumbnailsAsync()
{
    if (stopped)
        return;
    background.addJob ([this] { thumbnails.saveToDisk(); });
}
} // namespace kavrodaw
