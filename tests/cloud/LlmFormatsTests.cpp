#include "cloud/LlmFormats.h"

#include <gtest/gtest.h>

namespace kavrodaw::cloud
{
namespace
{
juce::String json (const juce::var& v) { return juce::JSON::toString (v, true, 15); }
juce::var parse (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }
juce::String json (const juce::Array<juce::var>& list) { return json (juce::var (list)); }

TEST (LlmToolFormats, ConvertersTable)
{
    const auto definitions = parse (R"([
        {"name":"a","description":"da","input_schema":{"type":"object","x":1},"parameters":{"type":"object","y":2}},
        {"name":"b","description":"db","parameters":{"type":"object","y":2}},
        {"name":"c","description":"dc"},
        7, "skip", [1]
    ])");

    EXPECT_EQ (json (convertToolsForAnthropic (definitions)), json (parse (R"([
        {"name":"a","description":"da","input_schema":{"type":"object","x":1}},
        {"name":"b","description":"db","input_schema":{"type":"object","y":2}},
        {"name":"c","description":"dc","input_schema":{"type":"object","properties":{},"required":[]}}])")));

    EXPECT_EQ (json (convertToolsForOpenAI (definitions)), json (parse (R"([
        {"type":"function","function":{"name":"a","description":"da","parameters":{"type":"object","y":2}}},
        {"type":"function","function":{"name":"b","description":"db","parameters":{"type":"object","y":2}}},
        {"type":"function","function":{"name":"c","description":"dc"}}])")));

    EXPECT_EQ (json (convertToolsForAnthropic (parse (R"({"name":"a"})"))), "[]");
    EXPECT_EQ (json (convertToolsForOpenAI (juce::var())), "[]");
}

TEST (LlmConversation, TurnsBecomeAnthropicMessages)
{
    std::vector<ConversationTurn> history;
    history.push_back ({ "user", "make a beat", {}, {} });
    history.push_back ({ "assistant", "ok", { { "t1", "add_track", parse (R"({"kind":"midi"})") }, { "", "play", juce::var() } }, {} });
    history.push_back ({ "user", "", {}, { { "t1", "added" } } });
    history.push_back ({ "user", "and more", {}, { { "t2", "done" } } });
    history.push_back ({ "assistant", "", {}, {} });

    EXPECT_EQ (json (conversationTurnsToAnthropicMessages (history)), json (parse (R"([
        {"role":"user","content":"make a beat"},
        {"role":"assistant","content":[{"type":"text","text":"ok"},
                                       {"type":"tool_use","id":"t1","name":"add_track","input":{"kind":"midi"}},
                                       {"type":"tool_use","name":"play","input":null}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"added"}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t2","content":"done"},{"type":"text","text":"and more"}]},
        {"role":"assistant","content":[]}])")));
}

TEST (LlmConversation, TrimKeepsTheNewestAndStartsAtAPlainUserTurn)
{
    auto makeHistory = [] (std::initializer_list<const char*> roles)
    {
        std::vector<ConversationTurn> h;
        int i = 0;
        for (auto* role : roles)
        {
            ConversationTurn t { juce::String (role).upToFirstOccurrenceOf ("+", false, false), juce::String (i++), {}, {} };
            if (juce::String (role).endsWith ("+tool"))
                t.toolResults.push_back ({ "x", "y" });
            h.push_back (t);
        }
        return h;
    };
    auto texts = [] (const std::vector<ConversationTurn>& h)
    {
        juce::StringArray s;
        for (auto& t : h)
            s.add (t.text);
        return s.joinIntoString (",");
    };

    // 12 turns to 10: the new first turn (index 2) is an assistant turn and goes too.
    auto h = makeHistory ({ "user", "assistant", "assistant", "user", "assistant", "user", "assistant", "user", "assistant", "user", "assistant", "user" });
    trimConversationHistory (h, 10);
    EXPECT_EQ (texts (h), "3,4,5,6,7,8,9,10,11");

    // 9 turns starting with an assistant turn, limit 10: unchanged.
    h = makeHistory ({ "assistant", "user", "assistant", "user", "assistant", "user", "assistant", "user", "assistant" });
    trimConversationHistory (h, 10);
    EXPECT_EQ (texts (h), "0,1,2,3,4,5,6,7,8");

    // A tool-result turn never starts a trimmed history; the history may end up empty.
    h = makeHistory ({ "user", "user+tool", "assistant", "user" });
    trimConversationHistory (h, 3);
    EXPECT_EQ (texts (h), "3");
    h = makeHistory ({ "user", "assistant", "user+tool" });
    trimConversationHistory (h, 2);
    EXPECT_EQ (texts (h), "");
}

TEST (LlmConversation, AnthropicStyleBecomesOpenAiMessages)
{
    const auto messages = parse (R"([
        {"role":"user","content":"  hello  "},
        {"role":"user","content":"   "},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"A","content":"ra"},
                                  {"type":"text","text":" between "},
                                  {"type":"tool_result","tool_use_id":"B","content":"  "},
                                  {"type":"image"}, 5]},
        {"role":"user","content":42},
        {"role":"assistant","content":[{"type":"tool_use","id":"c1","name":"f","input":{"x":1.5}}]},
        {"role":"assistant","content":"string content is not read"},
        {"role":"assistant","content":[{"type":"text","text":" a"},{"type":"text","text":"b "}]},
        {"role":"system","content":"dropped"},
        "not an object"
    ])");

