#include "LibraryViewTestSupport.h"

#include "app/Logger.h"
#include "cloud/LLMClient.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/clap/ClapEmbedder.h"

namespace kavrodaw::test
{
using ui::SampleBrowser;

namespace
{
struct LogLines
{
    LogLines()
    {
        Logger::setSink ([this] (const juce::String& line)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.add (line);
        });
    }

    ~LogLines() { Logger::setSink ({}); }

    /** The lines (pumped first) that contain the text, cut to start at it. */
    juce::StringArray containing (const juce::String& text)
    {
        pumpFor (20);
        const std::lock_guard<std::mutex> lock (mutex);
        juce::StringArray found;

        for (const auto& line : lines)
            if (line.contains (text))
                found.add (line.fromFirstOccurrenceOf (text, true, false));

        return found;
    }

    void clear()
    {
        pumpFor (20);
        const std::lock_guard<std::mutex> lock (mutex);
        lines.clear();
    }

    std::mutex mutex;
    juce::StringArray lines;
};

struct CatalogueFixture : ::testing::Test
{
    CatalogueFixture()
    {
        owner.setSize (1200, 800);
        owner.addChildComponent (browser);
        browser.setBounds (owner.getLocalBounds());
    }

    ~CatalogueFixture() override
    {
        cloud::LLMClient::clearPerformRequestHook();
    }

    void add (std::vector<library::SampleRecord> records) { ASSERT_EQ (catalogue.db.upsertSamples (records), (int) records.size()); }

    TempCatalogue catalogue;
    juce::Component owner;
    SampleBrowser browser;
};

/** A text embedder that puts every text at one point; the samples are placed around it. */
struct PointEmbedder final : library::ClapEmbedder
{
    bool isReady() const override { return true; }
    std::vector<float> embedText (const juce::String&) const override { return { 1.0f, 0.0f }; }
    std::vector<float> embedAudio (const float*, int, double) const override { return {}; }
};
} // namespace

TEST_F (CatalogueFixture, PagesArriveByScrollingAndARefreshKeepsPaging)
{
    std::vector<library::SampleRecord> records;

    for (int i = 0; i < 450; ++i)
        records.push_back (sampleRecord (juce::String ("/lib/") + (i < 300 ? "kick " : "snare ") + juce::String (i).paddedLeft ('0', 3) + ".wav"));

    add (records);

    // The host's first page: loading, then 200 rows handed over.
    browser.setDatabase (&catalogue.db);
    const auto handOverFirstPage = [this]
    {
        browser.setLoadingState (true);
        EXPECT_TRUE (browser.isLoading);
        EXPECT_TRUE (browser.entries.empty());
        library::LibraryQuery first;
        first.limit = 200;
        std::vector<SampleBrowser::Entry> rows;
        for (const auto& r : catalogue.db.query (first))
            rows.push_back (SampleBrowser::recordToEntry (r));
        browser.setLoadingState (false);
        browser.appendEntries (std::move (rows), true);
    };

    const auto scrollToEnd = [this]
    {
        auto* viewport = browser.list.getViewport();
        viewport->setViewPosition (0, browser.getNumRows() * 28);
    };

    handOverFirstPage();
    browser.showImmediate();
    EXPECT_EQ (browser.entries.size(), 200u);
    EXPECT_EQ (browser.entries[199].name, "kick 199");

    // Scrolling near the end fetches the next page: 400, then a short page of 50 ends paging.
    scrollToEnd();
    EXPECT_TRUE (pumpUntil ([this] { return browser.entries.size() == 400; }));
    EXPECT_TRUE (browser.hasMorePages);
    scrollToEnd();
    EXPECT_TRUE (pumpUntil ([this] { return browser.entries.size() == 450; }));
    EXPECT_FALSE (browser.hasMorePages);
    EXPECT_EQ (browser.pagesLoaded, 3);
    EXPECT_EQ (browser.entries[449].name, "snare 449");
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.isTimerRunning(); }));

    // A refresh replaces the rows but keeps paging as it was; its status names the search.
    handOverFirstPage();
    browser.searchText = "kick";
    browser.refreshFromDatabase();
    EXPECT_EQ (browser.entries.size(), 300u);
    EXPECT_EQ (browser.statusText, "Found 300 results for 'kick'");
    EXPECT_TRUE (browser.hasMorePages);

    // The next page starts at the rows now loaded and comes back short.
    scrollToEnd();
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.hasMorePages; }));
    EXPECT_EQ (browser.entries.size(), 300u);

    browser.searchText.clear();
    browser.refreshFromDatabase();
    EXPECT_EQ (browser.entries.size(), 450u);
    EXPECT_TRUE (browser.statusText.isEmpty());

    // A closed catalogue leaves the rows alone.
    catalogue.db.close();
    browser.bpmSlider.setMinAndMaxValues (100.0, 120.0, juce::sendNotificationSync);
    EXPECT_EQ (browser.entries.size(), 450u);
}

