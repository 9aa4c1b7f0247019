#pragma once

#include "app/JobControl.h"
#include "library/catalogue/SampleRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw::library
{
class SampleLibraryDatabase;
}

namespace kavrodaw::library
{
class SampleTagger;
class ClapZeroShotTagger;

struct AnalysisProgress
{
    int total = 0;
    int completed = 0;
    bool isComplete = false;
};

/** Fills in the audio descriptors of catalogued samples (tempo, key, loudness, RMS and
    crest, the spectral embedding, tags, sample format and, with a CLAP model, the CLAP
    embedding), one job per sample on a pool of two threads, writing each sample as
    soon as it is done.

    A run is one job handle (app/JobControl): its progress, its cancel token and its
    outcome. Starting and cancelling a run happen under one mutex, so a start from the
    scanner's thread and a cancel from the message thread never interleave. Jobs stop
    cooperatively: decoding goes in chunks and every step checks the run's token. A run
    reports its end once, as complete, and a cancelled run reports nothing more.
*/
class SampleAnalysisWorker final
{
public:
    SampleAnalysisWorker();
    ~SampleAnalysisWorker();

    /** Called on a pool thread after each sample; must not start, cancel or query this worker. */
    std::function<void (const AnalysisProgress&)> onProgress;

    void setDatabase (library::SampleLibraryDatabase* db) { database = db; }

    void startAnalysis();
    void forceReanalyse();
    void cancelAnalysis();
    bool isAnalysing() const;
    /** The last run's status: Queued before any run; Completed for a run with nothing to do. */
    JobStatus getRunStatus() const;

    /** Only for tests: how a run prepares its CLAP side (the default asks the installed model). */
    struct ClapPreparation
    {
        std::function<void (SampleTagger&)> loadIntoTagger;
        std::function<std::shared_ptr<ClapZeroShotTagger>()> makeZeroShotTagger;
    };
    void setClapPreparationForTesting (ClapPreparation preparation) { clapPreparation = std::move (preparation); }

    /** RMS level in dB and crest factor (peak / RMS) over every channel and sample; -120 and 0 for silence. */
    static std::pair<float, float> computeRmsAndCrest (const juce::AudioBuffer<float>& buffer);

    /** The CLAP text whole, then each heuristic tag and the genre that the lower-cased CLAP text does not contain. */
    static juce::String mergeTags (const juce::String& clapTags, const juce::String& heuristicTags, const juce::String& genre);

    class AnalysisJob;

private:
    void startRun (bool force);
    /** Starts the run under the run lock; true when there was nothing to analyse. */
    bool startRunLocked (bool force);
    void cancelLocked();
    /** After a sample of the run is done: counts it and reports, the last one as the run's end. */
    void reportProgress (JobControl& run);

    library::SampleLibraryDatabase* database = nullptr;
    std::unique_ptr<juce::ThreadPool> pool;
    std::atomic<int> totalCount { 0 };
    std::atomic<int> completedCount { 0 };
    mutable std::mutex runLock;
    std::shared_ptr<JobControl> run; // under runLock
    std::mutex reportLock;            // one report at a time, in the order of the count
    std::uint64_t runsStarted = 0;
    ClapPreparation clapPreparation;

    JUCE_DECLARE_NON_COPYABLE (SampleAnalysisWorker)
};

/** Loads the installed CLAP audio encoder into the tagger (nothing when the model is not installed). */
void loadClapIntoTagger (SampleTagger& tagger);

/** A zero-shot tagger on the installed CLAP model, or null (not installed or not loadable). */
std::shared_ptr<ClapZeroShotTagger> makeClapZeroShotTagger();
} // namespace kavrodaw::library