    auto result = buildOpenAiMessagesFromAnthropicStyle (messages, {});
    EXPECT_EQ (json (result), json (parse (R"([
        {"role":"system","content":"You are a helpful DAW assistant."},
        {"role":"user","content":"hello"},
        {"role":"user","content":"."},
        {"role":"tool","tool_call_id":"A","content":"ra"},
        {"role":"tool","tool_call_id":"B","content":"{}"},
        {"role":"user","content":"between"},
        {"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{\"x\": 1.5}"}}]},
        {"role":"assistant","content":""},
        {"role":"assistant","content":"ab"}])")));

    EXPECT_EQ (json (buildOpenAiMessagesFromAnthropicStyle (juce::var(), "sys")), json (parse (R"([{"role":"system","content":"sys"}])")));

    juce::Array<juce::var> blanks { parse (R"({"role":"user","content":"  "})"), parse (R"({"role":"tool","content":""})"),
                                    parse (R"({"role":"user","content":"kept"})") };
    sanitizeOpenAiMessagesForUserContent (blanks);
    EXPECT_EQ (json (blanks), json (parse (R"([{"role":"user","content":"."},{"role":"tool","content":""},{"role":"user","content":"kept"}])")));
}

TEST (LlmReplies, ParseResponseTable)
{
    struct Row { const char* what; const char* reply; bool success; const char* text; const char* calls; };
    const Row rows[] = {
        { "not JSON", "plain words", true, "plain words", "[]" },
        { "JSON that is not an object", "[1,2]", true, "[1,2]", "[]" },
        { "error object", R"({"type":"error","error":{"message":"M"}})", false, "M", "[]" },
        { "error without object", R"({"type":"error","error":"x","content":[{"type":"text","text":"no"}]})", false,
          R"({"type":"error","error":"x","content":[{"type":"text","text":"no"}]})", "[]" },
        { "anthropic text blocks", R"({"content":[{"type":"text","text":"A"},{"type":"text","text":"B  "}]})", true, "A\nB", "[]" },
        { "anthropic tool use only", R"({"content":[{"type":"tool_use","id":"t","name":"n","input":{"a":1}}]})", true,
          R"({"content":[{"type":"tool_use","id":"t","name":"n","input":{"a":1}}]})", R"([["n",{"a":1},"t"]])" },
        { "openai with tool calls",
          R"({"choices":[{"message":{"content":null,"tool_calls":[
                {"id":"1","function":{"name":"f","arguments":"{\"x\":1}"}},
                {"id":"2","function":{"name":"g","arguments":"plain"}},
                {"id":"3","function":{"name":"h","arguments":"{broken"}},
                {"id":"4","function":{"name":"i","arguments":{"y":2}}},
                {"id":"5"}]}}]})",
          true, "", R"([["f",{"x":1},"1"],["g","plain","2"],["h","{broken","3"],["i",{"y":2},"4"]])" },
        { "backend message", R"({"message":"hi"})", true, "hi", "[]" },
        { "backend function calls", R"({"message":"m","function_calls":[{"name":"a","arguments":{"k":1}},3]})", true, "m", R"([["a",{"k":1},""]])" },
        { "nothing known", R"({"other":1})", true, R"({"other":1})", "[]" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto response = parseLlmResponse (juce::String::fromUTF8 (row.reply));
        EXPECT_EQ (response.success, row.success);
        EXPECT_EQ (response.text, juce::String::fromUTF8 (row.text));
        juce::Array<juce::var> calls;
        for (const auto& call : response.functionCalls)
            calls.add (juce::Array<juce::var> { call.name, call.arguments, call.id });
        EXPECT_EQ (json (juce::var (calls)), json (parse (row.calls)));
    }
}

TEST (LlmReplies, HostileRepliesAreTakenAsText)
{
    const auto deep = juce::String::repeatedString ("[", 100000);
    const auto response = parseLlmResponse (deep);
    EXPECT_TRUE (response.success);
    EXPECT_EQ (response.text, deep);
    EXPECT_TRUE (response.functionCalls.empty());

    const auto truncated = parseLlmResponse (R"({"content":[{"type":"text","text":"cut)");
    EXPECT_EQ (truncated.text, R"({"content":[{"type":"text","text":"cut)");
}
} // namespace
} // namespace kavrodaw::cloud
