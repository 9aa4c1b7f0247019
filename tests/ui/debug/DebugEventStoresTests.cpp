#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugFormatting.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
using ai::AITraceEvent;

AITraceEvent traceEvent (int type, const juce::String& label, const juce::String& payload = {}, int round = 0)
{
    AITraceEvent event;
    event.type = type;
    event.label = label;
    event.payload = payload;
    event.round = round;
    return event;
}

TEST (DebugEventStore, KeepsTheNewest2000InOrderAndCallsBackInIdOrder)
{
    DebugEventStore store;
    std::vector<juce::String> calls;
    const auto consoleId = store.addUICallback ([&] (const AITraceEvent& e) { calls.push_back ("console " + e.label); });
    const auto relayId = store.addUICallback ([&] (const AITraceEvent& e)
    {
        // The new record is already stored, last, when the callbacks run.
        EXPECT_EQ (store.getEvents()[store.getEvents().size() - 1].label, e.label);
        calls.push_back ("relay " + e.label);
    });
    EXPECT_EQ (consoleId, 0);
    EXPECT_EQ (relayId, 1);
    store.addUICallback (nullptr); // an empty function is skipped

    for (int i = 1; i <= 2001; ++i)
        store.onAITraceEvent (traceEvent (AITraceEvent::toolCall, juce::String (i)));

    ASSERT_EQ (store.getEvents().size(), 2000);
    int expected = 2;
    for (const auto& e : store.getEvents())
        EXPECT_EQ (e.label, juce::String (expected++));
    EXPECT_EQ (expected, 2002);

    ASSERT_EQ (calls.size(), 2u * 2001u);
    EXPECT_EQ (calls[0], "console 1");
    EXPECT_EQ (calls[1], "relay 1");
    EXPECT_EQ (calls.back(), "relay 2001");
}

TEST (DebugEventStore, ClearKeepsCallbacksAndIdsAndLateRegistrationsSeeOnlyNewRecords)
{
    DebugEventStore store;
    store.onAITraceEvent (traceEvent (AITraceEvent::userPrompt, "before"));
    int calls = 0;
    const auto id = store.addUICallback ([&] (const AITraceEvent&) { ++calls; });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (store.getEvents().size(), 1);

    store.clear();
    EXPECT_TRUE (store.getEvents().isEmpty());
    store.onAITraceEvent (traceEvent (AITraceEvent::userPrompt, "after"));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (store.addUICallback ([] (const AITraceEvent&) {}), id + 1);

    store.removeUICallback (-1); // unknown: nothing changes
    store.onAITraceEvent (traceEvent (AITraceEvent::userPrompt, "again"));
    EXPECT_EQ (calls, 2);
    store.removeUICallback (id);
    store.onAITraceEvent (traceEvent (AITraceEvent::userPrompt, "gone"));
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (store.getEvents().size(), 3);
}

