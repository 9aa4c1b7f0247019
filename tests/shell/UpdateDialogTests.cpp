#include "ShellTestSupport.h"

#include "shell/UpdateChecker.h"

#include "shell/UpdateDialog.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kavrodaw::test
{
namespace
{
    const juce::String failureText = "Download or save failed (disk space, permissions, or checksum). "
                                     "Try again or install manually from https://kavro.app.";

    juce::String packageBody()
    {
        return juce::String::repeatedString ("kavro package bytes ", 3000); // 60000 bytes
    }

    juce::String sha256Of (const juce::String& text)
    {
        return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    }

    /** Every file below a folder, as paths relative to it. */
    /** What lies under the folder, leaving out the embedded fonts' folder, which the first
        window of the process writes to the temporary folder for its whole life. */
    juce::StringArray filesUnder (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            if (! entry.getFile().getRelativePathFrom (folder).startsWith ("kavro-fonts-"))
                names.add (entry.getFile().getRelativePathFrom (folder));
        return names;
    }

    class UpdateDialogTest : public ::testing::Test
    {
    protected:
        UpdateDialogTest()
        {
            tempRoot.createDirectory();
        }

        UpdateInfo offer (const juce::String& body) const
        {
            UpdateInfo info;
            info.version = "0.4.0";
            info.releaseDate = "2026-01-02";
            info.releaseNotes = "Faster.";
            info.url = server.getBaseUrl() + "/files/Kavro-0.4.0-linux.tar.gz";
            info.sha256 = sha256Of (body);
            info.size = (juce::int64) body.getNumBytesAsUTF8();
            return info;
        }

        std::unique_ptr<UpdateDialog> makeDialog (const UpdateInfo& info)
        {
            auto dialog = std::make_unique<UpdateDialog> (info);
            dialog->openFolder = [this] (const juce::File& folder)
            {
                openedFolders.add (folder.getFullPathName());
                return folderOpens;
            };
            dialog->onClose = [this] { ++closeRequests; };
            return dialog;
        }

        static bool finished (UpdateDialog& d)
        {
            const auto text = d.getInstallButton().getButtonText();
            return text == "Retry" || text == "Show in Folder";
        }

        TempAppData appData;
        juce::File tempRoot = appData.getRoot().getChildFile ("tmp");
        ScopedEnv tmpDir { "TMPDIR", tempRoot.getFullPathName().toRawUTF8() };
        ScriptedHttpServer server;
        LogCapture log;
        juce::StringArray openedFolders;
        bool folderOpens = true;
        int closeRequests = 0;
    };
} // namespace

TEST_F (UpdateDialogTest, HugeReleaseNotesAreCutShortWithAnEllipsis)
{
    auto info = offer ("x");
    info.releaseNotes = juce::String::repeatedString ("Fixed a thing. ", 8 * 1024 * 1024 / 15);

    auto dialog = makeDialog (info);
    const auto snapshot = dialog->createComponentSnapshot (dialog->getLocalBounds());

    EXPECT_TRUE (snapshot.isValid());
    // Kept beside the tests to look at: the notes scroll, the buttons stay in place.
    EXPECT_TRUE (kavrodaw::test::writePng (snapshot, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("update-dialog-long-notes.png")));
    EXPECT_LE (dialog->getNotesText().length(), UpdateChecker::maxReleaseNotesCharacters + 200);
    EXPECT_TRUE (dialog->getNotesText().contains (juce::String::fromUTF8 ("\xe2\x80\xa6")));

    // One word as long as the notes may be: its box holds it cut; the version and the size stay.
    info.releaseNotes = juce::String::repeatedString ("y", 70000);
    info.size = 12345678;
    const auto notes = makeDialog (info)->getNotesText();
    EXPECT_LE (notes.length(), ui::WrappedTextBox::longestText);
    EXPECT_TRUE (notes.startsWith ("You have v"));
    EXPECT_TRUE (notes.endsWith ("characters)\n\nDownload size: " + juce::File::descriptionOfSizeInBytes (12345678)))
        << notes.getLastCharacters (80);
}

TEST_F (UpdateDialogTest, ShowsTheOfferBeforeAnyDownload)
{
    auto info = offer ("x");
    info.size = 1234;
    auto dialog = makeDialog (info);

    EXPECT_EQ (dialog->getWidth(), 480);
    EXPECT_EQ (dialog->getHeight(), 340);
    EXPECT_EQ (dialog->getTitleText(), "Kavro v0.4.0 is available!");
    EXPECT_EQ (dialog->getNotesText(), "You have v0.3.0. Released 2026-01-02.\n\nFaster.\n\nDownload size: "
                                           + juce::File::descriptionOfSizeInBytes (1234));
    EXPECT_EQ (dialog->getInstallButton().getButtonText(), "Download & Install");
    EXPECT_EQ (dialog->getSkipButton().getButtonText(), "Skip");

    info.releaseDate = {};
    info.size = 0;
    EXPECT_EQ (makeDialog (info)->getNotesText(), "You have v0.3.0. \n\nFaster.");
}

TEST_F (UpdateDialogTest, EachDownloadEndsVerifiedOrFailedWithNothingLeftBehind)
{
    const auto body = packageBody();

    struct Case
    {
        const char* label;
        std::function<void (UpdateInfo&)> change;
        ScriptedResponse response;
        bool ok;
        juce::String logPrefix; // the one line logged, "" for none
        int requests;
    };

    const Case cases[] = {
        { "verified, checksum in upper case", [] (UpdateInfo& i) { i.sha256 = i.sha256.toUpperCase(); },
          ScriptedResponse::text (200, body, "application/gzip"), true, "", 1 },
        { "no size in the manifest, length from the response", [] (UpdateInfo& i) { i.size = 0; },
          ScriptedResponse::text (200, body, "application/gzip"), true, "", 1 },
        { "slow body", [] (UpdateInfo&) {}, ScriptedResponse::slow (200, body, 65536, 30), true, "", 1 },
        { "not found", [] (UpdateInfo&) {}, ScriptedResponse::text (404, "gone"), false, "[INFO] UpdateDialog: HTTP 404", 1 },
        { "wrong checksum", [] (UpdateInfo& i) { i.sha256 = sha256Of ("something else"); },
          ScriptedResponse::text (200, body), false,
          "[ERROR] UpdateDialog: SHA-256 mismatch. Expected " + sha256Of ("something else") + " got " + sha256Of (body), 1 },
        { "truncated body", [] (UpdateInfo& i) { i.size = 0; }, ScriptedResponse::truncated (200, body, 20000), false,
          "[ERROR] UpdateDialog: download incomplete: received ", 1 },
        { "shorter than the manifest's size", [] (UpdateInfo& i) { i.size += 10; }, ScriptedResponse::text (200, body), false,
          "[ERROR] UpdateDialog: download incomplete: received 60000 of 60010 bytes", 1 },
        { "missing checksum", [] (UpdateInfo& i) { i.sha256 = {}; }, ScriptedResponse::text (200, body), false,
          "[ERROR] UpdateDialog: refusing to download a package without a SHA-256 checksum", 0 },
        { "version with a path in it", [] (UpdateInfo& i) { i.version = "0.4.0/../../../home/x"; },
          ScriptedResponse::text (200, body), false, "[ERROR] UpdateDialog: refusing a version that is not dotted numbers", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScriptedHttpServer caseServer;
        caseServer.addRoute ("GET", "/files/Kavro-0.4.0-linux.tar.gz", c.response);

        auto info = offer (body);
        info.url = caseServer.getBaseUrl() + "/files/Kavro-0.4.0-linux.tar.gz";
        c.change (info);

        const int linesBefore = log.get().size();
        auto dialog = makeDialog (info);
        dialog->startDownload();
        EXPECT_EQ (dialog->getInstallButton().getButtonText(), "Downloading...");
        EXPECT_FALSE (dialog->getInstallButton().isEnabled());

        ASSERT_TRUE (pumpUntil ([&] { return finished (*dialog); }));
        EXPECT_TRUE (dialog->getInstallButton().isEnabled());
        EXPECT_EQ (caseServer.getRequestCount(), c.requests);

        juce::StringArray lines;
        for (int i = linesBefore; i < log.get().size(); ++i)
            lines.add (log.get()[i]);

        if (c.logPrefix.isEmpty())
        {
            EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        }
        else
        {
            ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
            EXPECT_TRUE (lines[0].startsWith (c.logPrefix)) << lines[0];
        }

        if (c.ok)
        {
            EXPECT_EQ (dialog->getInstallButton().getButtonText(), "Show in Folder");
            const auto file = dialog->getDownloadedFile();
            EXPECT_EQ (file.getFileName(), "Kavro-0.4.0.tar.gz");
            EXPECT_TRUE (file.loadFileAsString() == body);
            EXPECT_EQ (dialog->getStatusText(), "Download complete and verified: " + file.getFullPathName());
            EXPECT_DOUBLE_EQ (dialog->getProgress(), 1.0);

            // The package sits alone in a folder only this user can open.
            const auto folder = file.getParentDirectory();
            EXPECT_EQ (folder.getParentDirectory(), tempRoot);
            EXPECT_EQ (filesUnder (folder), juce::StringArray ("Kavro-0.4.0.tar.gz"));
            struct stat info {};
            ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (info.st_mode & 0777, 0700u);

            dialog.reset();
            folder.deleteRecursively();
        }
        else
        {
            EXPECT_EQ (dialog->getInstallButton().getButtonText(), "Retry");
            EXPECT_EQ (dialog->getStatusText(), failureText);
            EXPECT_DOUBLE_EQ (dialog->getProgress(), -1.0);
            EXPECT_EQ (dialog->getDownloadedFile(), juce::File());
        }

        EXPECT_TRUE (filesUnder (tempRoot).isEmpty()) << filesUnder (tempRoot).joinIntoString (", ");
        EXPECT_TRUE (openedFolders.isEmpty()); // nothing opened during the download
    }
}

TEST_F (UpdateDialogTest, RetryAfterAFailureDownloadsAgain)
{
    const auto body = packageBody();
    server.addRoute ("GET", "/files/Kavro-0.4.0-linux.tar.gz", ScriptedResponse::text (503, "busy"));
    server.addRoute ("GET", "/files/Kavro-0.4.0-linux.tar.gz", ScriptedResponse::text (200, body));

    auto dialog = makeDialog (offer (body));
    dialog->startDownload();
    ASSERT_TRUE (pumpUntil ([&] { return finished (*dialog); }));
    EXPECT_EQ (dialog->getInstallButton().getButtonText(), "Retry");

    dialog->getInstallButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dialog->getInstallButton().getButtonText() == "Show in Folder"; }));
    EXPECT_EQ (server.getRequestCount(), 2);
    EXPECT_TRUE (dialog->getDownloadedFile().existsAsFile());
}

