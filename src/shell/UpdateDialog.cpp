#include "shell/UpdateDialog.h"

#include "shell/UpdateChecker.h"

#include "app/Logger.h"
#include "shell/ShellUi.h"
#include "shell/UpdateEndpoint.h"

#include <juce_cryptography/juce_cryptography.h>

#include <stdlib.h>

namespace kavrodaw
{
namespace
{
    constexpr int chunkBytes = 16384; // small enough that progress shows while a slow body arrives

    /** Makes a new folder only this user can enter (mode 0700) under parent. */
    juce::File makePrivateFolder (const juce::File& parent)
    {
        auto pattern = parent.getChildFile ("kavro-update-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::String (pattern));
    }

    juce::String describeProgress (juce::int64 done, juce::int64 total)
    {
        if (total > 0)
            return juce::File::descriptionOfSizeInBytes (done) + " / " + juce::File::descriptionOfSizeInBytes (total);
        return juce::File::descriptionOfSizeInBytes (done) + " downloaded";
    }
} // namespace

UpdateDialog::UpdateDialog (const UpdateInfo& offered)
    : juce::Thread ("UpdateDownload"),
      info (offered),
      currentVersion (update::currentVersion)
{
    const auto palette = shellui::getDialogPalette();

    titleLabel.setText ("Kavro v" + info.version + " is available!", juce::dontSendNotification);
    titleLabel.setFont (palette.displayBold16);
    titleLabel.setColour (juce::Label::textColourId, palette.textPrimary);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    juce::String notes = "You have v" + currentVersion + ". ";
    if (info.releaseDate.isNotEmpty())
        notes << "Released " << info.releaseDate << ".";
    notes << "\n\n";
    juce::String size;
    if (info.size > 0)
        size << "\n\nDownload size: " << juce::File::descriptionOfSizeInBytes (info.size);
    // The release notes give up what the box cannot hold; the version and the size stay.
    const int room = notesEditor.getCharacterLimit() - notes.length() - size.length();
    notes << ui::WrappedTextBox::cutToFit (UpdateChecker::capReleaseNotes (info.releaseNotes), room) << size;

    notesEditor.setReadOnly (true);
    notesEditor.setScrollbarsShown (true);
    notesEditor.setColour (juce::TextEditor::backgroundColourId, palette.insetBackground);
    notesEditor.setColour (juce::TextEditor::textColourId, palette.textSecondary);
    notesEditor.setColour (juce::TextEditor::outlineColourId, palette.border);
    notesEditor.setFont (palette.sans12);
    notesEditor.setText (notes, false);
    addAndMakeVisible (notesEditor);

    progressValue.store (-1.0);
    progressValue.refreshMirror();
    progressBar.setPercentageDisplay (true);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, palette.accent);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, palette.insetBackground);
    addChildComponent (progressBar);

    statusLabel.setFont (palette.sans11);
    statusLabel.setColour (juce::Label::textColourId, palette.textMuted);
    addChildComponent (statusLabel);

    installButton.setComponentID ("update.install");
    installButton.setColour (juce::TextButton::buttonColourId, palette.accent);
    installButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    installButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    installButton.onClick = [this] { startDownload(); };
    addAndMakeVisible (installButton);

    skipButton.setComponentID ("update.skip");
    skipButton.setColour (juce::TextButton::buttonColourId, palette.controlBackground);
    skipButton.setColour (juce::TextButton::textColourOffId, palette.textSecondary);
    skipButton.onClick = [this]
    {
        stopDownload();
        if (onClose)
            onClose();
    };
    addAndMakeVisible (skipButton);

    openFolder = [] (const juce::File& folder) { return folder.startAsProcess(); };

    setSize (480, 340);
}

UpdateDialog::~UpdateDialog()
{
    stopDownload();
}

void UpdateDialog::stopDownload()
{
    cancelled = true;
    request.cancel();
    stopThread (-1);
}

juce::File UpdateDialog::getDownloadParentFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

void UpdateDialog::paint (juce::Graphics& g)
{
    const auto palette = shellui::getDialogPalette();
    g.fillAll (palette.windowBackground);
    g.setColour (palette.borderStrong);
    g.drawRect (getLocalBounds(), 1);
}