TEST (DebugEventStore, KeepsLargeAndOddPayloadsWholeAndTrimsAFloodAsARing)
{
    struct Case { const char* name; juce::String payload; };
    const juce::String megabyte = juce::String::repeatedString ("x", 1 << 20);
    const auto badUtf8 = juce::String::fromUTF8 ("ok \xff\xfe end", 9);
    const Case cases[] = {
        { "1 MB payload", megabyte },
        { "one line of 10^6 characters", juce::String::repeatedString ("y", 1000000) },
        { "invalid UTF-8", badUtf8 },
        { "empty", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DebugEventStore store;
        store.onAITraceEvent (traceEvent (AITraceEvent::llmResponse, "big", c.payload));
        ASSERT_EQ (store.getEvents().size(), 1);
        EXPECT_EQ (store.getEvents()[0].payload, c.payload);
        const auto shown = DebugFormatting::formatFull (store.getEvents()[0]);
        EXPECT_LE (shown.length(), 20000);
        if (c.payload.length() > 20000)
        {
            EXPECT_TRUE (shown.contains ("more characters)"));
        }
    }

    // A flood of 100,000 events keeps exactly the newest 2000.
    DebugEventStore store;
    for (int i = 0; i < 100000; ++i)
        store.onAITraceEvent (traceEvent (AITraceEvent::logLine, juce::String (i)));
    EXPECT_EQ (store.getEvents().size(), DebugEventStore::capacity);
    EXPECT_EQ (store.getEvents()[0].label, "98000");
    EXPECT_EQ (store.getEvents()[1999].label, "99999");
}

TEST (DebugEventStore, ALogLineIsTypeSevenAndNeverAnError)
{
    const auto event = makeLogLineEvent ("[ERROR] x");
    EXPECT_EQ (event.type, AITraceEvent::logLine);
    EXPECT_FALSE (event.isError);
    EXPECT_EQ (event.label, "[ERROR] x");
    EXPECT_EQ (event.payload, event.label);
    EXPECT_EQ (event.round, 0);
}

TEST (MCPEventStore, TrimsAtTheCapAndKeepsCallbacksOverClear)
{
    MCPEventStore store;
    int calls = 0;
    store.addUICallback ([&] (const MCPEventRecord&) { ++calls; });
    for (int i = 0; i < 2001; ++i)
        store.onMCPEvent ({ 0, "e" + juce::String (i), {}, i });
    EXPECT_EQ (store.getEvents().size(), 2000);
    EXPECT_EQ (store.getEvents()[0].name, "e1");
    EXPECT_EQ (calls, 2001);
    store.clear();
    store.onMCPEvent ({ 0, "next", {}, 0 });
    EXPECT_EQ (calls, 2002);
    EXPECT_EQ (store.getEvents().size(), 1);
}

TEST (DebugFormatting, FormatsEventsAsTheConsoleShowsThem)
{
    const auto at = juce::Time (2026, 0, 2, 9, 5, 3);
    const auto header = "[" + DebugFormatting::formatTime (at) + "] ";
    EXPECT_EQ (DebugFormatting::formatTime (at), "9:05:03");

    struct Case { const char* name; AITraceEvent event; juce::String expected; };
    const auto payload120 = juce::String::repeatedString ("a", 120);
    const auto payload121 = juce::String::repeatedString ("b", 121);
    auto make = [&] (int type, juce::String label, juce::String payload, int round)
    {
        auto e = traceEvent (type, label, payload, round);
        e.timestamp = at;
        return e;
    };
    const Case cases[] = {
        { "log line shown twice", make (7, "[INFO] hi", "[INFO] hi", 0), header + "[LOG] [INFO] hi: [INFO] hi\n" },
        { "120 characters inline", make (3, "resp", payload120, 0), header + "[RSP] resp: " + payload120 + "\n" },
        { "121 characters as a block", make (3, "resp", payload121, 0), header + "[RSP] resp\n  " + payload121 + "\n\n" },
        { "line feed as a block", make (5, "res", "a\nb", 0), header + "[RES] res\n  a\n  b\n\n" },
        { "round suffix", make (2, "req", {}, 2), header + "[REQ] req (round 2)\n" },
        { "no label, no payload", make (0, {}, {}, 0), header + "[USR]\n" },
        { "unknown type", make (42, "x", {}, 0), header + "[LOG] x\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (DebugFormatting::formatFull (c.event), c.expected);
    }
}

TEST (DebugFormatting, MasksTokensAndExportsWithCrLf)
{
    EXPECT_EQ (DebugFormatting::maskToken ({}), "(none)");
    EXPECT_EQ (DebugFormatting::maskToken ("short"), "****");
    EXPECT_EQ (DebugFormatting::maskToken ("abcdefgh-0123456789-ijklmnop"), "****mnop");

    const juce::TemporaryFile temp (".txt");
    ASSERT_TRUE (DebugFormatting::writeExport (temp.getFile(), "a\nb\r\nc\n").wasOk());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (temp.getFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "a\r\nb\r\nc\r\n");

    EXPECT_FALSE (DebugFormatting::writeExport (juce::File ("/proc/no-such-dir/x.txt"), "x").wasOk());
}
} // namespace
} // namespace kavrodaw::ui