TEST_F (UpdateDialogTest, FolderOpensOnceWhetherClickedOrByItself)
{
    const auto body = packageBody();
    server.addRoute ("GET", "/files/Kavro-0.4.0-linux.tar.gz", ScriptedResponse::text (200, body));

    for (bool clickFirst : { false, true })
    {
        SCOPED_TRACE (clickFirst ? "clicked before the automatic open" : "automatic open only");
        openedFolders.clear();
        auto dialog = makeDialog (offer (body));
        dialog->startDownload();
        ASSERT_TRUE (pumpUntil ([&] { return finished (*dialog); }));
        ASSERT_EQ (dialog->getInstallButton().getButtonText(), "Show in Folder");

        if (clickFirst)
        {
            dialog->tryLaunchInstaller();
            EXPECT_EQ (openedFolders.size(), 1);
        }

        ASSERT_TRUE (pumpUntil ([&] { return openedFolders.size() > 0; }));
        pumpFor (1700); // past the automatic open
        EXPECT_EQ (openedFolders, juce::StringArray (dialog->getDownloadedFile().getParentDirectory().getFullPathName()));
        dialog->getDownloadedFile().getParentDirectory().deleteRecursively();
    }
}

TEST_F (UpdateDialogTest, FailedOrImpossibleOpenTellsTheUserAndAllowsAnotherTry)
{
    const auto body = packageBody();
    server.addRoute ("GET", "/files/Kavro-0.4.0-linux.tar.gz", ScriptedResponse::text (200, body));

    auto dialog = makeDialog (offer (body));
    dialog->startDownload();
    ASSERT_TRUE (pumpUntil ([&] { return finished (*dialog); }));
    const auto file = dialog->getDownloadedFile();

    folderOpens = false;
    dialog->tryLaunchInstaller();
    EXPECT_EQ (dialog->getStatusText(), "Could not open the folder automatically. Open it manually:\n" + file.getFullPathName());
    EXPECT_TRUE (log.contains ("[ERROR] UpdateDialog: could not open the folder of " + file.getFullPathName()));

    file.deleteFile();
    dialog->tryLaunchInstaller();
    EXPECT_EQ (dialog->getStatusText(), "Installer file is missing. Try downloading again.");
    EXPECT_TRUE (log.contains ("[ERROR] UpdateDialog: tryLaunchInstaller -- file missing"));
    EXPECT_EQ (openedFolders.size(), 1);

    dialog.reset();
    file.getParentDirectory().deleteRecursively();
    pumpFor (1700); // the automatic open of a deleted dialog does nothing
    EXPECT_EQ (openedFolders.size(), 1);
}

