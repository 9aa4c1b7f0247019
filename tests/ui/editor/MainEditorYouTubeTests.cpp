#include "EditorTestSupport.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/AppSettings.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "engine/files/AudioFileManager.h"
#include "session/Session.h"
#include "ui/Theme.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/game/GamePanel.h"
#include "ui/youtube/YouTubeImportPanel.h"
#include "ui/youtube/YoutubeLegalOverlay.h"
#include "youtube/ImportManager.h"
#include "youtube/YouTubeTestSupport.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/VideoImportFeature.h"

namespace kavrodaw::ui
{
namespace
{
    using test::EditorHarness;

    /** The editor with the demo song, and fake download tools first on PATH (so nothing leaves this machine). */
    class EditorYouTube : public ::testing::Test
    {
    protected:
        EditorYouTube() : path (tools.folder)
        {
            test::installFakeTools (tools.folder);
            h.create();
            h.loadDemo();
        }

        ~EditorYouTube() override
        {
            test::setMarker (tools.folder, "open");
            h.editor.reset();
        }

        ui::AIChatPanel& chat() { return *h.editor->getFeatures().chat().getAIChatPanel(); }
        youtube::ImportManager& imports() { return h.editor->getAssistant().getYouTubeImportManager(); }

        juce::String lastMessage()
        {
            auto& list = chat().getMessageList();
            return list.getNumMessages() > 0 ? list.getMessage (list.getNumMessages() - 1).text : juce::String();
        }

        /** Sends the text through the chat's video hook; the reply it gives. */
        std::pair<bool, juce::String> sendLink (const juce::String& text)
        {
            std::optional<std::pair<bool, juce::String>> reply;
            h.editor->getAssistant().getCommandProcessor().onYouTubeImport (text, [&reply] (bool ok, juce::String answer)
            { reply = std::make_pair (ok, answer); });
            EXPECT_TRUE (reply.has_value());
            return reply.value_or (std::make_pair (false, juce::String()));
        }

        bool offerShown() { return chat().getChipTexts() == juce::StringArray ({ "Yes, add to arrangement", "No thanks" }); }

        /** A WAV of one second in the import cache, as a finished import leaves it. */
        juce::File cache (const juce::String& id) { return test::cacheImport (imports().importDir(), id); }

        model::Track* trackNamed (const juce::String& name)
        {
            for (const auto& track : h.editor->getProject().getTracks())
                if (track->getName() == name)
                    return track.get();
            return nullptr;
        }

        test::ScratchFolder tools;
        test::ScopedPathFront path;
        EditorHarness h { false };
    };

    const juce::String link ("https://youtu.be/abcdefghijk");
} // namespace

TEST_F (EditorYouTube, ALinkImportsOffersAndAddsTheTrackWhenTheDownloadEnds)
{
    test::setMarker (tools.folder, "gate");
    const auto reply = sendLink (link);
    EXPECT_TRUE (reply.first);
    EXPECT_EQ (reply.second, "Starting download for video `abcdefghijk`.\n\nThe audio will appear in the **YouTube** tab on the left when complete.");
    ASSERT_TRUE (test::pumpUntil ([&] { return offerShown(); }));
    EXPECT_EQ (lastMessage(), "Would you like to add it to your arrangement when it's ready?");

    const auto tracksBefore = h.editor->getProject().getNumTracks();
    h.editor->getUndoManager().clearUndoHistory();
    chat().getChip (0)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return lastMessage() == "Got it! I'll add it to your arrangement when it's done downloading."; }));
    EXPECT_TRUE (chat().getChipTexts().isEmpty());
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);

    test::setMarker (tools.folder, "open");
    ASSERT_TRUE (test::pumpUntil ([&] { return lastMessage() == "Added **Tool Title** to your arrangement."; }));
    auto* track = trackNamed ("Tool Title");
    ASSERT_NE (track, nullptr);
    ASSERT_EQ (track->getClips().size(), 1u);
    const auto& clip = *track->getClips().front();
    EXPECT_EQ (clip.getRange().startBeat, 0.0);
    EXPECT_NEAR (clip.getRange().endBeat, h.editor->getProject().getTempoMap().secondsToBeats (0.5), 1e-6);
    EXPECT_EQ (clip.getAudioData()->sourceFilePath, imports().getCachedWav ("abcdefghijk").getFullPathName());
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore + 1);

    // The track and its clip are one step: Ctrl+Z removes exactly them, redo brings both back.
    auto& executor = h.editor->getActionExecutor();
    EXPECT_EQ (executor.getUndoDescription(), "Import from YouTube");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);
    EXPECT_EQ (trackNamed ("Tool Title"), nullptr);
    EXPECT_FALSE (h.editor->getUndoManager().canUndo());
    ASSERT_TRUE (executor.redo());
    ASSERT_NE (trackNamed ("Tool Title"), nullptr);
    EXPECT_EQ (trackNamed ("Tool Title")->getClips().size(), 1u);
}