void UpdateDialog::resized()
{
    auto area = getLocalBounds().reduced (16);

    titleLabel.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);

    auto buttons = area.removeFromBottom (36);
    skipButton.setBounds (buttons.removeFromRight (140));
    buttons.removeFromRight (8);
    installButton.setBounds (buttons.removeFromRight (160));

    area.removeFromBottom (8);
    statusLabel.setBounds (area.removeFromBottom (22));
    progressBar.setBounds (area.removeFromBottom (20));
    area.removeFromBottom (6);
    notesEditor.setBounds (area);
}

void UpdateDialog::startDownload()
{
    JUCE_ASSERT_MESSAGE_THREAD

    stopThread (-1); // joins a run that has just reported and is returning
    installButton.setEnabled (false);
    installButton.setButtonText ("Downloading...");
    progressBar.setVisible (true);
    statusLabel.setVisible (true);
    statusLabel.setText ("Starting download...", juce::dontSendNotification);
    progressValue.store (0.0);
    progressValue.refreshMirror();

    cancelled = false;
    request.reset();
    startThread (juce::Thread::Priority::normal);
}

void UpdateDialog::postFailure()
{
    juce::Component::SafePointer<UpdateDialog> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->onDownloadFinished (false, {});
    });
}

void UpdateDialog::postProgress (juce::int64 done, juce::int64 total)
{
    juce::Component::SafePointer<UpdateDialog> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, done, total]
    {
        if (safeThis == nullptr)
            return;
        safeThis->progressValue.refreshMirror();
        safeThis->statusLabel.setText (describeProgress (done, total), juce::dontSendNotification);
    });
}

void UpdateDialog::run()
{
    // Nothing is fetched that could not be verified, and nothing from the
    // server reaches a file name except a version of plain dotted numbers.
    if (! update::isSha256Hex (info.sha256))
    {
        Logger::error ("UpdateDialog: refusing to download a package without a SHA-256 checksum");
        postFailure();
        return;
    }

    if (! update::isDottedVersion (info.version))
    {
        Logger::error ("UpdateDialog: refusing a version that is not dotted numbers");
        postFailure();
        return;
    }

    const auto folder = makePrivateFolder (getDownloadParentFolder());
    if (folder == juce::File())
    {
        Logger::error ("UpdateDialog: could not create a private download folder in "
                       + getDownloadParentFolder().getFullPathName());
        postFailure();
        return;
    }

    const auto target = folder.getChildFile (update::packageFileName (info.version, info.url));
    const auto outcome = downloadTo (target);
    request.close();

    if (outcome != DownloadOutcome::verified)
    {
        // Every way out except success removes the private folder and what is
        // in it, before anyone hears of the failure.
        folder.deleteRecursively();
        if (outcome == DownloadOutcome::failed)
            postFailure();
        return;
    }

    progressValue.store (1.0);

    juce::Component::SafePointer<UpdateDialog> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, target]
    {
        if (safeThis != nullptr)
            safeThis->onDownloadFinished (true, target);
    });
}

