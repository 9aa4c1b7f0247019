#include "McpHarness.h"

#include "app/AppSettings.h"
#include "app/OutsideText.h"
#include "model/Project.h"
#include "model/Track.h"
#include "support/StrictJsonRoads.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        for (const auto& [name, value] : members)
            o->setProperty (name, value);
        return juce::var (o);
    }

    juce::var toolCallMessage (int id, const char* tool, const juce::var& arguments)
    {
        return object ({ { "jsonrpc", "2.0" }, { "id", id }, { "method", "tools/call" },
                         { "params", object ({ { "name", tool }, { "arguments", arguments } }) } });
    }

    /** The slots of the track's inserts with their names, "0:Kavro Delay 1:Kavro Gate". */
    juce::String slotsOf (model::Track& track)
    {
        juce::StringArray slots;
        for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
            if (const auto* insert = track.getInsertChain().atSlot (slot))
                slots.add (juce::String (slot) + ":" + insert->getPluginName());
        return slots.joinIntoString (" ");
    }
} // namespace

// Every fault of the strict reader's table, sent over HTTP by an agent: refused whole with the
// reader's reason (or, for a number past 64 bits that juce wrapped round to the slot itself, by
// the schema's bounds; for a misspelt member of a nested object, naming the member meant), and
// the project keeps both inserts. The well-formed message then removes the one it names.
TEST (McpStrictReader, EveryFaultOfTheTableIsRefusedWithItsReasonAndChangesNothing)
{
    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "edit"));
    auto& keys = *h.project->getTrackByName ("Keys");
    for (const auto& [slot, name] : { std::pair<int, const char*> { 0, "Kavro Delay" }, { 1, "Kavro Gate" } })
    {
        auto insert = std::make_unique<model::PluginState> ("kavro.stock." + juce::String (name).fromLastOccurrenceOf (" ", false, false).toLowerCase(),
                                                            name, "KavroInternal");
        insert->setSlotIndex (slot);
        ASSERT_NE (keys.addPlugin (std::move (insert)), nullptr);
    }
    const auto inserts = slotsOf (keys);
    ASSERT_EQ (inserts, "0:Kavro Delay 1:Kavro Gate");

    const JsonRoadMessage removal { toolCallMessage (7, "remove_plugin", object ({ { "track_names", juce::Array<juce::var> { "Keys" } },
                                                                                   { "slot_index", 1 } })),
                                    { "params", "arguments", "track_names", 0 },
                                    { "params", "arguments", "slot_index" },
                                    {} };
    const JsonRoadMessage shaping { toolCallMessage (8, "apply_sound_character",
                                                     object ({ { "track_names", juce::Array<juce::var> { "Keys" } },
                                                               { "character", object ({ { "brightness", 0.5 } }) } })),
                                    { "params", "arguments", "track_names", 0 },
                                    { "id" },
                                    { "params", "arguments", "character" } };

    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        for (const auto& c : strictJsonCases())
        {
            SCOPED_TRACE (c.label);
            const auto& road = c.kind == StrictJsonCase::Kind::unknownNestedMember ? shaping : removal;
            const auto body = withFault (road, c);
            ASSERT_TRUE (body.isNotEmpty());
            const auto reply = postMcp (port, body, session);
            if (c.kind == StrictJsonCase::Kind::notJson)
            {
                EXPECT_EQ (reply.status, 400) << reply.body;
                EXPECT_EQ ((int) reply.json()["error"]["code"], -32700) << reply.body;
                EXPECT_TRUE (reply.json()["error"]["message"].toString().contains (c.reason)) << reply.body;
                continue;
            }
            const auto why = toolPayload (reply.json())["error"].toString();
            if (c.kind == StrictJsonCase::Kind::past64Bits)
                EXPECT_TRUE (why.startsWith ("slot_index is from 0 to 15 (got ")) << reply.body;
            else
                EXPECT_TRUE (why.contains ("\"" + misspeltMemberOf (shaping) + "\" is no argument of character; the nearest is \""
                                           + firstMemberOf (shaping) + "\""))
                    << reply.body;
        }
        EXPECT_EQ (slotsOf (keys), inserts) << "a refused message changed the project";

        const auto good = postMcp (port, JsonWriter::toString (removal.message, true), session);
        EXPECT_TRUE ((bool) toolPayload (good.json())["success"]) << good.body;
    });
    EXPECT_EQ (slotsOf (keys), "0:Kavro Delay") << "the well-formed message removed the insert it named";
}

// An agent's request id goes back exactly as it was written, or the request is refused:
// 2^64 + 1 was read as 1 and answered so, which an agent would take for its request 1.
TEST (McpStrictReader, AnIdIsAnsweredExactlyAsSentOrTheRequestIsRefused)
{
    McpHarness h;
    struct Case { const char* label; const char* id; bool answered; };
    const Case cases[] = {
        { "a small integer",              "7",                      true },
        { "a negative integer",           "-3",                     true },
        { "the largest 64-bit integer",   "9223372036854775807",    true },
        { "the least 64-bit integer",     "-9223372036854775808",   true },
        { "a string",                     "\"req-1\"",              true },
        { "a string of digits past 2^64", "\"18446744073709551617\"", true },
        { "2^64 + 1",                     "18446744073709551617",   false },
        { "one past the largest integer", "9223372036854775808",    false },
        { "a number with a point",        "1.5",                    false },
        { "a whole number with a point",  "2.0",                    false },
        { "an exponent",                  "1e2",                    false },
        { "minus zero",                   "-0",                     false },
    };

    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            const auto reply = postMcp (port, R"({"jsonrpc":"2.0","id":)" + juce::String (c.id) + R"(,"method":"ping"})", session);
            // The answer's own text: the id as the agent wrote it, digit for digit.
            const auto idText = reply.body.fromFirstOccurrenceOf ("\"id\":", false, false).trimStart()
                                    .upToFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf ("}", false, false).trim();
            if (c.answered)
            {
                EXPECT_EQ (reply.status, 200) << reply.body;
                EXPECT_TRUE (reply.json()["result"].isObject()) << reply.body;
                EXPECT_EQ (idText, juce::String (c.id)) << reply.body;
            }
            else
            {
                EXPECT_EQ ((int) reply.json()["error"]["code"], -32600) << reply.body;
                EXPECT_TRUE (reply.json()["error"]["message"].toString().contains ("id must be")) << reply.body;
                EXPECT_EQ (idText, "null") << reply.body;
            }
        }
    });
}
} // namespace kavrodaw::test
