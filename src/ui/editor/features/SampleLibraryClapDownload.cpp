#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"

#include "app/Logger.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "ui/editor/EditorDialogs.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    /** Queues every sample for analysis again, with the browser's "Scanning..." on. */
    void startLibraryReanalysis (SampleLibraryFeature& feature)
    {
        auto* library = feature.getSampleLibrary();
        if (library == nullptr)
            return;
        Logger::info ("MainEditor: starting re-analysis");
        if (auto* views = feature.getSampleLibraryUi(); views != nullptr && views->browser != nullptr)
            views->browser->setScanningActive (true);
        library->getManager().getAnalysisWorker().forceReanalyse();
    }
} // namespace

/** The question of both download boxes: size and target folder, or where to put the files by hand. */
juce::String buildPromptBody (const library::ClapModelManager& models)
{
    const auto target = models.getInstallTargetDirectory().getFullPathName();
    if (models.hasConfiguredUrls())
        return "Kavro can tag samples by their actual content (drum loops, amen breaks, basslines, vocals, etc.) using a local "
               "AI model called CLAP.\n\nThe model is about "
             + juce::String (models.getApproximateDownloadSizeBytes() / 1048576) + " MB and is downloaded once to:\n" + target
             + "\n\nWithout the model, samples are tagged using a simpler spectral + tempo heuristic (results are noticeably "
               "worse).\n\nDownload the model now?";

    juce::String text = "CLAP model files are not bundled with this build, and no download URL is configured.\n\nTo enable AI "
                        "tagging, place these files into:\n"
                      + target + "\n\n";
    for (const auto& spec : models.getFileSpecs())
        text << " - " << spec.filename << "\n";
    text << "\nProceed with heuristic-only re-analysis instead?";
    return text;
}

/** The toast text of a download report: the fraction held between 0 and 100 %. */
juce::String clapProgressText (const juce::String& fileName, double fraction)
{
    const double clamped = std::isfinite (fraction) ? juce::jlimit (0.0, 1.0, fraction) : 0.0;
    return "CLAP model: " + fileName + " (" + juce::String ((int) (clamped * 100.0)) + "%)";
}

void SampleLibraryFeature::showClapDownloadDialog()
{
    auto& dialogs = host_.getDialogs();
    auto* models = sampleLibrary_ != nullptr ? &sampleLibrary_->getClapModelManager() : nullptr;
    if (models == nullptr)
    {
        dialogs.notify (juce::MessageBoxIconType::InfoIcon, "AI tagging unavailable",
                        "The CLAP model manager is not initialised in this build.", "OK");
        return;
    }
    if (models->isInstalled())
    {
        dialogs.notify (juce::MessageBoxIconType::InfoIcon, "AI tagging model installed",
                        "The CLAP zero-shot tagging model is already installed at:\n" + models->getInstalledDirectory().getFullPathName()
                            + "\n\nStem separation runs on our cloud servers and does not require any local model downloads.",
                        "OK");
        return;
    }
    if (models->isDownloading())
    {
        dialogs.notify (juce::MessageBoxIconType::InfoIcon, "Download in progress",
                        "The AI tagging model is already downloading. Progress is shown in the toast notifications at the "
                        "bottom of the window.",
                        "OK");
        return;
    }

    const bool urls = models->hasConfiguredUrls();
    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    const int answer = dialogs.ask (juce::MessageBoxIconType::QuestionIcon, "Download AI tagging model?", buildPromptBody (*models),
                                    { urls ? "Download" : "OK", "Cancel" }, &host_.getEditorComponent());
    if (answer != 0 || safeThis == nullptr || sampleLibrary_ == nullptr)
        return;
    if (sampleLibrary_->getClapModelManager().hasConfiguredUrls())
        startClapDownload ({});
    else
        startLibraryReanalysis (*this); // "OK" to the offer of a heuristic-only re-analysis runs it
}

void SampleLibraryFeature::startClapDownload (std::function<void()> followUp)
{
    if (sampleLibrary_ == nullptr)
        return;
    host_.showStatusToast ("Downloading AI tagging model...", {}, 8000);
    Logger::info ("MainEditor: starting CLAP model download");

    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    library::ClapModelManager::DownloadCallbacks callbacks;
    callbacks.onProgress = [safeThis] (const juce::String& fileName, double fraction)
    {
        if (safeThis != nullptr)
            safeThis->host_.showStatusToast (clapProgressText (fileName, fraction), {}, 8000);
    };
    callbacks.onFinished = [safeThis, followUp] (bool success, const juce::String& message)
    {
        if (safeThis != nullptr)
            safeThis->onClapDownloadComplete (followUp, success, message);
    };
    sampleLibrary_->getClapModelManager().startDownload (std::move (callbacks));
}

void SampleLibraryFeature::onClapDownloadComplete (std::function<void()> followUp, bool success, const juce::String& message)
{
    if (success)
    {
        Logger::info ("MainEditor: CLAP model installed");
        if (sampleLibrary_ != nullptr)
            sampleLibrary_->getEmbeddingIndex().setClapModelDirectory (sampleLibrary_->getClapModelManager().getInstalledDirectory());
        host_.showStatusToast ("AI tagging model installed", {}, 8000);
    }
    else
    {
        Logger::warning ("MainEditor: CLAP model install failed: " + message);
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Model download failed",
                                   message.isNotEmpty() ? message
                                                        : juce::String ("Unknown error during download. Falling back to heuristic tagging."),
                                   "OK");
    }

    // A "Rescan Library" asked for during this download runs now, once: a download started by
    // a rescan re-analyses through its own follow-up.
    const bool deferred = libraryUi_ != nullptr && libraryUi_->reanalysisAfterDownload;
    if (libraryUi_ != nullptr)
        libraryUi_->reanalysisAfterDownload = false;

    if (followUp)
        followUp();
    else if (deferred)
        startLibraryReanalysis (*this);
}

void SampleLibraryFeature::promptClapInstallThenReanalyse()
{
    if (sampleLibrary_ == nullptr)
        return;

    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    auto reanalyse = [safeThis]
    {
        if (safeThis != nullptr)
            startLibraryReanalysis (*safeThis);
    };

    auto& models = sampleLibrary_->getClapModelManager();
    if (models.isInstalled())
    {
        reanalyse();
        return;
    }
    if (models.isDownloading())
    {
        // Re-analysed once the running download has ended, whatever it was started with.
        Logger::info ("MainEditor: CLAP download already in progress, deferring re-analysis trigger");
        if (libraryUi_ != nullptr)
            libraryUi_->reanalysisAfterDownload = true;
        return;
    }

    const bool urls = models.hasConfiguredUrls();
    const juce::StringArray buttons = urls ? juce::StringArray { "Download", "Skip" } : juce::StringArray { "Continue without it", "Cancel" };
    const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::QuestionIcon, "Enable AI sample tagging?", buildPromptBody (models),
                                               buttons, &host_.getEditorComponent());
    if (safeThis == nullptr || sampleLibrary_ == nullptr)
        return;
    if (urls)
    {
        if (answer == 0)
            startClapDownload (reanalyse);
        else if (answer == 1)
            reanalyse();
    }
    else if (answer == 0)
        reanalyse();
}
} // namespace kavrodaw::ui
