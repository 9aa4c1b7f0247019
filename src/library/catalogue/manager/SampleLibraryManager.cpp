#include "library/catalogue/manager/SampleLibraryManager.h"

#include "app/AppSettings.h"
#include "app/Logger.h"

namespace kavrodaw::library
{
SampleLibraryManager::SampleLibraryManager() = default;

SampleLibraryManager::~SampleLibraryManager()
{
    shutdown();
}

void SampleLibraryManager::initialise()
{
    const auto file = AppSettings::getSampleLibraryDatabaseFile();
    if (! database.open (file))
    {
        Logger::error ("SampleLibraryManager: failed to open database at " + file.getFullPathName());
        return;
    }

    joinStartupThread();
    startupStop.store (false);
    startupRunning.store (true);
    startupThread = std::thread ([this]
                                 {
                                     if (! startupStop.load())
                                         database.runDeferredFTSBackfill();
                                     if (! startupStop.load())
                                         database.backfillFromFilenames ([this] { return startupStop.load(); });
                                     startupRunning.store (false);
                                 });

    scanner.setDatabase (&database);
    scanner.onProgress = [this] (const SampleLibraryScanner::Progress& progress)
    {
        if (onScanProgress)
            onScanProgress (progress);
        if (progress.finished && ! shuttingDown.load())
            onScanFinished();
    };
    analysisWorker.setDatabase (&database);
    analysisWorker.onProgress = [this] (const library::AnalysisProgress& progress)
    {
        if (onAnalysisProgress)
            onAnalysisProgress (progress);
    };
    wired = true;

    performSpliceAutoDetect();
    Logger::info ("SampleLibraryManager: initialised");
}

void SampleLibraryManager::performSpliceAutoDetect()
{
    if (AppSettings::hasDismissedSpliceAutoDetect())
        return;
    const auto detected = SampleLibraryScanner::detectSpliceFolders();
    if (detected.isEmpty())
        return;
    const auto roots = AppSettings::getSampleLibraryRoots();
    juce::StringArray fresh;
    for (const auto& folder : detected)
        if (! roots.contains (folder, false))
            fresh.add (folder);
    if (fresh.isEmpty())
        return;
    pendingSpliceFolders = fresh;
    Logger::info ("SampleLibraryManager: detected " + juce::String (fresh.size()) + " Splice folder(s) not yet in library roots");
}

juce::StringArray SampleLibraryManager::getPendingSpliceFolders() const
{
    return pendingSpliceFolders;
}

void SampleLibraryManager::startScan()
{
    const auto roots = AppSettings::getSampleLibraryRoots();
    if (roots.isEmpty())
    {
        Logger::warning ("SampleLibraryManager: no library roots configured, nothing to scan");
        return;
    }
    if (shuttingDown.load() || scanner.isScanning())
        return;
    scanner.setRootFolders (roots);
    scanner.startScan();
}

bool SampleLibraryManager::hasPendingSpliceDetection() const
{
    return ! pendingSpliceFolders.isEmpty();
}

void SampleLibraryManager::acceptSpliceDetection()
{
    for (const auto& folder : pendingSpliceFolders)
    {
        if (! AppSettings::getSampleLibraryRoots().contains (folder, false))
            AppSettings::addSampleLibraryRoot (folder);
        Logger::info ("SampleLibraryManager: added Splice folder to library: " + folder);
    }
    pendingSpliceFolders.clear();
    AppSettings::setDismissedSpliceAutoDetect (true);
    startScan();
}

void SampleLibraryManager::dismissSpliceDetection()
{
    pendingSpliceFolders.clear();
    AppSettings::setDismissedSpliceAutoDetect (true);
    Logger::info ("SampleLibraryManager: Splice detection dismissed by user");
}

void SampleLibraryManager::onScanFinished()
{
    Logger::info ("SampleLibraryManager: scan finished, starting audio analysis");
    analysisWorker.startAnalysis();
}

void SampleLibraryManager::joinStartupThread()
{
    if (startupThread.joinable())
    {
        startupStop.store (true);
        startupThread.join();
    }
}

void SampleLibraryManager::shutdown()
{
    shuttingDown.store (true);
    analysisWorker.cancelAnalysis();
    if (scanner.isScanning())
    {
        scanner.signalThreadShouldExit();
        if (! scanner.waitForThreadToExit (5000))
        {
            Logger::warning ("SampleLibraryManager: scanner still busy after 5000 ms; waiting for it to stop");
            scanner.waitForThreadToExit (-1);
        }
    }
    // A run that the scanner's final report started before the flag was seen goes too.
    analysisWorker.cancelAnalysis();
    joinStartupThread();
    database.close();
}
} // namespace kavrodaw::library
