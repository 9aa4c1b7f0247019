#include "youtube/ImportJob.h"

#include "app/Logger.h"
#include "app/UserFolders.h"
#include "youtube/DependencyManager.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <vector>

namespace kavrodaw::youtube
{
/** The reports waiting for the message thread; shared with the posted drain, so the job may go first. */
struct ImportJob::Mailbox
{
    std::mutex lock;
    std::vector<Progress> pending;
    bool drainPosted = false;
};

ImportJob::ImportJob (const juce::String& id, const juce::String& titleToUse, DependencyManager& dependencyManager,
                      double sampleRate, ExtractionPipeline::Limits limitsToUse)
    : videoId (id), title (titleToUse), dependencies (dependencyManager), missingTools (dependencyManager.getMissingToolsText()),
      targetSampleRate (sampleRate), limits (limitsToUse), mailbox (std::make_shared<Mailbox>())
{
}

juce::String ImportJob::missingToolsError (const juce::String& setupFailure, const juce::String& missingTools)
{
    // Waiting helps only while the tools are being fetched; otherwise the user must install them.
    if (setupFailure.isNotEmpty())
        return setupFailure;
    if (missingTools.isNotEmpty())
        return missingTools;
    return "yt-dlp or FFmpeg not available. Please wait for setup to complete.";
}

void ImportJob::cancel()
{
    cancelFlag.store (true);
}

bool ImportJob::cancelIfQueued()
{
    cancel();
    int expected = 0;
    return runState.compare_exchange_strong (expected, 2);
}

std::optional<ImportJob::Progress> ImportJob::reportFor (const ExtractionProgress& event)
{
    const bool unknown = event.fraction < 0.0;
    if (event.phase == "downloading")
        return Progress { Downloading, unknown ? -1.0 : 0.1 + 0.6 * event.fraction, event.message, {} };
    if (event.phase == "converting")
        return Progress { Converting, unknown ? -1.0 : 0.7 + 0.3 * event.fraction, event.message, {} };
    return std::nullopt;
}

juce::File ImportJob::getOutputPath()
{
    return kavroConfigFolder().getChildFile ("yt_imports");
}

void ImportJob::log (const juce::String& line) const
{
    Logger::info ("ImportJob[" + videoId + "]: " + line);
}

void ImportJob::reportProgress (Stage stage, double progress, const juce::String& message, const juce::String& reportTitle)
{
    if (! onProgress)
        return;

    bool post = false;
    {
        const std::lock_guard<std::mutex> held (mailbox->lock);
        auto& pending = mailbox->pending;
        const Progress report { stage, progress, message, reportTitle };
        // A newer report of the same stage replaces one not yet delivered; a title report always stays.
        if (! pending.empty() && pending.back().stage == stage && pending.back().title.isEmpty() && reportTitle.isEmpty())
            pending.back() = report;
        else
            pending.push_back (report);
        post = ! std::exchange (mailbox->drainPosted, true);
    }

    if (post)
        juce::MessageManager::callAsync ([box = mailbox, callback = onProgress]
                                         {
                                             std::vector<Progress> reports;
                                             {
                                                 const std::lock_guard<std::mutex> held (box->lock);
                                                 reports.swap (box->pending);
                                                 box->drainPosted = false;
                                             }
                                             for (const auto& report : reports)
                                                 callback (report);
                                         });
}

void ImportJob::complete (const juce::File& wav, const juce::String& error)
{
    juce::MessageManager::callAsync ([callback = onComplete, id = videoId, wav, error, finalTitle = title]
                                     {
                                         if (callback)
                                             callback (id, wav, error, finalTitle);
                                     });
}

void ImportJob::runJob()
{
    int expected = 0;
    if (! runState.compare_exchange_strong (expected, 1))
        return; // cancelled while queued: the manager has reported it

    log ("runJob entered on pool thread");
    if (cancelFlag.load())
    {
        log ("cancelled before start");
        reportProgress (Cancelled, 0.0, "Cancelled");
        complete ({}, "Cancelled");
        return;
    }

    reportProgress (CheckingDependencies, 0.0, "Checking dependencies...");
    if (! dependencies.areBinariesPresent())
    {
        Logger::error ("ImportJob[" + videoId + "]: deps missing at job start (yt-dlp/ffmpeg not present in bin dir)");
        reportProgress (Failed, 0.0, "yt-dlp or FFmpeg not found");
        complete ({}, missingToolsError (dependencies.getSetupFailure(), missingTools));
        return;
    }

    ExtractionPipeline pipeline (dependencies.getYtDlpPath(), dependencies.getFfmpegPath(), limits);
    if (cancelFlag.load())
    {
        reportProgress (Cancelled, 0.0, "Cancelled");
        complete ({}, "Cancelled");
        return;
    }

    log ("fetching metadata via yt-dlp");
    reportProgress (FetchingMetadata, 0.05, "Fetching metadata...");
    const auto metadata = pipeline.fetchMetadata (videoId, &cancelFlag);
    if (metadata.title.isNotEmpty())
    {
        title = metadata.title;
        reportProgress (FetchingMetadata, 0.08, "Downloading: " + title, title);
    }

    const auto folder = getOutputPath();
    const auto cached = folder.getChildFile (videoId + ".wav");
    if (! cancelFlag.load() && cached.existsAsFile() && cached.getSize() > 1000)
    {
        log ("cache hit at job stage -> " + cached.getFullPathName());
        reportProgress (Complete, 1.0, "Already cached");
        complete (cached, {});
        return;
    }

    log ("starting download+convert -> " + folder.getFullPathName());
    const auto wav = pipeline.downloadAndConvert (videoId, folder, targetSampleRate, [this] (const ExtractionProgress& event)
                                                  {
                                                      if (const auto report = reportFor (event))
                                                          reportProgress (report->stage, report->progress, report->message);
                                                  },
                                                  cancelFlag);

    if (cancelFlag.load())
    {
        log ("cancelled mid-flight");
        reportProgress (Cancelled, 0.0, "Cancelled");
        complete ({}, "Cancelled");
    }
    else if (wav == juce::File())
    {
        const auto error = pipeline.getLastError().isNotEmpty() ? pipeline.getLastError() : juce::String ("Download or conversion failed");
        Logger::error ("ImportJob[" + videoId + "]: download/convert failed: " + error);
        reportProgress (Failed, 0.0, error);
        complete ({}, error);
    }
    else
    {
        log ("complete -> " + wav.getFullPathName());
        reportProgress (Complete, 1.0, "Complete");
        complete (wav, {});
    }
}
} // namespace kavrodaw::youtube
