#pragma once

#include "app/OnDemandThreadPool.h"
#include "youtube/ImportJob.h"
#include "youtube/VideoResult.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavrodaw::youtube
{
class DependencyManager;

/** Turns a request for one video's audio into a WAV file in the cache folder
    "yt_imports" of the application-data folder.

    One import job per video id runs on a pool of three threads; further ones wait
    in order. A WAV already cached (a regular file of more than 1000 bytes named
    by the id) is handed back at once, posted. A request for a video whose import
    is running joins it: every caller's completion is called once with the one
    result. Video ids are accepted only as 11 characters of A-Z, a-z, 0-9, '_' and
    '-': anything else fails with "Invalid video id" and starts nothing.

    The manager publishes snapshots of its unfinished imports and announces each
    change with a change message (progress changes at most every 50 ms). It owns
    its jobs; a job cancelled while it waits reports "Cancelled" at once.

    Message thread only. Destruction cancels every job and waits up to 5000 ms
    for running ones; nothing posted before reaches a destroyed manager.
*/
class ImportManager final : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    /** One unfinished import as the panel shows it. */
    struct ActiveJob
    {
        juce::String videoId;
        juce::String title;
        ImportJob::Stage stage = ImportJob::Queued;
        double progress = 0.0;
        juce::String statusMessage;
        juce::File outputFile;
    };

    using CompletionCallback = ImportJob::CompletionCallback;

    struct Options
    {
        ExtractionPipeline::Limits limits;
        /** The shortest time between two change messages for progress. */
        int changeIntervalMs = 50;
    };

    explicit ImportManager (DependencyManager& dependencies);
    ImportManager (DependencyManager& dependencies, Options options);
    ~ImportManager() override;

    /** Starts (or joins, or answers from the cache) the import of the video; returns
        its id at once, or an empty text for an invalid id (the completion then
        carries "Invalid video id"). The completion runs on the message thread with
        (video id, WAV, error, title): an empty error means success.
    */
    juce::String startImport (const VideoResult& video, CompletionCallback onComplete);

    /** The cached WAV of a video, or an empty File when none is present; reads the disk only. */
    juce::File getCachedWav (const juce::String& videoId) const;

    void cancelImport (const juce::String& videoId);
    void cancelAll();

    std::vector<ActiveJob> getJobs() const;
    bool hasActiveJobs() const;

    juce::File importDir() const;

private:
    struct Entry
    {
        std::shared_ptr<ImportJob> job;
        std::vector<CompletionCallback> waiting;
    };

    void handleProgress (const juce::String& videoId, const ImportJob::Progress& progress);
    void handleCompletion (const juce::String& videoId, const juce::File& wav, const juce::String& error, const juce::String& title);
    void updateSnapshot (const juce::String& videoId, ImportJob::Stage stage, double progress, const juce::String& message,
                         const juce::File& file, const juce::String& title);
    std::vector<CompletionCallback> removeJob (const juce::String& videoId);
    void announceChange (bool atOnce);
    void timerCallback() override;
    bool cancelOne (const std::shared_ptr<ImportJob>& job, const juce::String& title);

    DependencyManager& dependencyManager;
    const double targetSampleRate = 44100.0;
    const Options options;
    OnDemandThreadPool jobPool { 3 };
    mutable std::mutex lock;
    std::unordered_map<std::string, Entry> jobTable;
    std::vector<ActiveJob> snapshots;
    juce::uint32 lastChangeAt = 0;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportManager)
};
} // namespace kavrodaw::youtube
