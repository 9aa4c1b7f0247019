#include "ui/youtube/YouTubeImportPanel.h"

#include "app/AppSettings.h"
#include "app/SecretStore.h"
#include "cloud/CloudTestSupport.h"
#include "support/Contrast.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/youtube/YoutubeLegalOverlay.h"
#include "youtube/DependencyManager.h"
#include "youtube/ImportManager.h"
#include "youtube/YouTubeTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kavrodaw::ui
{
namespace
{
    using test::ScriptedResponse;

    juce::MemoryBlock pngOf (juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 32, 18, true);
        juce::Graphics (image).fillAll (colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    juce::String videoItem (const juce::String& id, const juce::String& title, const juce::String& thumbnail)
    {
        return R"({"id":")" + id + R"(","snippet":{"title":")" + title + R"(","channelTitle":"Channel","thumbnails":{"medium":{"url":")"
               + thumbnail + R"("}}},"contentDetails":{"duration":"PT4M13S"},"statistics":{"viewCount":"15300"}})";
    }

    /** A panel over fake tools, a scripted Data API and a private application-data folder. */
    class ImportPanel : public ::testing::Test
    {
    protected:
        ImportPanel() : dataApi ("KAVRO_YOUTUBEDATA_BASE_URL", server.getBaseUrl().toRawUTF8())
        {
            test::installFakeTools (tools.folder);
            youtube::DependencyManager::Options options;
            options.searchPath = tools.folder.getFullPathName();
            options.binDir = tools.folder.getChildFile ("empty-bin");
            dependencies = std::make_unique<youtube::DependencyManager> (options);
            imports = std::make_unique<youtube::ImportManager> (*dependencies);
            // The Data API answers with whatever the test set last.
            server.setFallback ([this] (const test::RecordedRequest& request)
            {
                const std::lock_guard<std::mutex> held (repliesLock);
                if (request.path == "/youtube/v3/search")
                    return ScriptedResponse::json (200, searchReply);
                if (request.path == "/youtube/v3/videos")
                    return ScriptedResponse::json (200, videosReply);
                return ScriptedResponse::text (404, "no such file");
            });
        }

        void setReplies (const juce::String& search, const juce::String& videos)
        {
            const std::lock_guard<std::mutex> held (repliesLock);
            searchReply = search;
            videosReply = videos;
        }

        ~ImportPanel() override
        {
            panel.reset();
            imports.reset();
            test::setMarker (tools.folder, "open");
        }

        YouTubeImportPanel& makePanel (bool accepted = true)
        {
            AppSettings::setAcceptedYouTubeImportLegal (accepted);
            panel = std::make_unique<YouTubeImportPanel> (*dependencies, *imports);
            panel->setBounds (0, 0, 420, 760);
            return *panel;
        }

        void enter (const juce::String& text)
        {
            panel->getSearchBox().setText (text, false);
            panel->getSearchButton().onClick();
        }

        /** Search results for the ids, each with a thumbnail at /<id>.png on the scripted server. */
        void serveSearch (const juce::StringArray& ids)
        {
            juce::StringArray searchItems, videoItems;
            for (const auto& id : ids)
            {
                searchItems.add (R"({"id":{"videoId":")" + id + R"("}})");
                videoItems.add (videoItem (id, "Title " + id, server.getBaseUrl() + "/" + id + ".png"));
            }
            setReplies (R"({"items":[)" + searchItems.joinIntoString (",") + "]}", R"({"items":[)" + videoItems.joinIntoString (",") + "]}");
        }

        int requestsFor (const juce::String& path) const
        {
            int n = 0;
            for (const auto& r : server.getRequests())
                n += r.path == path ? 1 : 0;
            return n;
        }

        std::mutex repliesLock;
        juce::String searchReply, videosReply;
        test::TempAppData appData;
        test::ScriptedHttpServer server;
        test::ScopedEnvironment dataApi;
        test::ScratchFolder tools;
        std::unique_ptr<youtube::DependencyManager> dependencies;
        std::unique_ptr<youtube::ImportManager> imports;
        std::unique_ptr<YouTubeImportPanel> panel;
    };

    const juce::String watch ("https://www.youtube.com/watch?v=");
} // namespace

