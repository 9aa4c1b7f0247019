#include "McpHarness.h"

#include "app/AppSettings.h"
#include "model/Project.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// The one name rule over the real transport: names are checked as they are stored, so a control
// character makes no second Master, no duplicate and no nameless track, and either spelling of
// an accented letter finds the same track.
TEST (McpNameText, NamesAreCheckedAsTheyAreStored)
{
    McpHarness h;
    h.project->getTracks().front()->setName (juce::String ("Cafe") + juce::String::charToString (0x301) + " Noir");
    const auto busesBefore = busNames (*h.project);

    struct Call
    {
        const char* tool;
        const char* args;
        bool succeeds;
        const char* answerHolds;
    };
    const Call calls[] = {
        { "create_bus", R"({"name":"Mas\u0007ter"})", false, "names the master bus" },
        { "create_bus", R"({"name":"Re\u0007verb"})", false, "exists already" },
        { "create_bus", R"({"name":"\u0007"})", false, "not blank" },
        // Invisible characters, every Unicode space, compatibility forms and look-alikes, as agents send them.
        { "create_bus", R"({"name":"Mas\u200bter"})", false, "names the master bus" },
        { "create_bus", R"({"name":"Master\u3000"})", false, "names the master bus" },
        { "create_bus", R"({"name":"\uff2daster"})", false, "names the master bus" },
        { "create_bus", R"({"name":"\u041caster"})", false, "reads as \"Master\"" },
        { "create_bus", R"({"name":"Re\u00adverb"})", false, "exists already" },
        { "create_bus", R"({"name":"\u2028\ufeff"})", false, "invisible characters" },
        { "create_tracks", R"({"count":1,"track_type":"audio","names":["Keys\u2060"]})", true, "so this one is named \"Keys 2\"" },
        { "rename_track", R"({"track_names":["Keys 2"],"new_name":"\u0301"})", false, "blank" },
        { "create_tracks", R"({"count":1,"track_type":"audio","names":["\u0007"]})", true, "" },
        { "create_tracks", R"({"count":2,"track_type":"audio","names":["Lead Vox","Lead\tVox"]})", true, "so this one is named \"Lead Vox 2\"" },
        { "rename_track", R"({"track_names":["Lead Vox 2"],"new_name":"Keys\u0007"})", true, "so this one is named \"Keys 3\"" },
        { "create_folder_track", R"({"name":"Bass"})", true, "so this one is named \"Bass 2\"" },
        { "create_vca_group", R"({"name":"VCA","track_names":["Bass"]})", true, "" },
        { "create_vca_group", R"({"name":"vca","track_names":["Keys"]})", true, "so this one is named \"vca 2\"" },
        { "add_marker", R"({"name":"Verse\u0007","position_beats":64})", true, "so this one is named \"Verse 2\"" },
        { "set_volume", R"({"track_names":["cafe\u0301 noir"],"volume_db":-11})", true, "" },
    };

    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        int id = 10;
        for (const auto& c : calls)
        {
            SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
            const auto reply = postMcp (port, toolCall (id++, c.tool, c.args), session);
            EXPECT_EQ (reply.status, 200) << reply.body;
            const auto payload = toolPayload (reply.json());
            EXPECT_EQ ((bool) payload["success"], c.succeeds) << reply.body;
            const auto answer = c.succeeds ? payload["result"].toString() : payload["error"].toString();
            EXPECT_TRUE (answer.contains (c.answerHolds)) << reply.body;
        }
    });

    EXPECT_EQ (busNames (*h.project), busesBefore);
    for (const auto& name : trackNames (*h.project))
        EXPECT_TRUE (name.trim().isNotEmpty());
    EXPECT_NE (h.project->getTrackByName ("Keys 2"), nullptr);
    EXPECT_NE (h.project->getTrackByName ("Keys 3"), nullptr);
    EXPECT_EQ (h.project->getTrackByName ("Lead Vox 2"), nullptr);
    EXPECT_FLOAT_EQ (h.project->getTracks().front()->getVolumeDb(), -11.0f);
    EXPECT_EQ (h.project->getTracks().front()->getName(), utf8 ("Caf\xc3\xa9 Noir")); // stored composed
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A name of megabytes, under the message limit, on each road that gives or looks up a name, is
// refused before anything reads it, saying how long a name may be; another agent's calls are
// answered all the while, and nothing was made or renamed.
TEST (McpNameText, ANameOfMegabytesIsRefusedWhileAnotherAgentIsAnswered)
{
    McpHarness h;
    const auto before = trackNames (*h.project);
    const auto busesBefore = busNames (*h.project);
    const auto markersBefore = markerNames (*h.project);
    const auto huge = juce::String::repeatedString ("y", 4150000);
    const auto first = h.project->getTracks().front()->getName();

    struct Road
    {
        const char* tool;
        juce::String args;
        const char* member;
    };
    const Road roads[] = {
        { "create_tracks", R"({"count":1,"track_type":"midi","names":[")" + huge + R"("]})", "names[0]" },
        { "create_bus", R"({"name":")" + huge + R"("})", "name" },
        { "add_marker", R"({"name":")" + huge + R"(","position_beats":64})", "name" },
        { "rename_track", R"({"track_names":[)" + juce::JSON::toString (first) + R"(],"new_name":")" + huge + R"("})", "new_name" },
        { "delete_track", R"({"track_names":[")" + huge + R"("]})", "track_names[0]" },
    };

    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto slow = initialiseHttp (port, "sends-long-names");
        const auto other = initialiseHttp (port, "other-agent");
        ASSERT_TRUE (slow.isNotEmpty() && other.isNotEmpty());

        for (const auto& road : roads)
        {
            SCOPED_TRACE (road.tool);
            std::atomic<bool> answered { false };
            HttpReply refused;
            std::thread sender ([&] {
                refused = postMcp (port, toolCall (7, road.tool, road.args), slow);
                answered = true;
            });
            // The other agent is answered while the long call is on its way, and after it.
            int otherAnswers = 0;
            do
            {
                const auto reply = postMcp (port, toolCall (8, "list_tracks", "{}"), other);
                if ((int) reply.json()["error"]["code"] == mcp::MCPServer::rateLimited)
                {
                    juce::Thread::sleep (50); // the agent's own rate, not the long call, held it back
                    continue;
                }
                EXPECT_TRUE ((bool) toolPayload (reply.json())["success"]) << reply.body;
                ++otherAnswers;
            } while (! answered || otherAnswers == 0);
            sender.join();
            EXPECT_GE (otherAnswers, 1);

            EXPECT_EQ (refused.status, 200);
            const auto payload = toolPayload (refused.json());
            EXPECT_FALSE ((bool) payload["success"]) << refused.body.substring (0, 400);
            EXPECT_EQ (payload["code"].toString(), "invalid_arguments");
            EXPECT_TRUE (payload["error"].toString().startsWith (juce::String (road.member) + " is at most ")) << payload["error"].toString();
            EXPECT_TRUE (payload["error"].toString().contains ("(got 4150000)")) << payload["error"].toString();
        }
    }, 240000);

    EXPECT_EQ (trackNames (*h.project), before);
    EXPECT_EQ (busNames (*h.project), busesBefore);
    EXPECT_EQ (markerNames (*h.project), markersBefore);
    EXPECT_FALSE (h.undoManager.canUndo());
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// What the listing and a refusal say of a name can be acted on: list_tracks writes each name
// so that where it ends can be told (a quote and a backslash escaped as in JSON), and every
// name read back from it reaches its track; neither a name of a thousand letters nor one of
// a single letter is offered as the one nearest to a name it shares no word with (an agent
// takes up what a refusal offers).
TEST (McpNameText, TheListingsNamesReadBackReachTheirTracksAndARefusalOffersOnlyNearNames)
{
    McpHarness h;
    const juce::String names[] = { "Say \"Hi\"", "back\\slash", "Bass\" type=audio muted", "Keys \\\"", juce::String::repeatedString ("Z", 1024), "R" };
    for (const auto& name : names)
        h.project->addTrack (name, model::TrackType::midi);

    juce::String listing, refusal, refusedWords;
    juce::StringArray reached;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        listing = toolPayload (postMcp (port, toolCall (2, "list_tracks", "{}"), session).json())["result"].toString();

        // Each row's name as a JSON string, read back and sent as it reads.
        int id = 10;
        for (const auto& row : juce::StringArray::fromLines (listing))
        {
            if (! row.contains (" name=\""))
                continue;
            const auto quoted = row.fromFirstOccurrenceOf (" name=", false, false);
            int end = 1;
            while (end < quoted.length() && quoted[end] != '"')
                end += quoted[end] == '\\' ? 2 : 1;
            const auto read = parseJsonText ("[" + quoted.substring (0, end + 1) + "]")[0].toString();
            EXPECT_TRUE (quoted.substring (end + 1).startsWith (" type=")) << "the name ends where its quotes do: " << row;
            const auto reply = postMcp (port, toolCall (id++, "set_volume", "{\"track_names\":[" + juce::JSON::toString (read) + "],\"volume_db\":-7}"),
                                        session);
            if ((bool) toolPayload (reply.json())["success"])
                reached.add (read);
            else
                ADD_FAILURE() << "the listed name " << read << " reached nothing: " << reply.body;
        }
        refusal = toolPayload (postMcp (port, toolCall (3, "delete_track", R"({"track_names":["All"]})"), session).json())["error"].toString();
        refusedWords = toolPayload (postMcp (port, toolCall (4, "delete_track", R"({"track_names":["every track"]})"), session).json())["error"]
                           .toString();
    });

    // Every track was listed once, under the name it has, and the row of a name holding
    // '" type=audio muted' is a midi track that is not muted.
    EXPECT_EQ (reached.size(), h.project->getNumTracks()) << listing;
    for (const auto& name : names)
        EXPECT_TRUE (reached.contains (name)) << name << " in " << listing;
    for (const auto& row : juce::StringArray::fromLines (listing))
        if (row.contains ("name=\"Bass\\\""))
        {
            EXPECT_TRUE (row.endsWith (" type=midi")) << row;
        }
    for (const auto& t : h.project->getTracks())
        EXPECT_FLOAT_EQ (t->getVolumeDb(), -7.0f) << t->getName();

    EXPECT_TRUE (refusal.startsWith ("No track named \"All\"; the tracks are ")) << refusal;
    EXPECT_TRUE (refusedWords.startsWith ("No track named \"every track\"; the tracks are ")) << refusedWords;
}
} // namespace kavrodaw::test
