#pragma once

#include "library/analysis/SampleAnalysisWorker.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/catalogue/SampleLibraryScanner.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrodaw::library
{
/** The sample library as the rest of the program sees it: owns the catalogue, the
    folder scanner and the analysis worker, opens the catalogue, runs the start-up
    maintenance on a thread of its own, chains a finished scan to the analysis,
    relays progress and offers the Splice folders as library roots.

    Shut-down is ordered and bounded by cooperation, never by force: a shutdown flag
    that the scan relay checks (so a scan ending during shut-down starts no analysis),
    the analysis cancelled, the scanner asked to stop and waited for, and the start-up
    thread (joinable, with a stop flag) joined before the catalogue closes.
*/
class SampleLibraryManager final
{
public:
    SampleLibraryManager();
    ~SampleLibraryManager();

    std::function<void (const SampleLibraryScanner::Progress&)> onScanProgress;
    std::function<void (const library::AnalysisProgress&)> onAnalysisProgress;

    void initialise();
    void performSpliceAutoDetect();
    void startScan();
    bool hasPendingSpliceDetection() const;
    void acceptSpliceDetection();
    void dismissSpliceDetection();
    void onScanFinished();
    void shutdown();

    SampleLibraryDatabase& getDatabase() noexcept { return database; }
    SampleLibraryScanner& getScanner() noexcept { return scanner; }
    library::SampleAnalysisWorker& getAnalysisWorker() noexcept { return analysisWorker; }
    juce::StringArray getPendingSpliceFolders() const;

    /** True while the start-up maintenance thread runs (tests). */
    bool isStartupMaintenanceRunning() const noexcept { return startupRunning.load(); }

private:
    void joinStartupThread();

    SampleLibraryDatabase database;
    SampleLibraryScanner scanner;
    library::SampleAnalysisWorker analysisWorker;
    juce::StringArray pendingSpliceFolders;

    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> startupStop { false };
    std::atomic<bool> startupRunning { false };
    std::thread startupThread;
    bool wired = false;

    JUCE_DECLARE_NON_COPYABLE (SampleLibraryManager)
};
} // namespace kavrodaw::library