TEST_F (EditorYouTube, AVideoWhoseAudioDoesNotOpenIsNotPlacedAndTheChatSaysWhy)
{
    // A cached import that exists but is no audio.
    const auto wav = imports().importDir().getChildFile ("abcdefghijk.wav");
    ASSERT_TRUE (wav.getParentDirectory().createDirectory());
    ASSERT_TRUE (wav.replaceWithText (juce::String::repeatedString ("not audio at all ", 100)));
    ASSERT_EQ (imports().getCachedWav ("abcdefghijk"), wav);

    h.editor->getUndoManager().clearUndoHistory();
    const auto tracksBefore = h.editor->getProject().getNumTracks();
    sendLink (link);
    ASSERT_TRUE (test::pumpUntil ([&] { return offerShown(); }));
    chat().getChip (0)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return lastMessage().startsWith ("Nothing was added"); }));
    EXPECT_EQ (lastMessage(), "Nothing was added to your arrangement: the downloaded audio could not be read (no audio format reads "
                                  + wav.getFullPathName() + ").");
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);
    EXPECT_EQ (trackNamed ("abcdefghijk"), nullptr);
    EXPECT_FALSE (h.editor->getUndoManager().canUndo());
}

TEST_F (EditorYouTube, NoThanksLeavesTheAudioInTheTab)
{
    test::setMarker (tools.folder, "gate");
    sendLink (link);
    ASSERT_TRUE (test::pumpUntil ([&] { return offerShown(); }));
    const auto tracksBefore = h.editor->getProject().getNumTracks();
    chat().getChip (1)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return lastMessage() == "No problem. It'll be waiting in the YouTube tab when it's ready."; }));
    test::setMarker (tools.folder, "open");
    ASSERT_TRUE (test::pumpUntil ([&] { return imports().getCachedWav ("abcdefghijk").existsAsFile() && ! imports().hasActiveJobs(); }));
    test::pumpPostedMessages();
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);
}

TEST_F (EditorYouTube, AnswersToACachedVideoAreReadByTheirWords)
{
    const struct
    {
        const char* answer;
        bool consumed;
        const char* said;
        bool added;
    } cases[] = {
        { "yes", true, "Added to your arrangement!", true },
        { "I know", true, "No problem. It'll be waiting in the YouTube tab when it's ready.", false }, // "no" inside a word
        { "yes, no thanks", true, "Added to your arrangement!", true },
        { "make a beat", false, nullptr, false },
    };
    const auto wav = cache ("abcdefghijk");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        while (auto* old = trackNamed ("abcdefghijk"))
            h.editor->getProject().removeTrack (old->getId());
        const auto tracksBefore = h.editor->getProject().getNumTracks();

        sendLink (link);
        ASSERT_TRUE (test::pumpUntil ([&] { return offerShown() && chat().onNextUserMessage != nullptr; }));
        auto handler = std::move (chat().onNextUserMessage);
        chat().onNextUserMessage = nullptr;
        EXPECT_EQ (handler (c.answer), c.consumed);
        if (c.said != nullptr)
        {
            EXPECT_EQ (lastMessage(), c.said);
        }
        EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore + (c.added ? 1 : 0));
        if (c.added)
        {
            auto* track = trackNamed ("abcdefghijk");
            ASSERT_NE (track, nullptr);
            EXPECT_NEAR (track->getClips().front()->getRange().endBeat, h.editor->getProject().getTempoMap().secondsToBeats (1.0), 1e-6);
        }
        chat().setOnboardingChoices ({});
    }
    EXPECT_TRUE (wav.existsAsFile());
}

