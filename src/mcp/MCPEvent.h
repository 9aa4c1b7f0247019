#pragma once

#include "ai/registry/AITrace.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::mcp
{
/** The kinds of MCP events, in their fixed numbering. */
enum class MCPEventType : juce::int32
{
    transportStarted = 0,
    transportStopped,
    transportRecording,
    transportPositionChanged,
    transportTempoChanged,
    trackAdded,
    trackRemoved,
    trackPropertyChanged,
    clipAdded,
    clipRemoved,
    clipModified,
    mixerVolumeChanged,
    mixerPanChanged,
    mixerMuteChanged,
    mixerSoloChanged,
    pluginLoaded,
    pluginRemoved,
    pluginParameterChanged,
    aiUserPrompt,
    aiLlmRequest,
    aiLlmResponse,
    aiToolCall,
    aiToolResult,
    aiFinalResponse,
    agentConnected,
    agentDisconnected,
    agentToolCalled,
    agentError,
    agentEmergencyStop,
    agentEmergencyStopCleared,
    meterUpdate,
    projectChanged,
    /** Not one of the 32 kinds: an event raised by a name the table lacks. */
    unknown = -1
};

/** "transport.started" ... "project.changed"; "unknown" for a number outside 0 to 31. */
juce::String eventTypeName (juce::int32 kind);
inline juce::String eventTypeName (MCPEventType kind) { return eventTypeName ((juce::int32) kind); }

/** The kind whose name this is, or unknown. */
MCPEventType eventTypeFromName (const juce::String& name);

/** One event of the bus, copied by value. */
struct MCPEvent
{
    MCPEventType kind = MCPEventType::unknown;
    juce::String name;
    /** An object for every event the system raises. */
    juce::var data;
    /** Milliseconds since the epoch, taken when the bus raised it. */
    juce::int64 timestamp = 0;

    /** The notification's params: {"kind", "name", "data", "timestamp"}. */
    juce::var toJson() const;
};

/** The MCP server's event bus. Events are raised on the message thread (a raise
    from another thread is posted there): the user-interface callbacks run
    first, synchronously and in registration order, then the relay hands the
    event to the subscribed agents. The longest "ai." payload it forwards is
    500 characters, then "... (truncated)".

    Create and destroy on the message thread.
*/
class MCPEventBus final : public ai::AITraceListener
{
public:
    using Callback = std::function<void (const MCPEvent&)>;

    static constexpr int maxTracePayloadChars = 500;

    MCPEventBus();
    ~MCPEventBus() override;

    /** Registers the callback; returns its id (from 1). */
    int addUICallback (Callback callback);
    void removeUICallback (int id);

    /** Where events go after the callbacks: the server's delivery to sessions.
        An empty function unhooks it. */
    void setRelay (Callback relay);

    void raise (MCPEventType kind, const juce::var& data);
    /** An event raised by name only: its kind is the table's for that name, or unknown. */
    void raise (const juce::String& name, const juce::var& data);

    /** Trace types 0 to 6 become "ai.userPrompt" ... "ai.finalResponse" with
        "label", "isError", "round" and "payload"; a log line (7) raises nothing. */
    void onAITraceEvent (const ai::AITraceEvent& event) override;

private:
    void raiseOnMessageThread (MCPEvent event);

    struct Registered
    {
        int id = 0;
        Callback callback;
    };

    std::vector<Registered> callbacks;
    int nextCallbackId = 1;
    Callback relay;

    /** Lets posted raises see whether the bus still exists. */
    struct Token
    {
        std::mutex lock;
        MCPEventBus* bus = nullptr;
    };
    std::shared_ptr<Token> token;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MCPEventBus)
};
} // namespace kavrodaw::mcp
