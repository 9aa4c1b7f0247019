#include "cloud/BackendRequests.h"
#include "cloud/SseConsumer.h"
#include "cloud/SseJobAggregator.h"
#include "CloudTestSupport.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::cloud
{
namespace
{
using Events = std::vector<std::pair<juce::String, juce::String>>;

Events consumeAll (const std::string& bytes, std::vector<size_t> pieces)
{
    test::PiecewiseInput input (bytes, std::move (pieces));
    SseConsumer consumer;
    Events events;
    consumer.consume (input, [&] (const juce::String& name, const juce::String& data) { events.emplace_back (name, data); });
    return events;
}

struct SseCase
{
    const char* what;
    std::string bytes;
    Events expected;
};

const std::vector<SseCase>& sseCases()
{
    static const std::vector<SseCase> cases {
        { "two data lines join with LF", "data: a\ndata: b\n\n", { { "message", "a\nb" } } },
        { "no space after the colon keeps the value", "data:x\n\n", { { "message", "x" } } },
        { "two spaces keep one", "data:  x\n\n", { { "message", " x" } } },
        { "a bare event line names no event", "event: first\nevent\ndata: 1\n\n", { { "message", "1" } } },
        { "CR LF lines read like LF", "event: progress\r\ndata: {\"stage\":\"s\"}\r\n\r\n", { { "progress", "{\"stage\":\"s\"}" } } },
        { "a lone CR stays in the line", "data: a\rb\n\n", { { "message", "a\rb" } } },
        { "the last event without a blank line or LF", "event: result\ndata: {}", { { "result", "{}" } } },
        { "a last line ending in CR alone", "event: done\ndata: x\r", { { "done", "x" } } },
        { "comments and other fields are skipped", ": keep-alive\nid: 7\nretry: 10\nfoo: bar\ndata: z\n\n", { { "message", "z" } } },
        { "blank lines with nothing pending dispatch nothing", "\n\n\ndata\n\n", {} },
        { "several events in order", "event: progress\ndata: 1\n\nevent: result\ndata: 2\n\nevent: done\ndata: {}\n\n",
          { { "progress", "1" }, { "result", "2" }, { "done", "{}" } } },
        { "an event with a name and no data", "event: ping\n\n", { { "ping", "" } } },
        { "multi-byte text", "event: result\ndata: {\"t\":\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 \xf0\x9f\x8e\xb5\"}\n\n",
          { { "result", juce::String::fromUTF8 ("{\"t\":\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 \xf0\x9f\x8e\xb5\"}") } } },
    };
    return cases;
}

TEST (SseConsumer, FixturesGiveTheSameEventsWholeByteByByteAndSplitAnywhere)
{
    for (const auto& c : sseCases())
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (consumeAll (c.bytes, {}), c.expected);
        EXPECT_EQ (consumeAll (c.bytes, { 1 }), c.expected);

        // Every split point, including those inside a multi-byte character.
        for (size_t split = 1; split < c.bytes.size(); ++split)
            EXPECT_EQ (consumeAll (c.bytes, { split, c.bytes.size() }), c.expected) << "split at " << split;
    }
}

// An event whose name or data is not UTF-8 ends the stream there: the events before it
// arrive, it and those after it do not, and the consumer says why it stopped.
TEST (SseConsumer, AnEventThatIsNotUtf8EndsTheStreamUnread)
{
    for (const std::string& bad : { std::string ("data: Kick\xc3(Bad\n\n"), std::string ("event: r\xff\ndata: x\n\n"),
                                   std::string ("data: a\xed\xa0\x80\n\n") })
    {
        SCOPED_TRACE (bad);
        test::PiecewiseInput input ("event: progress\ndata: 1\n\n" + bad + "event: done\ndata: {}\n\n", {});
        SseConsumer consumer;
        Events events;
        consumer.consume (input, [&] (const juce::String& name, const juce::String& data) { events.emplace_back (name, data); });
        EXPECT_EQ (events, (Events { { "progress", "1" } }));
        EXPECT_TRUE (consumer.wasMalformed());
        EXPECT_FALSE (consumer.overflowed());
    }
}

TEST (SseConsumer, EmptyHandlerReadsNothing)
{
    test::PiecewiseInput input ("data: a\n\n", {});
    SseConsumer consumer;
    consumer.consume (input, {});
    EXPECT_FALSE (input.isExhausted());
}

TEST (SseConsumer, LineOrEventPastTheLimitIsAbandonedWithoutDispatch)
{
    for (const auto& bytes : { "data: " + std::string (100, 'x') + "\n\n",              // one long line
                               "data: " + std::string (100, 'x'),                        // a long line that never ends
                               std::string ("data: 0123456789\n").append ("data: 0123456789\n").append ("data: 0123456789\n")
                                   .append ("data: 0123456789\n\n") })                   // an event of many short lines
    {
        test::PiecewiseInput input (bytes, { 7 });
        SseConsumer consumer;
        consumer.setMaxLineBytes (40);
        Events events;
        consumer.consume (input, [&] (const juce::String& n, const juce::String& d) { events.emplace_back (n, d); });
        EXPECT_TRUE (consumer.overflowed());
        EXPECT_TRUE (events.empty());
    }
}

TEST (SseConsumer, HandlerThatCancelsStopsAtOnce)
{
    test::PiecewiseInput input ("event: done\ndata: {}\n\nevent: result\ndata: late\n\n", {});
    SseConsumer consumer;
    Events events;
    consumer.consume (input, [&] (const juce::String& n, const juce::String& d)
    {
        events.emplace_back (n, d);
        consumer.cancel();
    });
    EXPECT_EQ (events, (Events { { "done", "{}" } }));
}

TEST (SseConsumer, ALargeEventAmongSmallOnesArrivesWholeAndInOrder)
{
    const std::string big (3 * SseConsumer::releaseBeforeDispatchBytes + 17, 'b');
    const auto bytes = "event: progress\ndata: 1\n\nevent: result\ndata: " + big + "\n\nevent: done\ndata: {}\n\n";
    const Events expected { { "progress", "1" }, { "result", juce::String (big) }, { "done", "{}" } };

    EXPECT_EQ (consumeAll (bytes, {}), expected);
    EXPECT_EQ (consumeAll (bytes, { 4096 }), expected);
    EXPECT_EQ (consumeAll (bytes, { 30, bytes.size() - 40, 10 }), expected); // the last event comes in its own reads
}

TEST (SseJobEvents, LargeValuesParsedAsideGiveTheSameTree)
{
    // A threshold of 8 bytes makes every longer string value "large".
    const juce::String cases[] {
        R"({"output": {"stems": {"vocals": "AAAABBBBCCCC", "bass": "short"}}})",
        R"({"list": ["0123456789", 1, 2.5, true, null, ["abcdefghij"]], "n": -12})",
        R"({"aVeryLongPropertyName": "value that is long", "b": "x"})",
        R"({"escaped": "line\nbreak and \"quotes\" here", "plain": "0123456789"})",
        R"({'single': "0123456789"})",
        R"(["0123456789" , "abcdefghijk"])",
        R"("0123456789abc")",
        R"({"a": "0123456789")",
        "not json at all",
        R"({"escapes": "\u00e9t\u00e9 0123456789"})",
        juce::String::fromUTF8 ("{\"utf8\": \"Gr\xc3\xbc\xc3\x9f" "e 0123456789\"}"),
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        const auto whole = SseJobEvents::parseEventJson (text);
        auto copy = text;
        const auto aside = SseJobEvents::parseEventJson (std::move (copy), 8);
        EXPECT_EQ (juce::JSON::toString (aside, true), juce::JSON::toString (whole, true));
        EXPECT_EQ (aside.isVoid(), whole.isVoid());
    }
}