TEST_F (ImportPanel, TheNoticeComesOnceAndHoldsImportsBackUntilTicked)
{
    auto& p = makePanel (false);
    ASSERT_TRUE (p.isLegalNoticeShown());
    EXPECT_EQ (p.getLegalOverlay()->getBounds(), p.getLocalBounds());

    enter (watch + "abcdefghijk");
    EXPECT_EQ (p.getStatusText(), "Please read and accept the YouTube notice to continue.");
    EXPECT_TRUE (imports->getJobs().empty());

    // Unticking does nothing; ticking stores the acceptance and takes the notice away.
    auto& toggle = p.getLegalOverlay()->getAcceptToggle();
    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (AppSettings::hasAcceptedYouTubeImportLegal());
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.onClick();
    EXPECT_TRUE (AppSettings::hasAcceptedYouTubeImportLegal());
    EXPECT_TRUE (test::pumpUntil ([&] { return ! p.isLegalNoticeShown(); }));

    enter (watch + "abcdefghijk");
    EXPECT_EQ (p.getStatusText(), "Importing video, fetching title...");

    panel.reset();
    EXPECT_FALSE (makePanel (true).isLegalNoticeShown());
}

TEST_F (ImportPanel, LinksWithoutAVideoIdStartNothing)
{
    auto& p = makePanel();
    const juce::String longLink = watch + juce::String::repeatedString ("x", 10 * 1024);
    const struct
    {
        juce::String text;
        juce::String status;
    } cases[] = {
        { "", "" },
        { "   ", "" },
        { longLink, "Invalid YouTube URL" },
        { watch + "abcdefghij", "Invalid YouTube URL" }, // ten characters
        { "javascript:alert(1)", "Invalid YouTube URL" },
        { "https://youtu.be/", "Invalid YouTube URL" },
        { "https://example.com/watch?v=abcdefghijk", "Invalid YouTube URL" },
        { watch + "abcdefghijk!", "Invalid YouTube URL" },              // the reader keeps what follows the id
        { "https://youtu.be/abcdefghijk please", "Invalid YouTube URL" },
        { "https://www.youtube.com/shorts/abcdefghijk", "Invalid YouTube URL" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 60));
        p.getSearchBox().clear();
        enter (c.text);
        EXPECT_EQ (p.getStatusText(), c.status);
        EXPECT_FALSE (p.isApiKeyPromptVisible());
    }
    test::pumpPostedMessages();
    EXPECT_TRUE (imports->getJobs().empty());
    EXPECT_EQ (test::ytDlpCalls (tools.folder), 0);
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (ImportPanel, MissingToolsAreNamedWithTheirInstallWholeInThePaneAndSaidAgainToEveryImport)
{
    // No tool installed and no download address: the set-up cannot succeed by waiting.
    test::ScratchFolder nothing;
    youtube::DependencyManager::Options options;
    options.searchPath = nothing.folder.getFullPathName();
    options.binDir = nothing.folder.getChildFile ("bin");
    options.sourceFor = [] (const juce::String&) { return youtube::DependencyManager::ToolSource {}; };
    imports.reset();
    dependencies = std::make_unique<youtube::DependencyManager> (options);
    imports = std::make_unique<youtube::ImportManager> (*dependencies);
    auto& p = makePanel();

    ASSERT_TRUE (test::pumpUntil ([&] { return p.getStatusText().startsWith ("Setup failed: "); }));
    const auto failure = p.getStatusText();
    EXPECT_TRUE (failure.contains ("yt-dlp") && failure.contains ("ffmpeg") && failure.contains ("apt-get install yt-dlp ffmpeg"))
        << failure;

    const auto wholeTextFits = [&p]
    {
        const auto& label = p.getStatusLabel();
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (label.getFont(), label.getText(), 0.0f, 0.0f, (float) area.getWidth(), juce::Justification::centred);
        const auto needed = glyphs.getBoundingBox (0, -1, true).getHeight();
        const auto lines = (int) ((float) area.getHeight() / label.getFont().getHeight());
        return label.getMinimumHorizontalScale() >= 1.0f && needed <= (float) area.getHeight() + 0.5f
               && lines * label.getFont().getHeight() >= needed - 0.5f;
    };
    for (const int width : { 420, 260 })
    {
        SCOPED_TRACE (width);
        p.setSize (width, 760);
        EXPECT_TRUE (wholeTextFits()) << "the label draws every word, unsqueezed, at " << p.getStatusLabel().getHeight() << " px";
    }

    // A pasted link, or a result's download, hears the same plain reason, not a promise.
    enter ("https://youtu.be/abcdefghijk");
    EXPECT_EQ (p.getStatusText(), failure);
    EXPECT_TRUE (wholeTextFits());
    test::pumpPostedMessages();
    EXPECT_TRUE (imports->getJobs().empty());
}