TEST_F (UpdateDialogTest, SkipOrClosingDuringADownloadStopsItAndLeavesNothing)
{
    const auto body = packageBody();
    auto stalled = ScriptedResponse::text (200, body);
    stalled.delayBeforeHeadersMs = 60000;

    // The first 20 KB arrive at once, so progress shows; the rest trickles far slower
    // than any wait below, so the download can never finish first.
    auto trickle = ScriptedResponse::slow (200, body, 1000, 2000);
    for (size_t i = 0; i < 20 && i < trickle.chunks.size(); ++i)
        trickle.chunks[i].delayMs = 0;

    struct Case
    {
        const char* label;
        ScriptedResponse response;
        bool skip; // else the dialog is deleted
    };

    const Case cases[] = {
        { "skip while the body trickles in", trickle, true },
        { "closed while the server does not answer", stalled, false },
        { "closed while the body trickles in", trickle, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScriptedHttpServer caseServer;
        caseServer.addRoute ("GET", "/files/Kavro-0.4.0-linux.tar.gz", c.response);
        auto info = offer (body);
        info.url = caseServer.getBaseUrl() + "/files/Kavro-0.4.0-linux.tar.gz";

        closeRequests = 0;
        auto dialog = makeDialog (info);
        dialog->startDownload();
        ASSERT_TRUE (caseServer.waitForRequests (1));
        if (c.response.delayBeforeHeadersMs == 0)
        {
            ASSERT_TRUE (pumpUntil ([&] { return dialog->getStatusText().contains (" / "); }));
        }

        const auto started = juce::Time::getMillisecondCounter();
        if (c.skip)
        {
            dialog->getSkipButton().triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return closeRequests == 1; }));
            EXPECT_FALSE (dialog->isDownloading());
        }
        else
        {
            dialog.reset();
        }
        // Joined by cancelling the request, not by waiting out its time-out.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);

        pumpFor (100);
        if (dialog != nullptr)
        {
            EXPECT_EQ (dialog->getInstallButton().getButtonText(), "Downloading..."); // no report after a cancel
        }

        EXPECT_TRUE (filesUnder (tempRoot).isEmpty()) << filesUnder (tempRoot).joinIntoString (", ");
    }
}
} // namespace kavrodaw::test
