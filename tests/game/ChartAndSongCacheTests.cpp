#include "GameTestSupport.h"
#include "app/AppSettings.h"
#include "game/DeezerSongCache.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kavrodaw::game
{
namespace
{
    using test::ScriptedResponse;

    juce::String chartJson (int items, const juce::String& prefix = "Song")
    {
        juce::MemoryOutputStream json;
        json << "{\"data\": [";
        for (int i = 0; i < items; ++i)
            json << (i > 0 ? "," : "") << "{\"title_short\": \"" << prefix << " " << i << "\", \"title\": \"Long " << i
                 << "\", \"preview\": \"https://cdn.example.com/p" << i << ".mp3\", \"artist\": {\"name\": \"Artist " << i
                 << "\"}, \"album\": {\"cover_medium\": \"https://cdn.example.com/c" << i << ".jpg\"}}";
        json << "]}";
        return json.toString();
    }

    /** A private settings folder and a scripted chart API that "deezerBaseUrl" points at. */
    class ChartTest : public ::testing::Test
    {
    protected:
        ChartTest() { AppSettings::setValue (juce::Identifier ("deezerBaseUrl"), server.getBaseUrl()); }

        void serve (int chartId, ScriptedResponse response)
        {
            server.addRoute ("GET", "/chart/" + juce::String (chartId) + "/tracks", std::move (response));
        }

        struct Answer
        {
            int calls = 0;
            std::vector<SongEntry> songs;
            juce::String error;
        };

        std::shared_ptr<Answer> fetch (DeezerChartClient& client, int chartId)
        {
            auto answer = std::make_shared<Answer>();
            client.fetchChart (chartId, 100, [answer] (std::vector<SongEntry> s) { ++answer->calls; answer->songs = std::move (s); },
                               [answer] (juce::String e) { ++answer->calls; answer->error = e; });
            return answer;
        }

        std::shared_ptr<Answer> fetchToEnd (int chartId)
        {
            DeezerChartClient client;
            auto answer = fetch (client, chartId);
            EXPECT_TRUE (test::pumpUntil ([&] { return answer->calls > 0; }));
            return answer;
        }

        test::TempAppData appData;
        test::ScriptedHttpServer server;
    };

    class SongCacheTest : public ChartTest
    {
    protected:
        SongCacheTest() { cache.setCacheDir (appData.getRoot().getChildFile ("charts")); }

        std::vector<SongEntry> spin (int chartId, const juce::String& decade, const juce::String& mood, int count)
        {
            auto result = std::make_shared<std::optional<std::vector<SongEntry>>>();
            cache.getOrFetch (chartId, decade, mood, count, [result] (std::vector<SongEntry> s) { *result = std::move (s); });
            EXPECT_TRUE (test::pumpUntil ([&] { return result->has_value(); }));
            return result->value_or (std::vector<SongEntry> {});
        }

        void writeCacheAged (int chartId, int items, juce::int64 ageMs)
        {
            std::vector<SongEntry> entries;
            for (int i = 0; i < items; ++i)
                entries.push_back ({ "Cached " + juce::String (i), "Band", "Pop", {}, {}, {}, {} });
            ASSERT_TRUE (cache.writeCache (chartId, entries).wasOk());
            ASSERT_TRUE (cache.cacheFileFor (chartId).setLastModificationTime (
                juce::Time (juce::Time::currentTimeMillis() - ageMs)));
        }

        DeezerSongCache cache;
    };

    constexpr juce::int64 hour = 3600000;
} // namespace

TEST_F (ChartTest, AddressesAndGenres)
{
    const auto base = server.getBaseUrl();
    EXPECT_EQ (DeezerChartClient::buildChartUrl (116, 0), base + "/chart/116/tracks?limit=1");
    EXPECT_EQ (DeezerChartClient::buildChartUrl (116, 500), base + "/chart/116/tracks?limit=100");
    EXPECT_EQ (DeezerChartClient::buildChartUrl (0, -4), base + "/chart/0/tracks?limit=1");

    AppSettings::setValue (juce::Identifier ("deezerBaseUrl"), "http://charts.example.com");
    EXPECT_EQ (DeezerChartClient::buildChartUrl (2, 50), "https://api.deezer.com/chart/2/tracks?limit=50")
        << "plain http to another machine is refused";

    const std::pair<const char*, int> names[] = { { "  hip hop ", 116 }, { "Funk", 169 }, { "Country", 0 }, { "", 0 },
                                                  { "Polka", 0 }, { "Latin", 2 }, { "edm", 113 }, { "KPOP", 197 } };
    for (const auto& [name, id] : names)
        EXPECT_EQ (DeezerChartClient::genreIdForName (name), id) << name;
}

TEST_F (ChartTest, ParsingKeepsOnlySongsWithTitleAndArtist)
{
    const auto songs = DeezerChartClient::parseChartJson (juce::JSON::parse (R"({"data": [
        {"title_short": "", "title": "Full Title", "artist": {"name": "A"}, "album": {"cover_big": "big.jpg"}},
        {"title_short": "No Artist"},
        {"title_short": "Nameless", "artist": {"id": 4}},
        {"title_short": "Bare", "artist": {"name": "B"}, "album": {}},
        7,
        {"title_short": 42, "artist": {"name": "C"}, "preview": "p.mp3"}]})"));
    ASSERT_EQ (songs.size(), 3u);
    EXPECT_EQ (songs[0].title, "Full Title");
    EXPECT_EQ (songs[0].coverUrl, "big.jpg");
    EXPECT_EQ (songs[1].coverUrl, "");
    EXPECT_EQ (songs[2].title, "42");
    EXPECT_EQ (songs[2].previewUrl, "p.mp3");
    EXPECT_TRUE (DeezerChartClient::parseChartJson (juce::JSON::parse ("{\"data\": {}}")).empty());
}

