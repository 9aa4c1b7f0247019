#pragma once

#include "ai/registry/AITrace.h"
#include "ui/debug/EventRing.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::ui
{
/** The newest 2000 chat trace events and log lines, followed by the console, the
    relay to the MCP bus and the diagnostics tabs. Message thread only. */
class DebugEventStore final : public ai::AITraceListener
{
public:
    static constexpr int capacity = 2000;
    using Events = EventRing<ai::AITraceEvent>;

    DebugEventStore() = default;

    void onAITraceEvent (const ai::AITraceEvent& event) override { events.add (event); }

    int addUICallback (Events::Callback callback) { return events.addCallback (std::move (callback)); }
    void removeUICallback (int id) { events.removeCallback (id); }
    void clear() { events.clear(); }

    /** Oldest first. */
    const Events& getEvents() const noexcept { return events; }

private:
    Events events { capacity };

    JUCE_DECLARE_NON_COPYABLE (DebugEventStore)
};

/** One MCP bus event as the diagnostics keep it: the editor copies the bus's events
    into these, so that the views need nothing of the server. */
struct MCPEventRecord
{
    int kind = 0;
    juce::String name;
    juce::var data;
    /** Milliseconds since the epoch. */
    juce::int64 timestamp = 0;
};

/** The newest 2000 events of the MCP bus, followed by the MCP tab. Message thread only. */
class MCPEventStore final
{
public:
    static constexpr int capacity = 2000;
    using Events = EventRing<MCPEventRecord>;

    MCPEventStore() = default;

    void onMCPEvent (const MCPEventRecord& event) { events.add (event); }

    int addUICallback (Events::Callback callback) { return events.addCallback (std::move (callback)); }
    void removeUICallback (int id) { events.removeCallback (id); }
    void clear() { events.clear(); }

    const Events& getEvents() const noexcept { return events; }

private:
    Events events { capacity };

    JUCE_DECLARE_NON_COPYABLE (MCPEventStore)
};

/** The most characters of a logged line that the store keeps. */
inline constexpr int longestStoredLogLine = 8192;

/** The log sink's event for one finished logger line: type 7, the line as label and
    payload (a line longer than `longestStoredLogLine` cut there and followed by its
    size), never an error, round 0, stamped now. */
ai::AITraceEvent makeLogLineEvent (const juce::String& line);
} // namespace kavrodaw::ui
