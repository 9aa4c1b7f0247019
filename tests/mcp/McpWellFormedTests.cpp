#include "McpHarness.h"

#include "app/AppSettings.h"
#include "model/Project.h"
#include "support/StrictJson.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    /** A character as a JSON escape, as an agent writes it. */
    juce::String jsonEscape (juce::juce_wchar c)
    {
        return "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4);
    }

    int trackCount (const model::Project& project) { return (int) project.getTracks().size(); }

    juce::var parseLoose (const juce::String& text)
    {
        return juce::JSON::parse (text);
    }
} // namespace

// Every JSON answer Kavro gives an agent, and the settings file an agent's call writes,
// reads in the strictest standard reader whatever control character a name holds.
TEST (McpWellFormed, NamesHoldingEachControlCharacterGiveStrictJsonOnBothTransportsAndInSettings)
{
    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "edit"));
    struct Seen
    {
        juce::String what;
        juce::String text;
    };
    std::vector<Seen> seen;

    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        WsClient ws;
        ASSERT_TRUE (ws.connect (h.server->getWebSocketPort()));
        ASSERT_TRUE (ws.call (initializeRequest (1), 1).isObject());

        int id = 10;
        for (const auto& control : eachControlCharacter())
        {
            const auto e = jsonEscape (control[0]);
            const auto post = [&] (const juce::String& what, const juce::String& tool, const juce::String& args)
            {
                const auto reply = postMcp (port, toolCall (id++, tool, args), session);
                seen.push_back ({ "HTTP " + what + " " + e, reply.body });
            };
            post ("create_tracks", "create_tracks", R"({"count":1,"track_type":"midi","names":["Bell)" + e + R"(s"]})");
            post ("set_volume", "set_volume", R"({"track_names":["Nobody)" + e + R"("],"volume_db":-3})");
            post ("save_preset_mapping", "save_preset_mapping",
                  R"({"scope":"global","plugin_name":"Bell)" + e + R"(Pad","preset_name":"P)" + e + R"("})");
            // The same refusal over the WebSocket, read as the bytes that came.
            const auto request = toolCall (id, "set_volume", R"({"track_names":["Nobody)" + e + R"("],"volume_db":-3})");
            ASSERT_TRUE (ws.sendText (request));
            seen.push_back ({ "WebSocket set_volume " + e, ws.readText() });
            ++id;
        }
    });

    seen.push_back ({ "settings.json", AppSettings::getSettingsFile().loadFileAsString() });
    for (const auto& s : seen)
    {
        SCOPED_TRACE (s.what.toStdString());
        EXPECT_TRUE (s.text.isNotEmpty());
        EXPECT_EQ (strictJsonFault (s.text), "") << s.text;
    }

    // The refusal names the track as it was asked for, escaped, not dropped.
    const auto bell = parseLoose (seen[1].text);
    EXPECT_TRUE (toolPayload (bell)["error"].toString().contains (juce::String ("Nobody") + juce::String::charToString (1)))
        << seen[1].text;
}

// A body that is not UTF-8, that holds more than one JSON value, or that is JSON only to a
// lenient reader (trailing commas, raw control characters in strings, single quotes), is a
// parse error: nothing of it runs, and no text is read in another encoding.
TEST (McpWellFormed, BodiesThatAreNotUtf8OrHoldMoreThanOneMessageAreParseErrorsAndChangeNothing)
{
    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "edit"));
    const std::string create = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"create_tracks","arguments":{"count":1,"track_type":"midi","names":["Piano )"
                               "\xf0\x9f\x8e\xb9";
    struct Case
    {
        const char* label;
        std::string body;
    };
    const Case cases[] = {
        { "a lone 0xFF beside raw UTF-8", create + " \xff\"]}}}" },
        { "an overlong slash", create + "\xc0\xaf\"]}}}" },
        { "an encoded surrogate half", create + "\xed\xa0\x80\"]}}}" },
        { "a sequence cut short", create + "\xe2\x82\"]}}}" },
        { "a word after the message", create + "\"]}}} xyz" },
        { "two messages", create + "\"]}}}" + create + "\"]}}}" },
        { "a comma before the closing bracket", create + "\",]}}}" },
        { "a comma before the closing brace", create + "\"]},}}" },
        { "a raw tab inside a string", create + "\t\"]}}}" },
        { "a raw line feed inside a string", create + "\n\"]}}}" },
        { "a name in single quotes", R"({"jsonrpc":"2.0","id":5,'method':"tools/list"})" },
        { "an escape JSON does not have", create + "\\q\"]}}}" },
    };

    const auto before = trackCount (*h.project);
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            const auto reply = postMcpBytes (port, c.body, session);
            EXPECT_EQ (reply.status, 400) << reply.body;
            EXPECT_EQ ((int) reply.json()["error"]["code"], -32700) << reply.body;
        }

        // The well-formed message runs, and its emoji is the emoji sent.
        const auto good = postMcpBytes (port, create + "\"]}}}", session);
        EXPECT_TRUE ((bool) toolPayload (good.json())["success"]) << good.body;
    });

    ASSERT_EQ (trackCount (*h.project), before + 1) << "only the well-formed message made a track";
    EXPECT_EQ (h.project->getTracks().back()->getName(), juce::String::fromUTF8 ("Piano \xf0\x9f\x8e\xb9"));
}