TEST_F (ChartTest, FetchOutcomes)
{
    serve (173, ScriptedResponse::json (200, chartJson (3)));
    serve (999, ScriptedResponse::json (200, chartJson (2)));
    serve (5, ScriptedResponse::json (200, "{}"));
    serve (6, ScriptedResponse::json (200, "{\"data\": [ oops"));
    serve (7, ScriptedResponse::json (200, chartJson (100000)));
    serve (8, ScriptedResponse::truncated (200, chartJson (3), 30));

    const auto soundtrack = fetchToEnd (173);
    ASSERT_EQ (soundtrack->songs.size(), 3u);
    EXPECT_EQ (soundtrack->songs[0].genre, "Soundtrack");
    EXPECT_EQ (soundtrack->songs[0].coverUrl, "https://cdn.example.com/c0.jpg");
    EXPECT_EQ (fetchToEnd (999)->songs.at (0).genre, "");

    const auto empty = fetchToEnd (5);
    EXPECT_TRUE (empty->error.isEmpty());
    EXPECT_TRUE (empty->songs.empty());
    EXPECT_EQ (fetchToEnd (6)->error, "Invalid JSON response from Deezer");
    EXPECT_EQ (fetchToEnd (7)->error, "Invalid JSON response from Deezer") << "past the size cap";
    EXPECT_EQ (fetchToEnd (8)->error, "Invalid JSON response from Deezer") << "a cut body";
    EXPECT_EQ (server.getRequests().front().query, "limit=100");

    juce::String deadUrl;
    {
        test::ScriptedHttpServer gone;
        deadUrl = gone.getBaseUrl();
    }
    AppSettings::setValue (juce::Identifier ("deezerBaseUrl"), deadUrl);
    EXPECT_EQ (fetchToEnd (116)->error, "Network error: could not reach Deezer");
}

TEST_F (ChartTest, CancelReachesOnlyEarlierRequests)
{
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::json (200, chartJson (2));
    held.chunks.front().gate = gate;
    serve (132, held);
    serve (152, ScriptedResponse::json (200, chartJson (4)));

    DeezerChartClient client;
    const auto early = fetch (client, 132);
    ASSERT_TRUE (server.waitForRequests (1));
    client.cancelAll();
    const auto later = fetch (client, 152);
    gate->signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return later->calls > 0 && client.getNumRunning() == 0; }));
    test::pumpPostedMessages();
    EXPECT_EQ (later->songs.size(), 4u);
    EXPECT_EQ (early->calls, 0);
}

TEST (BuiltInSongs, TheListHasItsColumnsAndCounts)
{
    const auto all = getAllSongs();
    ASSERT_EQ (all.size(), 204u);
    std::map<juce::String, int> genres, decades, moods;
    std::set<std::pair<juce::String, juce::String>> distinct;
    juce::StringArray genreOrder;
    for (const auto& s : all)
    {
        ++genres[s.genre];
        ++decades[s.decade];
        ++moods[s.mood];
        distinct.insert ({ s.title, s.artist });
        genreOrder.addIfNotAlreadyThere (s.genre);
        EXPECT_TRUE (s.title.isNotEmpty() && s.artist.isNotEmpty() && s.coverUrl.isEmpty() && s.previewUrl.isEmpty());
    }
    EXPECT_EQ (genreOrder, juce::StringArray ({ "Pop", "Rock", "Hip-Hop", "Electronic", "R&B", "Jazz", "Metal", "Country" }));
    EXPECT_EQ (genres, (std::map<juce::String, int> { { "Pop", 15 }, { "Rock", 14 }, { "Hip-Hop", 11 }, { "Electronic", 77 },
                                                      { "R&B", 10 }, { "Jazz", 6 }, { "Metal", 66 }, { "Country", 5 } }));
    EXPECT_EQ (decades, (std::map<juce::String, int> { { "1950s", 2 }, { "1960s", 2 }, { "1970s", 11 }, { "1980s", 22 },
                                                       { "1990s", 43 }, { "2000s", 49 }, { "2010s", 57 }, { "2020s", 18 } }));
    EXPECT_EQ (moods, (std::map<juce::String, int> { { "Energetic", 60 }, { "Dark", 56 }, { "Uplifting", 36 },
                                                     { "Melancholic", 28 }, { "Chill", 24 } }));
    EXPECT_EQ (distinct.size(), 203u) << "one song stands under Pop and under R&B";
    EXPECT_TRUE (getFilteredSongs ("", "", "energetic").empty());
    EXPECT_EQ (getFilteredSongs ("Metal", "", "").size(), 66u);
}

