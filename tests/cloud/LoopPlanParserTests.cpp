#include "cloud/BackendRequests.h"
#include "cloud/LoopPlanParser.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::cloud
{
namespace
{
juce::String plan (const juce::String& top, const juce::String& tracks)
{
    return "{" + top + ",\"tracks\":[" + tracks + "]}";
}

const juce::String good = "\"version\":1,\"bars\":8,\"key\":\"C\",\"scale\":\"minor\",\"genre\":\"house\",\"bpm\":124";
const juce::String bassTrack = "{\"role\":\"bass\",\"key\":\"C\",\"scale\":\"minor\"}";

TEST (LoopPlanParser, RulesAndTheirWarnings)
{
    struct Row { const char* what; juce::String text; bool valid; juce::String warning; };
    const std::vector<Row> rows {
        { "valid", plan (good, bassTrack), true, {} },
        { "version as text", plan ("\"version\":\"1\",\"bars\":16,\"key\":\"C\",\"scale\":\"minor\",\"genre\":\"g\"", bassTrack), true, {} },
        { "empty", "", false, "LoopPlanParser: empty input" },
        { "not JSON", "{nope", false, "LoopPlanParser: invalid JSON -- " },
        { "not an object", "[1]", false, "LoopPlanParser: invalid JSON -- " },
        { "no version", plan ("\"bars\":8,\"key\":\"C\",\"scale\":\"minor\",\"genre\":\"g\"", bassTrack), false, "LoopPlanParser: unsupported version 0" },
        { "12 bars", plan ("\"version\":1,\"bars\":12,\"key\":\"C\",\"scale\":\"minor\",\"genre\":\"g\"", bassTrack), false,
          "LoopPlanParser: invalid bars=12 (expected 8 or 16)" },
        { "empty key", plan ("\"version\":1,\"bars\":8,\"key\":\"\",\"scale\":\"minor\",\"genre\":\"g\"", bassTrack), false, "LoopPlanParser: missing key field" },
        { "null scale", plan ("\"version\":1,\"bars\":8,\"key\":\"C\",\"scale\":null,\"genre\":\"g\"", bassTrack), false, "LoopPlanParser: missing scale field" },
        { "no genre", plan ("\"version\":1,\"bars\":8,\"key\":\"C\",\"scale\":\"minor\"", bassTrack), false, "LoopPlanParser: missing genre field" },
        { "no tracks", "{" + good + ",\"tracks\":[]}", false, "LoopPlanParser: tracks array missing or empty" },
        { "tracks not an array", "{" + good + ",\"tracks\":{}}", false, "LoopPlanParser: tracks array missing or empty" },
        { "role case ignored", plan (good, "{\"role\":\"Bass\",\"key\":\"C\",\"scale\":\"minor\"}"), true, {} },
        { "role with a blank", plan (good, "{\"role\":\"bass \",\"key\":\"C\",\"scale\":\"minor\"}"), false,
          "LoopPlanParser track[0]: unknown role \"bass \" -- plan rejected (update client to latest version)" },
        { "no role", plan (good, "{\"key\":\"C\",\"scale\":\"minor\"}"), false, "LoopPlanParser track[0]: missing role field" },
        { "track not an object", plan (good, "3"), false, "LoopPlanParser track[0]: missing role field" },
        { "no track key", plan (good, "{\"role\":\"pad\",\"scale\":\"minor\"}"), false, "LoopPlanParser track[0]: missing key field" },
        { "no track scale", plan (good, "{\"role\":\"pad\",\"key\":\"C\"}"), false, "LoopPlanParser track[0]: missing scale field" },
        { "key case matters", plan (good, "{\"role\":\"pad\",\"key\":\"c\",\"scale\":\"minor\"}"), false,
          "LoopPlanParser track[0]: key/scale mismatch: track has c/minor but plan has C/minor" },
        { "scale case ignored", plan (good, "{\"role\":\"pad\",\"key\":\"C\",\"scale\":\"Minor\"}"), true, {} },
        { "unknown register warns", plan (good, "{\"role\":\"pad\",\"key\":\"C\",\"scale\":\"minor\",\"register\":\"Ultra\"}"), true,
          "LoopPlanParser track[0]: unknown register \"Ultra\" (ignored)" },
        { "unknown rhythm role warns", plan (good, "{\"role\":\"pad\",\"key\":\"C\",\"scale\":\"minor\",\"rhythm_role\":\"x\",\"register\":\"SUB\"}"), true,
          "LoopPlanParser track[0]: unknown rhythm_role \"x\" (ignored)" },
        { "key 0 is present", plan ("\"version\":1,\"bars\":8,\"key\":0,\"scale\":\"minor\",\"genre\":\"g\"", "{\"role\":\"pad\",\"key\":0,\"scale\":\"minor\"}"), true, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        test::LogCapture log;
        const auto result = LoopPlanParser::parse (row.text);
        EXPECT_EQ (result.has_value(), row.valid);
        if (row.warning.isNotEmpty())
        {
            EXPECT_TRUE (log.contains ("[WARN] " + row.warning)) << log.getLines().joinIntoString ("\n");
        }
        if (row.valid)
        {
            EXPECT_TRUE (log.contains ("[INFO] LoopPlanParser: valid plan -- genre=\""));
        }
    }
}

TEST (LoopPlanParser, FirstFailingTrackStopsTheCheckAndValidPlansComeBackWhole)
{
    test::LogCapture log;
    const auto tracks = bassTrack + ",{\"role\":\"kazoo\",\"key\":\"C\",\"scale\":\"minor\"},{\"role\":\"pad\",\"key\":\"D\",\"scale\":\"minor\"}";
    EXPECT_FALSE (LoopPlanParser::parse (plan (good, tracks)).has_value());
    EXPECT_EQ (log.countContaining ("LoopPlanParser track["), 1);
    EXPECT_TRUE (log.contains ("track[1]: unknown role \"kazoo\""));

    const auto valid = LoopPlanParser::parse (plan (good, bassTrack + "," + bassTrack));
    ASSERT_TRUE (valid.has_value());
    EXPECT_EQ ((int) (*valid)["bpm"], 124);
    EXPECT_TRUE (log.contains ("[INFO] LoopPlanParser: valid plan -- genre=\"house\" bars=8 tracks=2"));
}

TEST (LoopPlanParser, RoleVocabulary)
{
    for (const auto* role : { "arp", "SUB_BASS", "Lead_Synth", "vocal", "ethnic_lead" })
        EXPECT_TRUE (LoopPlanParser::isKnownRole (role)) << role;
    for (const auto* role : { "", "bass ", "synth", "subbass" })
        EXPECT_FALSE (LoopPlanParser::isKnownRole (role)) << role;
}
} // namespace
} // namespace kavrodaw::cloud

namespace kavrodaw::cloud
{
namespace
{
TEST (SubmitJsonOneShot, PostsTheBodyWithTheHeadersInOrderAndReturnsTheWholeReply)
{
    test::ScriptedHttpServer server;
    server.addRoute ("POST", "/feedback", test::ScriptedResponse::slow (201, "{\"id\":\"f-1\"}", 3, 5));
    server.addRoute ("POST", "/refused", test::ScriptedResponse::json (422, "{\"code\":\"invalid_bars\"}"));

    int status = 0;
    const auto body = submitJsonOneShot (server.getBaseUrl() + "/feedback", "{\"message\":\"hi\"}",
                                         "Authorization: Bearer tok", "REQ-1", 5000, status);
    EXPECT_EQ (status, 201);
    EXPECT_EQ (body, "{\"id\":\"f-1\"}");
    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.getBodyAsString(), "{\"message\":\"hi\"}");
    EXPECT_EQ (request.headers["authorization"], "Bearer tok");
    EXPECT_EQ (request.headers["x-request-id"], "REQ-1");
    EXPECT_EQ (request.headers["content-type"], "application/json");

    status = 0;
    EXPECT_EQ (submitJsonOneShot (server.getBaseUrl() + "/refused", "{}", "", "REQ-2", 5000, status), "{\"code\":\"invalid_bars\"}");
    EXPECT_EQ (status, 422);
    EXPECT_FALSE (server.getRequests().at (1).headers.containsKey ("authorization"));

    const auto deadPort = [] { juce::StreamingSocket s; s.createListener (0, "127.0.0.1"); return s.getBoundPort(); }();
    status = 0;
    EXPECT_EQ (submitJsonOneShot ("http://127.0.0.1:" + juce::String (deadPort) + "/x", "{}", "", "REQ-3", 2000, status), "");
    EXPECT_EQ (status, 0);
}

TEST (SubmitJsonOneShot, CredentialsNeverLeaveForAPlainRemoteAddress)
{
    const auto headers = makeBackendHeaders ("http://api.example.test/x", "Authorization: Bearer secret", "R", {});
    EXPECT_EQ (headers, juce::StringArray ({ "X-Request-Id: R", "Content-Type: application/json" }));
    EXPECT_EQ (makeBackendHeaders ("https://api.example.test/x", "Authorization: Bearer secret", "R", "Accept: text/event-stream"),
               juce::StringArray ({ "Authorization: Bearer secret", "X-Request-Id: R", "Accept: text/event-stream", "Content-Type: application/json" }));
}
} // namespace
} // namespace kavrodaw::cloud
