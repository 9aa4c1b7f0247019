#include "McpHarness.h"

#include "app/AppSettings.h"
#include "model/Project.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    std::vector<juce::String> trackNames (const model::Project& project)
    {
        std::vector<juce::String> names;
        for (const auto& t : project.getTracks())
            names.push_back (t->getName());
        return names;
    }

    std::vector<juce::String> busNames (const model::Project& project)
    {
        std::vector<juce::String> names;
        for (const auto& b : project.getBuses())
            names.push_back (b->getName());
        return names;
    }

    std::vector<juce::String> markerNames (const model::Project& project)
    {
        std::vector<juce::String> names;
        for (const auto& m : project.getMarkerTrack()->getMarkers())
            names.push_back (m->getName());
        return names;
    }

    /** A name as an agent sends it (JSON string text, escapes and all) and as it is stored. */
    struct SentName
    {
        const char* label;
        juce::String json;
        juce::String stored;
    };
} // namespace

TEST (McpNameText, NamesSentAsEscapesRawTextHalvesAndControlsAreStoredSavedAndOpenedAsSent)
{
    const auto keys = utf8 ("\xf0\x9f\x8e\xb9");
    const auto fffd = utf8 ("\xef\xbf\xbd");
    const SentName names[] = {
        { "escaped pair",      R"(Keys \ud83c\udfb9)",      "Keys " + keys },
        { "raw UTF-8",         "Raw " + keys,                "Raw " + keys },
        { "lone high half",    R"(Half \ud83c here)",       "Half " + fffd + " here" },
        { "lone low half",     R"(\udfb9Low)",              fffd + "Low" },
        { "control characters", R"(Tab\tLine\nBell\u0007End)", "Tab Line BellEnd" },
    };

    const auto folder = juce::File::createTempFile ("mcp-names");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("emojisong.kdaw");

    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full")); // project_save
    ASSERT_TRUE (h.project->save (file));
    const auto tracksBefore = trackNames (*h.project);
    const auto busesBefore = busNames (*h.project);
    const auto markersBefore = markerNames (*h.project);

    juce::StringArray answers;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());

        int id = 10;
        const auto call = [&] (const juce::String& tool, const juce::String& args)
        {
            const auto reply = postMcp (port, toolCall (id++, tool, args), session);
            EXPECT_EQ (reply.status, 200) << reply.body;
            const auto payload = toolPayload (reply.json());
            EXPECT_TRUE ((bool) payload["success"]) << tool << " " << args << ": " << reply.body;
            answers.add (payload["result"].toString());
        };

        for (const auto& n : names)
        {
            SCOPED_TRACE (n.label);
            call ("create_tracks", R"({"count":1,"track_type":"midi","names":[")" + n.json + R"("]})");
            call ("create_bus", R"({"name":")" + n.json + R"(","bus_type":"aux"})");
            call ("add_marker", R"({"name":")" + n.json + R"(","position_beats":)" + juce::String (2000 + 64 * id) + "}");
        }

        // The track made from raw text is reached by the escaped form of its name, here over the WebSocket.
        WsClient ws;
        ASSERT_TRUE (ws.connect (h.server->getWebSocketPort()));
        ASSERT_TRUE (ws.call (initializeRequest (1), 1).isObject());
        const auto muted = ws.call (toolCall (2, "mute_tracks", R"({"track_names":["Raw \ud83c\udfb9"],"mute":true})"), 2);
        EXPECT_TRUE ((bool) toolPayload (muted)["success"]) << juce::JSON::toString (muted);
        // And the one named with control characters by the very text it was made with.
        const auto mutedToo = ws.call (toolCall (3, "mute_tracks", R"({"track_names":["Tab\tLine\nBell\u0007End"],"mute":true})"), 3);
        EXPECT_TRUE ((bool) toolPayload (mutedToo)["success"]) << juce::JSON::toString (mutedToo);

        call ("project_save", "{}");
    });

    // What each answer names is what was stored: a half never reaches an answer either.
    for (const auto& answer : answers)
        EXPECT_FALSE (answer.containsChar ((juce::juce_wchar) 0xd83c) || answer.containsChar ((juce::juce_wchar) 0xdfb9)) << answer;

    auto expectedTracks = tracksBefore;
    auto expectedBuses = busesBefore;
    auto expectedMarkers = markersBefore;
    for (const auto& n : names)
    {
        expectedTracks.push_back (n.stored);
        expectedBuses.push_back (n.stored);
        expectedMarkers.push_back (n.stored);
    }

    EXPECT_EQ (trackNames (*h.project), expectedTracks);
    EXPECT_EQ (busNames (*h.project), expectedBuses);
    EXPECT_EQ (markerNames (*h.project), expectedMarkers);
    for (const auto& t : h.project->getTracks())
        EXPECT_EQ (t->isMuted(), t->getName() == "Raw " + keys || t->getName() == "Tab Line BellEnd") << t->getName();

    // The saved file opens, with every name as it was stored.
    model::Project opened;
    ASSERT_TRUE (opened.load (file));
    EXPECT_EQ (trackNames (opened), expectedTracks);
    EXPECT_EQ (busNames (opened), expectedBuses);
    EXPECT_EQ (markerNames (opened), expectedMarkers);
    folder.deleteRecursively();
}
} // namespace kavrodaw::test