TEST_F (SongCacheTest, AFreshCacheServesAndAStaleOneIsFetchedAgain)
{
    writeCacheAged (132, 100, 23 * hour);
    const auto fresh = spin (132, "1980s", "Chill", 20);
    ASSERT_EQ (fresh.size(), 20u);
    std::set<juce::String> titles;
    for (const auto& s : fresh)
        titles.insert (s.title);
    EXPECT_EQ (titles.size(), 20u);
    EXPECT_TRUE (fresh[0].title.startsWith ("Cached")) << "no decade or mood filter on a cached chart";
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_TRUE (spin (132, {}, {}, 0).empty());

    writeCacheAged (132, 100, 24 * hour);
    serve (132, ScriptedResponse::json (200, chartJson (30, "Fetched")));
    const auto refetched = spin (132, {}, {}, 50);
    EXPECT_EQ (refetched.size(), 30u) << "a count above the pool gives the whole pool";
    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_TRUE (cache.isCacheFresh (132));
    EXPECT_TRUE (cache.readCache (132).front().title.startsWith ("Fetched"));
    EXPECT_TRUE (cache.cacheFileFor (132).loadFileAsString().contains ("\"savedAt\""));

    // A file dated in the future is stale too.
    writeCacheAged (132, 5, -hour);
    EXPECT_FALSE (cache.isCacheFresh (132));
}

TEST_F (SongCacheTest, UnusableCachesAndFailuresFallBack)
{
    writeCacheAged (116, 0, hour);
    ASSERT_TRUE (cache.cacheFileFor (152).replaceWithText (R"({"entries": [{"title": "", "artist": "x"}, {"title": "y"}], "savedAt": 1})"));
    serve (116, ScriptedResponse::json (200, "{}"));
    serve (152, ScriptedResponse::text (200, "<html>busy</html>"));

    const auto hipHop = spin (116, "1970s", "Chill", 20);
    const auto expected = getFilteredSongs ("Hip-Hop", "1970s", "Chill");
    EXPECT_EQ (hipHop.size(), expected.size());
    for (const auto& s : hipHop)
        EXPECT_TRUE (s.genre == "Hip-Hop" && s.decade == "1970s" && s.mood == "Chill");
    EXPECT_EQ (cache.readCache (116).size(), 0u) << "an empty answer is not stored";

    const auto rock = spin (152, {}, "Energetic", 100);
    EXPECT_EQ (rock.size(), getFilteredSongs ("Rock", "", "Energetic").size());

    AppSettings::setValue (juce::Identifier ("deezerBaseUrl"), "http://127.0.0.1:1");
    const auto reggae = spin (144, "1990s", {}, 300);
    EXPECT_EQ (reggae.size(), getFilteredSongs ("", "1990s", "").size()) << "no genre filter for a chart without one";
    EXPECT_TRUE (appData.getRoot().getChildFile ("charts").getChildFile ("144.json").exists() == false);
}

TEST_F (SongCacheTest, DestroyingTheCacheWithAFetchInFlight)
{
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::json (200, chartJson (3));
    held.chunks.front().gate = gate;
    serve (113, held);

    int calls = 0;
    {
        DeezerSongCache local;
        local.setCacheDir (appData.getRoot().getChildFile ("local"));
        local.getOrFetch (113, {}, {}, 5, [&calls] (std::vector<SongEntry>) { ++calls; });
        ASSERT_TRUE (server.waitForRequests (1));
    }
    gate->signal();
    test::pumpPostedMessages();
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (appData.getRoot().getChildFile ("local").exists());
}

TEST_F (SongCacheTest, SampleDrawsDistinctPositions)
{
    const auto pool = getAllSongs();
    std::set<std::pair<juce::String, juce::String>> seenFirsts;
    for (int round = 0; round < 20; ++round)
    {
        const auto picked = cache.sample (pool, 10);
        ASSERT_EQ (picked.size(), 10u);
        seenFirsts.insert ({ picked[0].title, picked[0].genre });
    }
    EXPECT_GT (seenFirsts.size(), 1u) << "every call draws anew";
    EXPECT_TRUE (cache.sample ({}, 5).empty());
    EXPECT_TRUE (cache.sample (pool, -1).empty());
}
} // namespace kavrodaw::game