TEST_F (ImportPanel, TheKeyIsAskedForOnlyOnTheDataApiRoadAndKeptAsASecret)
{
    auto& p = makePanel();
    enter ("drums");
    EXPECT_TRUE (p.isApiKeyPromptVisible());
    EXPECT_TRUE (p.getApiKeyEditor().isVisible());
    EXPECT_EQ (p.getStatusText(), "Please enter a YouTube API key to search (or paste a URL to import directly)");
    EXPECT_EQ (server.getRequestCount(), 0);

    p.getApiKeyEditor().setText ("   ", false);
    p.getSaveKeyButton().onClick();
    EXPECT_TRUE (p.isApiKeyPromptVisible());

    p.getApiKeyEditor().setText ("  secret-key-1234 ", false);
    p.getSaveKeyButton().onClick();
    EXPECT_FALSE (p.isApiKeyPromptVisible());
    EXPECT_FALSE (p.getApiKeyEditor().isVisible());
    EXPECT_EQ (p.getStatusText(), "API key saved");
    EXPECT_EQ (SecretStore::get ("youtubeApiKey"), "secret-key-1234");
    EXPECT_FALSE (AppSettings::getSettingsFile().loadFileAsString().contains ("secret-key-1234"));

    // A new panel finds the key: a search goes out at once, with it.
    serveSearch ({ "abcdefghijk" });
    panel.reset();
    auto& again = makePanel();
    enter ("drums");
    EXPECT_EQ (again.getStatusText(), "Searching...");
    ASSERT_TRUE (test::pumpUntil ([&] { return again.getStatusText() == "1 results"; }));
    EXPECT_TRUE (server.getRequests().front().query.contains ("key=secret-key-1234"));

    // The backend road needs no key of the user's: no prompt, the service answers.
    SecretStore::remove ("youtubeApiKey");
    AppSettings::setApiKeySource ("gateway");
    panel.reset();
    auto& gateway = makePanel();
    enter ("drums");
    EXPECT_FALSE (gateway.isApiKeyPromptVisible());
    ASSERT_TRUE (test::pumpUntil ([&] { return gateway.getStatusText().startsWith ("Error: "); }));
    EXPECT_EQ (gateway.getStatusText(), "Error: Sign in to use YouTube search via backend.");
    EXPECT_EQ (gateway.getStatusColour(), getTheme().error);
}

