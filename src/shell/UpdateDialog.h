#pragma once

#include "shell/CancellableGet.h"
#include "app/UpdateInfo.h"
#include "ui/WrappedTextBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace kavrodaw
{
/** The "Update Available" dialog: shows an offered update and, on request,
    downloads the package on its "UpdateDownload" thread into a private
    temporary folder, refuses it unless its length and SHA-256 match, and on
    success shows the verified file and opens its folder.

    A download without a valid checksum, or for a version that is not dotted
    numbers, is refused before any request is made. Every failure or cancel
    removes the private folder, so nothing is left behind. Destruction and Skip
    cancel the request and join the thread. Message thread, except run.
*/
class UpdateDialog final : public juce::Component,
                           private juce::Thread
{
public:
    explicit UpdateDialog (const UpdateInfo& info);
    ~UpdateDialog() override;

    /** Asks the owner to close and delete the dialog window. */
    std::function<void()> onClose;

    /** Opens a folder with the system; true on success. Replaceable for tests. */
    std::function<bool (const juce::File& folder)> openFolder;

    void startDownload();
    void tryLaunchInstaller();
    void onDownloadFinished (bool ok, const juce::File& file);

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    juce::String getStatusText() const          { return statusLabel.getText(); }
    juce::String getTitleText() const           { return titleLabel.getText(); }
    juce::String getNotesText() const           { return notesEditor.getText(); }
    juce::TextButton& getInstallButton()        { return installButton; }
    juce::TextButton& getSkipButton()           { return skipButton; }
    double getProgress() const                  { return progressValue.load(); }
    juce::File getDownloadedFile() const        { return downloadedFile; }
    bool isDownloading() const                  { return isThreadRunning(); }

    /** The folder under which each download makes its private folder (the system's temporary folder). */
    static juce::File getDownloadParentFolder();

private:
    enum class DownloadOutcome
    {
        verified,
        failed,
        cancelled
    };

    void run() override;
    DownloadOutcome downloadTo (const juce::File& target);
    void postFailure();
    void postProgress (juce::int64 done, juce::int64 total);
    void stopDownload();

    /** The progress shared with the download thread, and the copy the progress
        bar reads on the message thread, refreshed by every posted report.
    */
    struct ProgressValue
    {
        std::atomic<double> value { -1.0 };
        double mirror = -1.0;
        void store (double v) { value.store (v); }
        double load() const   { return value.load(); }
        void refreshMirror()  { mirror = value.load(); }
    };

    const UpdateInfo info;
    const juce::String currentVersion;

    ProgressValue progressValue;
    juce::Label titleLabel;
    ui::WrappedTextBox notesEditor;
    juce::ProgressBar progressBar { progressValue.mirror };
    juce::TextButton installButton { "Download & Install" };
    juce::TextButton skipButton { "Skip" };
    juce::Label statusLabel;

    juce::File downloadedFile;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> launching { false };
    CancellableGet request;

    /** Opens the verified file's folder a moment after the download ends; owned
        here so that closing the dialog first simply cancels it.
    */
    struct LaunchTimer final : juce::Timer
    {
        std::function<void()> onFire;
        void timerCallback() override
        {
            stopTimer();
            if (onFire)
                onFire();
        }
    };

    LaunchTimer launchTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDialog)
};
} // namespace kavrodaw