TEST_F (EditorYouTube, AFailedImportSaysWhyAndAGoneFileAddsNothing)
{
    // Why, in plain words; the downloader's own text under Details.
    const struct
    {
        const char* marker;
        const char* said;
    } failures[] = {
        { "fail", "The download failed: YouTube would not give out this video (it may be private, removed or blocked here).\n\n"
                  "Details: [site] abcdefghijk: Video unavailable" },
        { "offline", "The download failed: YouTube could not be reached: check the network connection.\n\nDetails: [youtube] "
                     "abcdefghijk: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>" },
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE (f.marker);
        test::setMarker (tools.folder, f.marker);
        const auto before = chat().getMessageList().getNumMessages();
        sendLink (link);
        ASSERT_TRUE (test::pumpUntil ([&] {
            return chat().getMessageList().getNumMessages() > before && lastMessage().startsWith ("The download failed: ");
        }));
        EXPECT_EQ (lastMessage(), f.said);
        EXPECT_TRUE (chat().getChipTexts().isEmpty());
        EXPECT_EQ (chat().onNextUserMessage, nullptr);
        test::setMarker (tools.folder, f.marker, false);
    }

    // A cached video whose file goes before the answer: said plainly, no track.
    const auto wav = cache ("ABCDEFGHIJK");
    sendLink ("https://www.youtube.com/watch?v=ABCDEFGHIJK");
    ASSERT_TRUE (test::pumpUntil ([&] { return offerShown(); }));
    ASSERT_TRUE (wav.deleteFile());
    const auto tracksBefore = h.editor->getProject().getNumTracks();
    chat().getChip (0)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return lastMessage().startsWith ("The imported audio for this video is gone"); }));
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);

    // Text with the site's name but no well-formed id gets the share-link advice and starts nothing:
    // words typed after a short link stay part of what the link reader takes for the id.
    const auto jobsBefore = imports().getJobs().size();
    for (const auto* text : { "https://www.youtube.com/shorts", "https://youtu.be/abcdefghijk, thanks", "youtube.com/shorts/abcdefghijk" })
    {
        const auto noId = sendLink (text);
        EXPECT_FALSE (noId.first) << text;
        EXPECT_TRUE (noId.second.startsWith ("That looks like a YouTube link, but I couldn't extract a video ID from it.")) << text;
    }
    EXPECT_EQ (imports().getJobs().size(), jobsBefore);
}

