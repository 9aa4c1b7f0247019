#pragma once

#include "youtube/ExtractionPipeline.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kavrodaw::youtube
{
class DependencyManager;

/** One import of one video's audio into the WAV cache.

    The job checks that the tools are there, reads the video's title, reuses a
    cached WAV or has the extraction pipeline download and convert the audio, and
    turns each step into progress reports and exactly one completion, both
    delivered on the message thread in the order they were made. Runs of reports
    of one stage are merged while the message thread has not yet taken them, so a
    tool that prints thousands of progress lines costs the message thread only the
    latest of them.

    The import manager owns the job (shared with the pool job that runs it), sets
    the two callbacks before queueing it, and may cancel it from the message
    thread at any time. Nothing posted refers to the job itself.
*/
class ImportJob final
{
public:
    enum Stage
    {
        Queued = 0,
        CheckingDependencies = 1,
        FetchingMetadata = 2,
        Downloading = 3,
        Converting = 4,
        Complete = 5,
        Failed = 6,
        Cancelled = 7
    };

    struct Progress
    {
        Stage stage = Queued;
        /** Overall progress, 0 to 1; -1 while it cannot be known. */
        double progress = 0.0;
        juce::String message;
        /** Empty except in the report that announces the tool's title. */
        juce::String title;
    };

    using ProgressCallback = std::function<void (const Progress&)>;
    using CompletionCallback = std::function<void (const juce::String& videoId, const juce::File& wav, const juce::String& error,
                                                   const juce::String& title)>;

    /** Made on the message thread (it asks the tool manager what is missing). */
    ImportJob (const juce::String& videoId, const juce::String& title, DependencyManager& dependencies, double targetSampleRate,
               ExtractionPipeline::Limits limits = {});

    /** Why a job cannot run without its tools: the tool manager's failed set-up, else what is
        missing and how to install it, else (tools that are being fetched) to wait for the set-up. */
    static juce::String missingToolsError (const juce::String& setupFailure, const juce::String& missingTools);

    /** "YT-Import-" and the video id. */
    juce::String getJobName() const { return "YT-Import-" + videoId; }
    const juce::String& getVideoId() const noexcept { return videoId; }

    /** Sets the cancel flag; any thread. */
    void cancel();

    /** Cancels a job that has not started and makes sure it never will; false once
        it has started (it then ends by itself). The caller reports the cancellation.
    */
    bool cancelIfQueued();

    /** A pipeline event as the job reports it: downloading fills 0.1 to 0.7 of the
        whole, converting 0.7 to 1; an unknown fraction stays unknown (-1). Nothing for another phase.
    */
    static std::optional<Progress> reportFor (const ExtractionProgress& event);

    /** The WAV cache folder: "yt_imports" in the application-data folder. */
    static juce::File getOutputPath();

    /** The import itself, on a pool thread; reports and completes exactly once. */
    void runJob();

    ProgressCallback onProgress;
    CompletionCallback onComplete;

private:
    struct Mailbox;

    void reportProgress (Stage stage, double progress, const juce::String& message, const juce::String& reportTitle = {});
    void complete (const juce::File& wav, const juce::String& error);
    void log (const juce::String& line) const;

    const juce::String videoId;
    juce::String title;
    DependencyManager& dependencies;
    /** What the tool manager said was missing when the job was made (on the message thread, as it reads the settings). */
    const juce::String missingTools;
    const double targetSampleRate;
    const ExtractionPipeline::Limits limits;
    std::atomic<bool> cancelFlag { false };
    std::atomic<int> runState { 0 }; // 0 queued, 1 running, 2 cancelled before it ran
    std::shared_ptr<Mailbox> mailbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportJob)
};
} // namespace kavrodaw::youtube
