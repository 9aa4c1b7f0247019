#include "mcp/MCPEvent.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::mcp
{
TEST (MCPEventBus, KindNames)
{
    const std::pair<int, const char*> table[] = { { 0, "transport.started" }, { 4, "transport.tempoChanged" },
                                                  { 18, "ai.userPrompt" },   { 24, "agent.connected" },
                                                  { 25, "agent.disconnected" }, { 28, "agent.emergencyStop" },
                                                  { 31, "project.changed" }, { 32, "unknown" },
                                                  { -1, "unknown" },         { 1 << 30, "unknown" } };
    for (const auto& [kind, name] : table)
        EXPECT_EQ (eventTypeName (kind), name) << kind;
    for (int kind = 0; kind < 32; ++kind)
        EXPECT_EQ ((int) eventTypeFromName (eventTypeName (kind)), kind);
}

TEST (MCPEventBus, CallbacksRunBeforeTheRelayOnTheMessageThreadEvenWhenRaisedElsewhere)
{
    MCPEventBus bus;
    std::vector<juce::String> seen;
    bool onMessageThread = true;
    const auto note = [&] (const juce::String& who, const MCPEvent& e) {
        seen.push_back (who + ":" + e.name);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    bus.addUICallback ([&] (const MCPEvent& e) { note ("ui1", e); });
    const int second = bus.addUICallback ([&] (const MCPEvent& e) { note ("ui2", e); });
    bus.setRelay ([&] (const MCPEvent& e) { note ("relay", e); });

    const auto before = juce::Time::currentTimeMillis();
    bus.raise (MCPEventType::agentConnected, juce::var (new juce::DynamicObject()));
    EXPECT_EQ (seen, (std::vector<juce::String> { "ui1:agent.connected", "ui2:agent.connected", "relay:agent.connected" }));

    seen.clear();
    bus.removeUICallback (second);
    std::thread raiser ([&bus] { bus.raise ("project.changed", juce::var (new juce::DynamicObject())); });
    raiser.join();
    EXPECT_TRUE (seen.empty()) << "raised off the message thread, so it waits for the loop";
    ASSERT_TRUE (test::pumpUntil ([&] { return seen.size() == 2; }));
    EXPECT_EQ (seen, (std::vector<juce::String> { "ui1:project.changed", "relay:project.changed" }));
    EXPECT_TRUE (onMessageThread);

    MCPEvent last;
    bus.setRelay ([&] (const MCPEvent& e) { last = e; });
    bus.raise ("ai.sessionContext", {});
    EXPECT_EQ (last.kind, MCPEventType::unknown);
    bus.raise ("project.changed", {});
    EXPECT_EQ (last.kind, MCPEventType::projectChanged);
    EXPECT_GE (last.timestamp, before);
    EXPECT_EQ (last.toJson()["name"].toString(), "project.changed");
    EXPECT_EQ ((int) last.toJson()["kind"], 31);
}

TEST (MCPEventBus, AnEventPostedForADestroyedBusIsDropped)
{
    auto bus = std::make_unique<MCPEventBus>();
    int calls = 0;
    bus->addUICallback ([&] (const MCPEvent&) { ++calls; });
    std::thread raiser ([&bus] { bus->raise (MCPEventType::agentError, {}); });
    raiser.join();
    bus.reset();
    test::pumpFor (50);
    EXPECT_EQ (calls, 0);
}

TEST (MCPEventBus, TraceEventsBecomeAiEventsWithTheirPayloadCut)
{
    MCPEventBus bus;
    std::vector<MCPEvent> events;
    bus.addUICallback ([&] (const MCPEvent& e) { events.push_back (e); });

    const char* names[] = { "ai.userPrompt", "ai.sessionContext", "ai.llmRequest", "ai.llmResponse",
                            "ai.toolCall", "ai.toolResult", "ai.finalResponse" };
    for (int type = 0; type <= 7; ++type)
    {
        ai::AITraceEvent trace;
        trace.type = type;
        trace.label = "label " + juce::String (type);
        trace.payload = juce::String::repeatedString ("x", 499 + type);
        trace.isError = type == 6;
        trace.round = type;
        bus.onAITraceEvent (trace);
    }
    ASSERT_EQ (events.size(), 7u) << "a log line (type 7) raises nothing";
    for (int type = 0; type < 7; ++type)
    {
        SCOPED_TRACE (type);
        const auto& e = events[(size_t) type];
        EXPECT_EQ (e.name, names[type]);
        EXPECT_EQ (e.data["label"].toString(), "label " + juce::String (type));
        EXPECT_EQ ((bool) e.data["isError"], type == 6);
        EXPECT_EQ ((int) e.data["round"], type);
        const auto payload = e.data["payload"].toString();
        if (499 + type <= 500)
            EXPECT_EQ (payload, juce::String::repeatedString ("x", 499 + type));
        else
            EXPECT_EQ (payload, juce::String::repeatedString ("x", 500) + "... (truncated)");
    }
    EXPECT_EQ (events[0].kind, MCPEventType::aiUserPrompt);
    EXPECT_EQ (events[1].kind, MCPEventType::unknown);
}
} // namespace kavrodaw::mcp