TEST_F (ImportPanel, ResultsShowTheirOwnThumbnailsFromTheServerThenFromTheCache)
{
    auto& p = makePanel();
    p.setApiKey ("k");
    serveSearch ({ "aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc" });
    server.addRoute ("GET", "/aaaaaaaaaaa.png", ScriptedResponse::binary (200, pngOf (juce::Colours::red), "image/png"));
    server.addRoute ("GET", "/bbbbbbbbbbb.png", ScriptedResponse::text (200, "<html>not an image</html>", "text/html"));
    server.addRoute ("GET", "/ccccccccccc.png", ScriptedResponse::text (404, "gone"));

    enter ("three");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getStatusText() == "3 results"; })) << p.getStatusText();
    EXPECT_EQ (p.getSearchHistory(), juce::StringArray ("three"));
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getThumbnails().size() == 3 && p.getThumbnails()[0].isValid(); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return requestsFor ("/ccccccccccc.png") == 1 && requestsFor ("/bbbbbbbbbbb.png") == 1; }));
    test::pumpFor (200);
    EXPECT_FALSE (p.getThumbnails()[1].isValid()); // HTML: the empty box, nothing cached
    EXPECT_FALSE (p.getThumbnails()[2].isValid());
    const auto cache = YouTubeImportPanel::thumbnailCacheDir();
    EXPECT_TRUE (cache.getChildFile ("aaaaaaaaaaa.jpg").existsAsFile());
    EXPECT_FALSE (cache.getChildFile ("bbbbbbbbbbb.jpg").exists());

    // Selecting shows the details; the image is painted into its row.
    p.getResultList().selectRow (0);
    EXPECT_EQ (p.getSelectedIndex(), 0);
    EXPECT_TRUE (p.getImportButton().isVisible());
    juce::Image shot (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    juce::Graphics g (shot);
    p.paintEntireComponent (g, true);
    const auto row = p.getResultList().getRowPosition (0, false).translated (p.getResultList().getX(), p.getResultList().getY());
    const auto pixel = shot.getPixelAt (row.getX() + 44, row.getY() + 28);
    EXPECT_GT (pixel.getRed(), 200);
    EXPECT_LT (pixel.getGreen(), 60);

    // The same video found again comes from the disk cache, without a request.
    serveSearch ({ "bbbbbbbbbbb", "aaaaaaaaaaa" });
    enter ("again");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getStatusText() == "2 results" && p.getThumbnails()[1].isValid(); }))
        << p.getStatusText();
    EXPECT_EQ (requestsFor ("/aaaaaaaaaaa.png"), 1);
    EXPECT_EQ (p.getSearchHistory(), juce::StringArray ({ "again", "three" }));
}

TEST_F (ImportPanel, RepliesThatAreNotResultsKeepThePanelAsItWas)
{
    auto& p = makePanel();
    p.setApiKey ("k");
    serveSearch ({ "aaaaaaaaaaa" });
    enter ("first");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getStatusText() == "1 results"; }));

    const struct
    {
        juce::String body;
        juce::String status;
        int results;
    } cases[] = {
        { "<html>busy</html>", "Error: Invalid JSON response from YouTube search", 1 },
        { R"({"kind":"youtube#searchListResponse"})", "0 results", 0 }, // no "items": an empty page
        { R"({"error":{"message":"API key not valid"}})", "Error: API key not valid", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        setReplies (c.body, "{}");
        enter ("again");
        ASSERT_TRUE (test::pumpUntil ([&] { return p.getStatusText() == c.status; }));
        EXPECT_EQ ((int) p.getResults().size(), c.results);
    }

    // Ten thousand items: the reply's cap holds and ids of other shapes are dropped.
    juce::StringArray searchItems, videoItems;
    for (int i = 0; i < 10000; ++i)
    {
        const auto id = "v" + juce::String (i).paddedLeft ('0', 10);
        searchItems.add (R"({"id":{"videoId":")" + id + R"("}})");
        videoItems.add (videoItem (i == 0 ? juce::String ("../../x.wav") : id, "T", ""));
    }
    setReplies (R"({"items":[)" + searchItems.joinIntoString (",") + "]}", R"({"items":[)" + videoItems.joinIntoString (",") + "]}");
    enter ("many");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getStatusText() == "49 results"; }));
    EXPECT_EQ (p.getResults().front().videoId, "v0000000001");
}