UpdateDialog::DownloadOutcome UpdateDialog::downloadTo (const juce::File& target)
{
    const auto shouldStop = [this] { return threadShouldExit() || cancelled.load(); };
    const auto partial = target.getSiblingFile (target.getFileName() + ".tmp");

    const juce::String headers = "User-Agent: Kavro/" + currentVersion + " (updater)\r\n" + "Accept: */*\r\n";

    int status = 0;
    const bool opened = request.open (juce::URL (info.url), { 30000, 10, headers }, status);

    if (shouldStop())
        return DownloadOutcome::cancelled;

    if (! opened || status < 200 || status > 299)
    {
        Logger::info ("UpdateDialog: HTTP " + juce::String (status));
        return DownloadOutcome::failed;
    }

    const auto contentLength = request.getContentLength();
    const auto total = info.size >= 1 ? info.size : contentLength;

    juce::int64 done = 0;
    {
        juce::FileOutputStream out (partial, 16384);

        if (out.failedToOpen())
        {
            Logger::error ("UpdateDialog: could not open temp file for writing: " + partial.getFullPathName());
            return DownloadOutcome::failed;
        }

        juce::HeapBlock<char> buffer (chunkBytes);

        for (;;)
        {
            if (shouldStop())
                return DownloadOutcome::cancelled;

            const int n = request.read (buffer.get(), chunkBytes);
            if (n < 1)
                break;

            if (! out.write (buffer.get(), (size_t) n))
            {
                Logger::error ("UpdateDialog: write failed while saving update (disk full?)");
                return DownloadOutcome::failed;
            }

            done += n;
            if (total > 0)
                progressValue.store ((double) done / (double) total);
            postProgress (done, total);
        }

        request.close();
        out.flush();

        if (out.getStatus().failed())
        {
            Logger::error ("UpdateDialog: output stream error after download: " + out.getStatus().getErrorMessage());
            return DownloadOutcome::failed;
        }
    }

    if (shouldStop())
        return DownloadOutcome::cancelled;

    // A body that ends early is a failed download, not a smaller package.
    const auto expected = info.size >= 1 ? info.size : contentLength;
    if ((expected > 0 && done != expected) || (contentLength > 0 && done != contentLength))
    {
        Logger::error ("UpdateDialog: download incomplete: received " + juce::String (done)
                       + " of " + juce::String (juce::jmax (expected, contentLength)) + " bytes");
        return DownloadOutcome::failed;
    }

    {
        juce::FileInputStream in (partial);
        if (! in.openedOk())
        {
            Logger::error ("UpdateDialog: could not open temp file for checksum: " + partial.getFullPathName());
            return DownloadOutcome::failed;
        }

        const auto computed = juce::SHA256 (in).toHexString();
        if (! computed.equalsIgnoreCase (info.sha256))
        {
            Logger::error ("UpdateDialog: SHA-256 mismatch. Expected " + info.sha256 + " got " + computed);
            return DownloadOutcome::failed;
        }
    }

    if (shouldStop())
        return DownloadOutcome::cancelled;

    if (! partial.moveFileTo (target))
    {
        Logger::error ("UpdateDialog: moveFileTo failed (permissions or disk). From: " + partial.getFullPathName()
                       + " to " + target.getFullPathName());
        return DownloadOutcome::failed;
    }

    return DownloadOutcome::verified;
}

void UpdateDialog::onDownloadFinished (bool ok, const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! ok)
    {
        statusLabel.setText (juce::String ("Download or save failed (disk space, permissions, or checksum). "
                                           "Try again or install manually from ")
                                 + update::websiteAddress + ".",
                             juce::dontSendNotification);
        installButton.setButtonText ("Retry");
        installButton.setEnabled (true);
        installButton.onClick = [this] { startDownload(); };
        progressValue.store (-1.0);
        progressValue.refreshMirror();
        return;
    }

    downloadedFile = file;
    launching = false;
    progressValue.refreshMirror();
    statusLabel.setText ("Download complete and verified: " + file.getFullPathName(), juce::dontSendNotification);
    installButton.setButtonText ("Show in Folder");
    installButton.setEnabled (true);
    installButton.onClick = [this] { tryLaunchInstaller(); };

    launchTimer.onFire = [this] { tryLaunchInstaller(); };
    launchTimer.startTimer (1500);
}

void UpdateDialog::tryLaunchInstaller()
{
    JUCE_ASSERT_MESSAGE_THREAD

    bool expected = false;
    if (! launching.compare_exchange_strong (expected, true))
        return;

    if (! downloadedFile.existsAsFile())
    {
        launching = false;
        statusLabel.setText ("Installer file is missing. Try downloading again.", juce::dontSendNotification);
        Logger::error ("UpdateDialog: tryLaunchInstaller -- file missing");
        return;
    }

    // The verified package is shown in its folder for the user to install; it
    // is never run from here.
    const auto folder = downloadedFile.getParentDirectory();
    if (openFolder != nullptr && openFolder (folder))
        return;

    launching = false;
    statusLabel.setText ("Could not open the folder automatically. Open it manually:\n" + downloadedFile.getFullPathName(),
                         juce::dontSendNotification);
    Logger::error ("UpdateDialog: could not open the folder of " + downloadedFile.getFullPathName());
}
} // namespace kavrodaw