//==============================================================================
TEST (SseConsumerOverHttp, EventsAreHandledBeforeTheStreamEnds)
{
    test::ScriptedHttpServer server;
    auto gate = std::make_shared<juce::WaitableEvent>();
    test::ScriptedResponse response = test::ScriptedResponse::sse ({ { "progress", "{\"stage\":\"loading\"}", 0 } });
    response.chunks.push_back ({ "event: done\ndata: {}\n\n", 0, gate });
    server.addRoute ("POST", "/job", response);

    int status = 0;
    auto stream = openBackendStream (server.getBaseUrl() + "/job", "{}", {}, makeRequestId(), 10000, status);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (status, 200);

    SseConsumer consumer (stream.get());
    Events events;
    consumer.consume (*stream, [&] (const juce::String& n, const juce::String& d)
    {
        events.emplace_back (n, d);
        if (n == "progress")
            gate->signal(); // the rest is sent only once this event was handled
    });

    EXPECT_EQ (events, (Events { { "progress", "{\"stage\":\"loading\"}" }, { "done", "{}" } }));
}

TEST (SseConsumerOverHttp, CancelDuringSilenceReturnsWithoutThePendingEvent)
{
    test::ScriptedHttpServer server;
    test::ScriptedResponse response;
    response.headers.set ("Content-Type", "text/event-stream");
    response.sendContentLength = false;
    response.chunks.push_back ({ "event: result\ndata: {}\n", 0, {} });
    response.chunks.push_back ({ "\n", 8000, {} });
    server.addRoute ("POST", "/job", response);

    int status = 0;
    auto stream = openBackendStream (server.getBaseUrl() + "/job", "{}", {}, makeRequestId(), 30000, status);
    ASSERT_NE (stream, nullptr);

    SseConsumer consumer (stream.get());
    std::thread canceller ([&] { juce::Thread::sleep (200); consumer.cancel(); });

    Events events;
    const auto started = juce::Time::getMillisecondCounter();
    consumer.consume (*stream, [&] (const juce::String& n, const juce::String& d) { events.emplace_back (n, d); });
    const auto tookMs = juce::Time::getMillisecondCounter() - started;
    canceller.join();

    EXPECT_TRUE (events.empty());
    EXPECT_LT (tookMs, 4000u);
}
} // namespace
} // namespace kavrodaw::cloud