TEST_F (ImportPanel, ALateThumbnailLandsOnlyOnItsOwnVideo)
{
    auto& p = makePanel();
    p.setApiKey ("k");
    auto gate = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse slowImage;
    slowImage.headers.set ("Content-Type", "image/png");
    slowImage.chunks.push_back ({ {}, 0, gate, pngOf (juce::Colours::green) });
    server.addRoute ("GET", "/aaaaaaaaaaa.png", slowImage);

    serveSearch ({ "aaaaaaaaaaa" });
    enter ("first");
    ASSERT_TRUE (test::pumpUntil ([&] { return requestsFor ("/aaaaaaaaaaa.png") == 1; }));

    // A newer search puts another video in row 0 before the first thumbnail arrives.
    setReplies (R"({"items":[{"id":{"videoId":"bbbbbbbbbbb"}}]})", "{\"items\":[" + videoItem ("bbbbbbbbbbb", "B", "") + "]}");
    enter ("second");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getResults().size() == 1 && p.getResults()[0].videoId == "bbbbbbbbbbb"; }));

    gate->signal();
    const auto cached = YouTubeImportPanel::thumbnailCacheDir().getChildFile ("aaaaaaaaaaa.jpg");
    ASSERT_TRUE (test::pumpUntil ([&] { return cached.existsAsFile(); }));
    test::pumpFor (300);
    EXPECT_FALSE (p.getThumbnails()[0].isValid());
}

TEST_F (ImportPanel, ThreeImportsRunAndFinishIntoTheHistoryOnce)
{
    auto& p = makePanel();
    test::setMarker (tools.folder, "gate");
    const juce::StringArray ids { "abcdefghijk", "ABCDEFGHIJK", "0123456789_" };
    for (const auto& id : ids)
        enter ("https://youtu.be/" + id);
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getJobDisplays().size() == 3 && test::ytDlpCalls (tools.folder) >= 6; }));

    // At UI scale 1 the downloads block is 176 high: heading 20, rows, Cancel 26, a gap of 2 and the status 18.
    p.resized();
    EXPECT_EQ (p.getDownloadsArea().getHeight(), 176 - 20 - 26 - 2 - 18);
    EXPECT_TRUE (p.getCancelButton().isVisible());
    juce::Image shot (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    juce::Graphics g (shot);
    p.paintEntireComponent (g, true);

    test::setMarker (tools.folder, "open");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getCompletedImports().size() == 3 && p.getJobDisplays().empty(); }));
    EXPECT_TRUE (p.getStatusText().startsWith ("Ready! Drag \""));
    EXPECT_EQ (p.getStatusColour(), getTheme().success);
    EXPECT_EQ (p.getNumCompletedRows(), 3);
    EXPECT_FALSE (p.getCancelButton().isVisible());

    // The same video again answers from the cache: the ready line, no second entry.
    enter ("https://youtu.be/" + ids[0]);
    test::pumpPostedMessages();
    EXPECT_EQ (p.getCompletedImports().size(), 3u);

    const auto stored = AppSettings::getValue ("youtubeDownloadHistoryV2");
    ASSERT_EQ (stored.size(), 3);
    juce::StringArray storedIds;
    for (int i = 0; i < 3; ++i)
    {
        storedIds.add (stored[i]["videoId"].toString());
        EXPECT_EQ (stored[i]["title"].toString(), "Tool Title");
        EXPECT_EQ (juce::File (stored[i]["path"].toString()), imports->getCachedWav (storedIds[i]));
    }
    storedIds.sort (false);
    auto sortedIds = ids;
    sortedIds.sort (false);
    EXPECT_EQ (storedIds, sortedIds);
}

TEST_F (ImportPanel, CancelEndsEveryRunningImport)
{
    auto& p = makePanel();
    test::setMarker (tools.folder, "gate");
    enter ("https://youtu.be/abcdefghijk");
    enter ("https://youtu.be/ABCDEFGHIJK");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getJobDisplays().size() == 2 && p.getCancelButton().isVisible(); }));
    p.getCancelButton().onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getJobDisplays().empty() && ! imports->hasActiveJobs(); }));
    EXPECT_TRUE (p.getCompletedImports().empty());
    EXPECT_TRUE (p.getStatusText().startsWith ("Error: "));
}