TEST_F (CatalogueFixture, IndicatorsAndFileDrops)
{
    browser.setDatabase (&catalogue.db);
    browser.setAnalysisProgress (5, 0);
    EXPECT_FALSE (browser.scanningLabel.isVisible());
    browser.setAnalysisProgress (0, 10);
    EXPECT_EQ (browser.scanningLabel.getText(), "0% (0/10)");
    browser.setAnalysisProgress (1, 3);
    EXPECT_EQ (browser.scanningLabel.getText(), "33% (1/3)");
    browser.setScanningActive (true);
    browser.resized();
    EXPECT_TRUE (browser.scanningLabel.isVisible());
    EXPECT_FALSE (browser.keyCombo.isVisible());
    browser.setScanningActive (false);
    EXPECT_EQ (browser.scanningLabel.getText(), "Scanning...");
    EXPECT_FALSE (browser.scanningLabel.isVisible());
    EXPECT_TRUE (browser.keyCombo.isVisible());

    const auto folder = catalogue.appData.getRoot().getChildFile ("drop");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));

    EXPECT_TRUE (browser.isInterestedInFileDrag ({ text.getFullPathName(), folder.getFullPathName() }));
    EXPECT_FALSE (browser.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (browser.isInterestedInFileDrag ({ "/missing/a.WAV" }));
    EXPECT_FALSE (browser.isInterestedInFileDrag ({ "relative.wav" }));

    juce::StringArray received;
    browser.onFilesDropped = [&received] (const juce::StringArray& paths) { received = paths; };
    browser.fileDragEnter ({ text.getFullPathName() }, 0, 0);
    EXPECT_TRUE (browser.fileDragOver);
    browser.filesDropped ({ text.getFullPathName(), folder.getFullPathName() }, 0, 0);
    EXPECT_FALSE (browser.fileDragOver);
    EXPECT_EQ (received, juce::StringArray (text.getFullPathName(), folder.getFullPathName()));
}

TEST (AISearchReply, RepliesBecomeQueriesWhateverTheirShape)
{
    struct Case
    {
        juce::String reply;
        juce::String searchText;
        std::optional<double> bpmMin;
        std::optional<juce::String> tagFilter;
    };

    const juce::String deep = juce::String::repeatedString ("{\"a\":", 5000) + "1" + juce::String::repeatedString ("}", 5000);
    const juce::String huge = "{\"searchText\": \"" + juce::String::repeatedString ("x", 10 * 1024 * 1024) + "\"}";

    const Case cases[] = {
        { "Sure! {\"tagFilter\": \"kick\", \"bpmMin\": 95} Hope that helps.", "", 95.0, juce::String ("kick") },
        { "  {\"bpmMin\": \"120\"}  ", "", 120.0, {} },
        { "{\"bpmMin\": 1e300, \"tagFilter\": \"50%, a_b\"}", "", 1e300, juce::String ("50%, a_b") },
        { "[1, 2]", "[1, 2]", {}, {} },
        { "I cannot help with that.", "I cannot help with that.", {}, {} },
        { deep, deep.substring (0, 100), {}, {} },
        { huge, huge.substring (0, 100), {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply.substring (0, 60));
        const auto q = ui::parseAISearchResponse (c.reply);
        EXPECT_EQ (q.searchText, c.searchText);
        EXPECT_EQ (q.bpmMin, c.bpmMin);
        EXPECT_EQ (q.tagFilter, c.tagFilter);
        EXPECT_EQ (q.limit, 2000);
        EXPECT_EQ (q.offset, 0);
    }
}

TEST_F (CatalogueFixture, AISearchRelaxesStepByStepUntilSomethingMatches)
{
    auto kick = sampleRecord ("/lib/kick one.wav", 120.0, {}, juce::String ("kick"));
    auto bass = sampleRecord ("/lib/bass dark.wav", {}, juce::String ("Am"), juce::String ("bass, loop"));
    add ({ kick, bass });
    browser.setDatabase (&catalogue.db);
    cloud::LLMClient client;
    browser.llmClient = &client;
    LogLines log;

    struct Case
    {
        juce::String request, reply;
        juce::StringArray relaxLines, names;
    };

    const Case cases[] = {
        { "kicks", "{\"searchText\": \"zzz\", \"tagFilter\": \"kick\"}", { "relax drop-searchText -> 1" }, { "kick one" } },
        { "hard snare", "{\"tagFilter\": \"snare, kick\", \"bpmMin\": 500, \"bpmMax\": 600}", { "relax all-tags-no-constraints -> 1" }, { "kick one" } },
        { "dark", "{\"searchText\": \"zzz\", \"tagFilter\": \"snare, clap\", \"keyFilter\": \"Am\"}",
          { "relax drop-searchText -> 0", "relax all-tags-no-constraints -> 0", "relax primary-tag+metadata 'snare' -> 0",
            "relax primary-tag-only 'snare' -> 0", "relax original-query -> 1" },
          { "bass dark" } },
        { "zzz", "{\"tagFilter\": \" , ,\", \"keyFilter\": \"Gm\"}", { "relax all-tags-no-constraints -> 2" }, { "bass dark", "kick one" } },
        { "kick please", "Here you go: {\"tagFilter\": \"kick\"} enjoy", {}, { "kick one" } },
        { "qqq", "{\"keyFilter\": \"Gm\"}", { "relax original-query -> 0" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        log.clear();
        cloud::LLMClient::setPerformRequestHook ([reply = c.reply] (const juce::String&)
        {
            cloud::LLMClient::Response r;
            r.success = true;
            r.text = reply;
            return r;
        });

        browser.listMode = 0;
        browser.searchField.setText (c.request, false);
        browser.searchText = c.request;
        browser.performAISearch();
        EXPECT_TRUE (pumpUntil ([this] { return ! browser.aiSearchInProgress; }));
        EXPECT_EQ (log.containing ("relax "), c.relaxLines);
        EXPECT_EQ (visibleNames (browser), c.names);
        EXPECT_EQ (browser.statusText, "Found " + juce::String (c.names.size()) + " results for '" + c.request + "'");
        EXPECT_EQ (browser.listMode, 2);
        EXPECT_TRUE (browser.backButton.isVisible());
        EXPECT_TRUE (browser.searchField.getText().isEmpty());
    }

    // The back button returns to the library list.
    browser.backButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (browser.listMode, 0);
    EXPECT_FALSE (browser.backButton.isVisible());
    EXPECT_EQ (browser.getNumRows(), 2);

    // A failed reply falls back to a text search.
    cloud::LLMClient::setPerformRequestHook ([] (const juce::String&)
    {
        cloud::LLMClient::Response r;
        r.success = false;
        r.text = "no provider";
        return r;
    });
    browser.searchText = "kick";
    browser.performAISearch();
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.aiSearchInProgress; }));
    EXPECT_EQ (browser.statusText, "AI search failed -- falling back to text search");
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "kick one" }));
    EXPECT_EQ (log.containing ("AI search failed -- no provider").size(), 1);
}