TEST (McpWellFormed, AWebSocketTextMessageThatIsNotUtf8ClosesTheConnectionWith1007)
{
    McpHarness h;
    const auto before = trackCount (*h.project);
    int status = 0;
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (ws.connect (h.server->getWebSocketPort()));
        ASSERT_TRUE (ws.call (initializeRequest (1), 1).isObject());
        const std::string text = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"create_tracks","arguments":{"count":1,"names":["A)"
                                 "\xff\"]}}}";
        ASSERT_TRUE (ws.sendFrame (0x81, juce::MemoryBlock (text.data(), text.size())));
        status = ws.readCloseStatus();
    });
    EXPECT_EQ (status, 1007);
    EXPECT_EQ (trackCount (*h.project), before);
}

// A tool that answers its error as a JSON object has it read out in words; the object goes beside them.
TEST (McpWellFormed, AToolsErrorObjectIsAnsweredInWordsWithTheObjectBeside)
{
    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "edit"));
    std::vector<juce::var> answers;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        answers.push_back (toolPayload (postMcp (port, toolCall (2, "reorder_track", R"({"track_name":" ","to_index":0})"), session).json()));
        answers.push_back (toolPayload (postMcp (port, toolCall (3, "duplicate_track", R"({"track_name":""})"), session).json()));
    });
    for (const auto& answer : answers)
    {
        const auto error = answer["error"].toString();
        EXPECT_EQ (answer["code"].toString(), "tool_error");
        EXPECT_FALSE (error.trimStart().startsWith ("{")) << error;
        EXPECT_TRUE (error.contains ("track_name is blank")) << error;
        EXPECT_EQ (answer["details"]["error"].toString(), "invalid_argument") << juce::JSON::toString (answer);
    }
}

namespace
{
    struct RecordingUi final : mcp::MCPUIActionListener
    {
        juce::StringArray calls;
        void toggleMixer() override {}
        void toggleDebugConsole() override {}
        void toggleDebugWindow() override {}
        void toggleVeriZudoz() override {}
        void toggleGamePanel() override {}
        void toggleSampleBrowser() override {}
        void toggleAICommandPanel() override {}
        void toggleGeneratePanel() override {}
        void openPluginLibrary() override {}
        juce::String resizeMainWindow (int w, int hh) override
        {
            calls.add ("resize " + juce::String (w) + "x" + juce::String (hh));
            return "resized";
        }
        juce::String getComponentTree() override { return {}; }
        mcp::KeyPressAnswer simulateKeyPress (const juce::String&) override { return {}; }
        mcp::ScreenshotResult takeScreenshot (const mcp::ScreenshotOptions& o) override
        {
            calls.add ("shot " + juce::String (o.maxWidth) + " " + juce::String (o.delayMs));
            mcp::ScreenshotResult r;
            r.success = true;
            return r;
        }
    };
} // namespace

// The window tools are held to the schemas they publish, as the registry's tools are.
TEST (McpWellFormed, UiToolsRefuseArgumentsOutsideTheirPublishedSchemasAndSayWhich)
{
    RecordingUi ui;
    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    h.server->toolRegistry().uiListener = &ui;
    struct Case
    {
        const char* tool;
        const char* args;
        const char* named;
    };
    const Case refused[] = {
        { "ui/resizeMainWindow", R"({"width":16385,"height":800})", "width" },
        { "ui/resizeMainWindow", R"({"width":1e308,"height":800})", "width" },
        { "ui/resizeMainWindow", R"({"width":3.5,"height":800})", "width" },
        { "ui/resizeMainWindow", R"({"width":1200,"height":0})", "height" },
        { "ui/screenshot", R"({"delay_ms":2001})", "delay_ms" },
        { "ui/screenshot", R"({"max_width":-1})", "max_width" },
        { "ui/simulateKeyPress", R"({})", "key" },
    };
    std::vector<juce::var> answers;
    juce::var fine;
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (ws.connect (h.server->getWebSocketPort()));
        ASSERT_TRUE (ws.call (initializeRequest (1), 1).isObject());
        int id = 2;
        for (const auto& c : refused)
        {
            answers.push_back (toolPayload (ws.call (toolCall (id, c.tool, c.args), id)));
            ++id;
        }
        fine = toolPayload (ws.call (toolCall (id, "ui/resizeMainWindow", R"({"width":16384,"height":1.0})"), id));
        ws.call (toolCall (id + 1, "ui/screenshot", R"({"delay_ms":2000,"max_width":0})"), id + 1);
    });
    h.server->toolRegistry().uiListener = nullptr;
    (void) AppSettings::setValue ("mcpPermissionLevel", "edit");

    for (size_t i = 0; i < answers.size(); ++i)
    {
        SCOPED_TRACE (std::string (refused[i].tool) + " " + refused[i].args);
        EXPECT_EQ (answers[i]["code"].toString(), "invalid_arguments") << juce::JSON::toString (answers[i]);
        EXPECT_TRUE (answers[i]["error"].toString().contains (refused[i].named)) << answers[i]["error"].toString();
    }
    EXPECT_TRUE ((bool) fine["success"]) << juce::JSON::toString (fine);
    EXPECT_EQ (ui.calls, (juce::StringArray { "resize 16384x1", "shot 0 2000" }));
}
} // namespace kavrodaw::test
