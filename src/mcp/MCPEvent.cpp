#include "mcp/MCPEvent.h"

namespace kavrodaw::mcp
{
namespace
{
    constexpr const char* kindNames[] = {
        "transport.started", "transport.stopped", "transport.recording", "transport.positionChanged",
        "transport.tempoChanged", "track.added", "track.removed", "track.propertyChanged",
        "clip.added", "clip.removed", "clip.modified", "mixer.volumeChanged",
        "mixer.panChanged", "mixer.muteChanged", "mixer.soloChanged", "plugin.loaded",
        "plugin.removed", "plugin.parameterChanged", "ai.userPrompt", "ai.llmRequest",
        "ai.llmResponse", "ai.toolCall", "ai.toolResult", "ai.finalResponse",
        "agent.connected", "agent.disconnected", "agent.toolCalled", "agent.error",
        "agent.emergencyStop", "agent.emergencyStopCleared", "meter.update", "project.changed"
    };
    constexpr int numKinds = (int) (sizeof (kindNames) / sizeof (kindNames[0]));
    static_assert (numKinds == 32);

    constexpr const char* traceNames[] = { "ai.userPrompt", "ai.sessionContext", "ai.llmRequest", "ai.llmResponse",
                                           "ai.toolCall", "ai.toolResult", "ai.finalResponse" };
} // namespace

juce::String eventTypeName (juce::int32 kind)
{
    return kind >= 0 && kind < numKinds ? juce::String (kindNames[kind]) : juce::String ("unknown");
}

MCPEventType eventTypeFromName (const juce::String& name)
{
    for (int i = 0; i < numKinds; ++i)
        if (name == kindNames[i])
            return (MCPEventType) i;
    return MCPEventType::unknown;
}

juce::var MCPEvent::toJson() const
{
    auto* o = new juce::DynamicObject(); // owned by the var
    juce::var result (o);
    o->setProperty ("kind", (int) kind);
    o->setProperty ("name", name);
    o->setProperty ("data", data);
    o->setProperty ("timestamp", timestamp);
    return result;
}

MCPEventBus::MCPEventBus() : token (std::make_shared<Token>())
{
    token->bus = this;
}

MCPEventBus::~MCPEventBus()
{
    const std::lock_guard<std::mutex> guard (token->lock);
    token->bus = nullptr;
}

int MCPEventBus::addUICallback (Callback callback)
{
    const int id = nextCallbackId++;
    callbacks.push_back ({ id, std::move (callback) });
    return id;
}

void MCPEventBus::removeUICallback (int id)
{
    callbacks.erase (std::remove_if (callbacks.begin(), callbacks.end(), [id] (const auto& r) { return r.id == id; }),
                     callbacks.end());
}

void MCPEventBus::setRelay (Callback newRelay)
{
    relay = std::move (newRelay);
}

void MCPEventBus::raise (MCPEventType kind, const juce::var& data)
{
    MCPEvent event;
    event.kind = kind;
    event.name = eventTypeName (kind);
    event.data = data;
    event.timestamp = juce::Time::currentTimeMillis();
    raiseOnMessageThread (std::move (event));
}

void MCPEventBus::raise (const juce::String& name, const juce::var& data)
{
    MCPEvent event;
    event.kind = eventTypeFromName (name);
    event.name = name;
    event.data = data;
    event.timestamp = juce::Time::currentTimeMillis();
    raiseOnMessageThread (std::move (event));
}

void MCPEventBus::raiseOnMessageThread (MCPEvent event)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;
    if (! mm->isThisTheMessageThread())
    {
        // The data may hold objects shared with the raising thread: the copy posted is a deep one.
        event.data = event.data.clone();
        juce::MessageManager::callAsync ([weak = std::weak_ptr<Token> (token), event = std::move (event)]() mutable {
            const auto alive = weak.lock();
            if (alive == nullptr)
                return;
            MCPEventBus* bus = nullptr;
            {
                const std::lock_guard<std::mutex> guard (alive->lock);
                bus = alive->bus;
            }
            if (bus != nullptr)
                bus->raiseOnMessageThread (std::move (event));
        });
        return;
    }

    // A callback may add or remove callbacks: iterate over a copy.
    const auto current = callbacks;
    for (const auto& r : current)
        if (r.callback)
            r.callback (event);
    if (relay)
        relay (event);
}

void MCPEventBus::onAITraceEvent (const ai::AITraceEvent& trace)
{
    if (trace.type < 0 || trace.type > 6)
        return;

    auto payload = trace.payload;
    if (payload.length() > maxTracePayloadChars)
        payload = payload.substring (0, maxTracePayloadChars) + "... (truncated)";

    auto* o = new juce::DynamicObject(); // owned by the var
    juce::var data (o);
    o->setProperty ("label", trace.label);
    o->setProperty ("isError", trace.isError);
    o->setProperty ("round", trace.round);
    o->setProperty ("payload", payload);
    raise (juce::String (traceNames[trace.type]), data);
}
} // namespace kavrodaw::mcp