TEST_F (CatalogueFixture, AISearchWithoutAModelWithClapAndAfterTheBrowserHasGone)
{
    auto kick = sampleRecord ("/lib/kick one.wav", {}, {}, juce::String ("kick"));
    add ({ kick, sampleRecord ("/lib/pad.wav") });
    browser.setDatabase (&catalogue.db);

    // No client: an ordinary search of the same words.
    browser.searchText = "pad";
    browser.performAISearch();
    EXPECT_FALSE (browser.aiSearchInProgress);
    EXPECT_EQ (browser.statusText, "AI unavailable -- using text search");
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "pad" }));

    // The semantic tier answers first; removed samples are skipped; the model is not asked.
    const auto ids = catalogue.db.query ({});
    ASSERT_EQ (ids.size(), 2u);
    library::EmbeddingIndex index;
    index.setClapEmbedder (std::make_unique<PointEmbedder>());
    index.addClapEmbedding (ids[0].id, { 1.0f, 0.1f }, "kick");
    index.addClapEmbedding (ids[1].id, { 1.0f, 0.3f }, "");
    index.addClapEmbedding (999999, { 1.0f, 0.0f }, "gone");
    browser.embeddingIndex = &index;
    int asked = 0;
    cloud::LLMClient::setPerformRequestHook ([&asked] (const juce::String&) { ++asked; return cloud::LLMClient::Response {}; });
    cloud::LLMClient client;
    browser.llmClient = &client;
    browser.searchText = "punchy";
    browser.performAISearch();
    EXPECT_EQ (browser.statusText, "Found 2 results for 'punchy' (semantic)");
    EXPECT_EQ (browser.getNumRows(), 2);
    EXPECT_EQ (asked, 0);
    browser.embeddingIndex = nullptr;

    // A reply that arrives after the browser is gone is dropped.
    auto late = std::make_unique<SampleBrowser>();
    late->setDatabase (&catalogue.db);
    late->llmClient = &client;
    cloud::LLMClient::setPerformRequestHook ([] (const juce::String&)
    {
        cloud::LLMClient::Response r;
        r.success = true;
        r.text = "{\"tagFilter\": \"kick\"}";
        return r;
    });
    LogLines log;
    late->searchText = "kick";
    late->performAISearch();
    late.reset();
    pumpFor (50);
    EXPECT_EQ (log.containing ("SampleBrowser: AI search for 'kick'").size(), 1);
    EXPECT_TRUE (log.containing ("AI parsed query").isEmpty());
}
} // namespace kavrodaw::test