TEST_F (EditorYouTube, TheTabIsTheImportPanelAndADoubleClickedRowIsOneUndoStepOrSaysWhyNot)
{
    auto* panel = h.editor->getFeatures().videoImport().getYouTubeImportPanel();
    ASSERT_NE (panel, nullptr);
    if (panel->isLegalNoticeShown())
    {
        auto& toggle = panel->getLegalOverlay()->getAcceptToggle();
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.onClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! panel->isLegalNoticeShown(); }));
    }
    const auto wav = cache ("abcdefghijk");
    panel->getSearchBox().setText (link, false);
    panel->getSearchButton().onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumCompletedRows() == 1; }));

    auto& undo = h.editor->getUndoManager();
    undo.clearUndoHistory();
    const auto tracksBefore = h.editor->getProject().getNumTracks();
    auto* row = panel->getCompletedRow (0);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent click (source, {}, {}, 1.0f, 0, 0, 0, 0, row, row, juce::Time(), {}, juce::Time(), 2, false);
    row->mouseDoubleClick (click);
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore + 1);
    EXPECT_EQ (undo.getUndoDescription(), "Import from YouTube");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);

    // The same row once its file no longer opens as audio: the tab says why, nothing is added.
    undo.clearUndoHistory();
    h.editor->getSession().getFileManager().clearCache();
    ASSERT_TRUE (wav.replaceWithText (juce::String::repeatedString ("not audio at all ", 100)));
    row->mouseDoubleClick (click);
    EXPECT_EQ (panel->getStatusText(), "Could not place \"" + row->getDisplayName() + "\": no audio format reads " + wav.getFullPathName());
    EXPECT_EQ (panel->getStatusColour(), ui::getTheme().error);
    EXPECT_EQ (h.editor->getProject().getNumTracks(), tracksBefore);
    EXPECT_FALSE (undo.canUndo());
}

namespace
{
    /** PATH of one empty folder for the life of the object: no download tool is installed. */
    struct ScopedEmptyPath
    {
        explicit ScopedEmptyPath (const juce::File& folder) : old (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"))
        {
            ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~ScopedEmptyPath() { ::setenv ("PATH", old.toRawUTF8(), 1); }

        const juce::String old;
    };

    const juce::String installTools = "yt-dlp and ffmpeg are not installed. Install Debian's packages yt-dlp and ffmpeg "
                                      "(apt-get install yt-dlp ffmpeg), or give a download address and SHA-256 in the settings.";
} // namespace

TEST (EditorWithoutDownloadTools, TheChatAndTheGameSayWhatToInstallAsTheTabDoes)
{
    test::ScratchFolder empty;
    ScopedEmptyPath path (empty.folder);
    EditorHarness h;
    auto& tab = *h.editor->getFeatures().videoImport().getYouTubeImportPanel();
    ASSERT_TRUE (test::pumpUntil ([&] { return tab.getStatusText().startsWith ("Setup failed: "); }));
    EXPECT_EQ (tab.getStatusText(), "Setup failed: " + installTools);

    // The chat's link.
    auto& chat = *h.editor->getFeatures().chat().getAIChatPanel();
    const auto lastMessage = [&chat]
    {
        auto& list = chat.getMessageList();
        return list.getNumMessages() > 0 ? list.getMessage (list.getNumMessages() - 1).text : juce::String();
    };
    h.editor->getAssistant().getCommandProcessor().onYouTubeImport (link, [] (bool, juce::String) {});
    ASSERT_TRUE (test::pumpUntil ([&] { return lastMessage().startsWith ("The download failed: "); }));
    EXPECT_EQ (lastMessage(), "The download failed: " + installTools);

    // The game's reference download; the next song's page starts without it.
    h.editor->getFeatures().game().showGamePanel (true);
    auto& game = *h.editor->getFeatures().game().getGamePanel();
    auto& engine = game.getEngine();
    engine.enterReferenceSetup ("Night Drive", "The Pilots");
    test::pumpPostedMessages();
    auto& status = *dynamic_cast<juce::Label*> (game.findControl ("downloadStatus"));
    auto& download = *dynamic_cast<juce::Button*> (game.findControl ("download"));
    dynamic_cast<juce::TextEditor*> (game.findControl ("link"))->setText (link);
    download.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return status.getText().startsWith ("Download failed"); }));
    EXPECT_EQ (status.getText(), "Download failed: " + installTools);
    EXPECT_TRUE (download.isEnabled());
    EXPECT_FALSE (status.getText().contains ("wait"));

    engine.enterReferenceSetup ("Daylight", "The Others");
    test::pumpPostedMessages();
    EXPECT_TRUE (status.getText().isEmpty()) << status.getText();
    engine.reset();
}
} // namespace kavrodaw::ui