TEST_F (ImportPanel, HistoryReadsTheOldFormatAndSkipsWhatItCannotUse)
{
    const auto folder = appData.getRoot().getChildFile ("wavs");
    ASSERT_TRUE (folder.createDirectory());
    const auto one = folder.getChildFile ("one.wav"), two = folder.getChildFile ("two.wav");
    ASSERT_TRUE (one.replaceWithText ("x"));
    ASSERT_TRUE (two.replaceWithText ("x"));
    AppSettings::setValue ("youtubeDownloadHistory", "First|" + one.getFullPathName() + ";no bar here;|" + two.getFullPathName()
                                                         + ";Second|" + two.getFullPathName() + ";Again|" + one.getFullPathName()
                                                         + ";Gone|" + folder.getChildFile ("gone.wav").getFullPathName());
    {
        auto& p = makePanel();
        ASSERT_EQ (p.getCompletedImports().size(), 2u);
        EXPECT_EQ (p.getCompletedImports()[0].title, "First");
        EXPECT_EQ (p.getCompletedImports()[1].file, two);
        EXPECT_EQ (p.getNumCompletedRows(), 2);
        const auto stored = AppSettings::getValue ("youtubeDownloadHistoryV2");
        ASSERT_EQ (stored.size(), 2);
        EXPECT_EQ (stored[1]["title"].toString(), "Second");
        // The entry whose file is gone is not listed, and the panel says so.
        EXPECT_EQ (p.getStatusText(), "1 earlier download is no longer listed: its file is gone (Gone)");
        EXPECT_EQ (p.getStatusColour(), getTheme().warning);
    }

    // The newer format: objects of the wrong shape are skipped, the rest kept, the video id read back.
    const auto parsed = juce::JSON::parse (R"([{"title":5,"path":"/x.wav"}, "text", 7, {"title":"no path"},
        {"title":"Kept","path":")" + one.getFullPathName() + R"(","videoId":"abcdefghijk"},
        {"title":"Same file","path":")" + one.getFullPathName() + R"("},
        {"title":"Bad id","path":")" + two.getFullPathName() + R"(","videoId":"../../etc"},
        {"title":"Moved away","path":")" + folder.getChildFile ("moved.wav").getFullPathName() + R"("},
        {"title":"  ","path":")" + folder.getChildFile ("untitled.wav").getFullPathName() + R"("}])");
    AppSettings::setValue ("youtubeDownloadHistoryV2", parsed);
    panel.reset();
    auto& p = makePanel();
    EXPECT_EQ (p.getStatusText(), "2 earlier downloads are no longer listed: their files are gone (Moved away, untitled.wav)");
    ASSERT_EQ (p.getCompletedImports().size(), 2u);
    EXPECT_EQ (p.getCompletedImports()[0].videoId, "abcdefghijk");
    EXPECT_EQ (p.getCompletedImports()[1].videoId, "");
    EXPECT_EQ (p.getCompletedImports()[1].title, "Bad id");
}

TEST_F (ImportPanel, HistoryRowsDragTheirFileAndPlaceItAtThePlayhead)
{
    const auto wav = appData.getRoot().getChildFile ("Song Name.wav");
    ASSERT_TRUE (wav.replaceWithText ("x"));
    const auto parsed = juce::JSON::parse (R"([{"title":"   ","path":")" + wav.getFullPathName() + R"(","videoId":"abcdefghijk"}])");
    AppSettings::setValue ("youtubeDownloadHistoryV2", parsed);

    auto& p = makePanel();
    ASSERT_EQ (p.getNumCompletedRows(), 1);
    auto* row = p.getCompletedRow (0);
    EXPECT_EQ (row->getHeight(), 30);
    const auto description = row->makeDragDescription();
    EXPECT_TRUE ((bool) description["youtubeAudio"]);
    EXPECT_EQ (description["path"].toString(), wav.getFullPathName());
    EXPECT_EQ (description["clipName"].toString(), "Song Name");
    juce::String folderTooltip;
    for (auto* child : row->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Folder")
            folderTooltip = button->getTooltip();
    EXPECT_EQ (folderTooltip, "Show in File Manager") << "the words of this system's desktop";

    juce::String placedId, placedTitle;
    juce::File placedFile;
    juce::Result answer = juce::Result::ok();
    p.onImportToTimeline = [&] (const juce::String& id, const juce::String& title, const juce::File& file)
    {
        placedId = id;
        placedTitle = title;
        placedFile = file;
        return answer;
    };
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent click (source, {}, {}, 1.0f, 0, 0, 0, 0, row, row, juce::Time(), {}, juce::Time(), 2, false);
    const auto statusBefore = p.getStatusText();
    row->mouseDoubleClick (click);
    EXPECT_EQ (placedId, "abcdefghijk");
    EXPECT_EQ (placedFile, wav);
    EXPECT_EQ (placedTitle, "Song Name") << "a blank title places the clip under the name a drag gives it";
    EXPECT_EQ (p.getStatusText(), statusBefore);

    // Audio the editor could not place: the tab says why.
    answer = juce::Result::fail ("no audio format reads " + wav.getFullPathName());
    row->mouseDoubleClick (click);
    EXPECT_EQ (p.getStatusText(), "Could not place \"Song Name\": no audio format reads " + wav.getFullPathName());
    EXPECT_EQ (p.getStatusColour(), getTheme().error);

    // A drag starts once the pointer has moved 6 from the press, and once until the release.
    const auto dragTo = [&] (float x)
    {
        row->mouseDrag (juce::MouseEvent (source, { 10.0f + x, 10.0f }, {}, 1.0f, 0, 0, 0, 0, row, row, juce::Time(), { 10.0f, 10.0f },
                                          juce::Time(), 1, true));
    };
    dragTo (5.0f);
    EXPECT_FALSE (row->isDragging());
    dragTo (6.0f);
    EXPECT_TRUE (row->isDragging());
    row->mouseUp (click);
    EXPECT_FALSE (row->isDragging());
    ASSERT_TRUE (wav.deleteFile());
    dragTo (20.0f);
    EXPECT_FALSE (row->isDragging()) << "a row whose file has gone does not drag";
}

// A history row's words read in every theme: its title and the "drag" beside its Folder button.
TEST_F (ImportPanel, HistoryRowTextReadsInEveryTheme)
{
    const auto wav = appData.getRoot().getChildFile ("Song Name.wav");
    ASSERT_TRUE (wav.replaceWithText ("x"));
    AppSettings::setValue ("youtubeDownloadHistoryV2",
                           juce::JSON::parse (R"([{"title":"Song Name","path":")" + wav.getFullPathName() + R"(","videoId":"abcdefghijk"}])"));
    for (const auto* themeName : { "light", "dark", "midnight", "nocrix" })
    {
        SCOPED_TRACE (themeName);
        setTheme (Theme::createThemeByName (themeName, 1.0f));
        panel.reset();
        auto& p = makePanel();
        ASSERT_EQ (p.getNumCompletedRows(), 1);
        auto* row = p.getCompletedRow (0);
        row->setSize (400, 30);
        const auto image = row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f);
        // Where the row draws "drag": right-aligned in the 52 pixels left of the Folder button's column.
        EXPECT_GE (kavrodaw::test::textContrastIn (image, { row->getWidth() - 134, 0, 52, row->getHeight() }), 3.0) << "drag";
        EXPECT_GE (kavrodaw::test::textContrastIn (image, { 22, 0, 120, row->getHeight() }), 3.0) << "the title";
    }
    panel.reset();
    resetTheme();
}

TEST (ImportPanelText, ViewCounts)
{
    EXPECT_EQ (YouTubeImportPanel::formatViews (1234567), "1M views");
    EXPECT_EQ (YouTubeImportPanel::formatViews (15300), "15K views");
    EXPECT_EQ (YouTubeImportPanel::formatViews (999), "999 views");
    EXPECT_EQ (YouTubeImportPanel::formatViews (0), "0 views");
}
} // namespace kavrodaw::ui
