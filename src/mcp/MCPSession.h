#pragma once

#include "mcp/Permissions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::mcp
{
/** A token bucket: a burst of capacity calls, refilled at ratePerSecond. */
class TokenBucket final
{
public:
    TokenBucket (double capacity, double ratePerSecond);

    /** Takes one token at the given time (milliseconds, any steady clock); false when empty. */
    bool tryTake (double nowMs);

private:
    double capacity, ratePerMs, tokens, lastMs = -1.0;
};

/** One agent's conversation with the server, over either transport. Fields
    marked so are guarded by the session's lock; the rest never change. */
class MCPSession final
{
public:
    enum class Transport
    {
        webSocket,
        http
    };

    static constexpr size_t maxQueuedNotifications = 256;

    MCPSession (juce::String id, Transport transport, double rateBurst, double ratePerSecond);

    const juce::String id;
    const Transport transport;

    juce::String getAgentName() const;
    PermissionLevel getLevel() const;
    bool isInitialised() const;
    void markInitialised (const juce::String& agentName, PermissionLevel level);

    /** Counts one request against the rate limit. */
    bool takeRateToken();

    void touch();
    juce::int64 getLastActivityMs() const;

    /** While one lives the session is in use (a request waits for its answer, or an
        event stream is open): it is never closed to make room for another. Any thread. */
    class Use final
    {
    public:
        explicit Use (MCPSession& s) : session (s) { ++session.uses; }
        ~Use() { --session.uses; }

    private:
        MCPSession& session;
        JUCE_DECLARE_NON_COPYABLE (Use)
    };
    bool isInUse() const noexcept { return uses.load() > 0; }

    /** Event-name prefixes; an empty prefix or "*" means every event. */
    juce::StringArray subscribe (const juce::StringArray& prefixes);
    juce::StringArray unsubscribe (const juce::StringArray& prefixes);
    bool isSubscribedTo (const juce::String& eventName) const;

    /** Queues an outgoing notification; past 256 the oldest is dropped. */
    void queueNotification (const juce::String& json);
    /** Takes every queued notification. */
    std::vector<juce::String> takeNotifications();
    /** Waits up to timeoutMs for a notification or the end; takes what is there. */
    std::vector<juce::String> waitForNotifications (int timeoutMs);
    juce::int64 getDroppedNotifications() const;

    /** Marks the session ended (wakes waiters); a transport hook closes its connection. */
    void end();
    bool hasEnded() const;

    /** Sets (or, with an empty function, clears) what is called, outside the lock, when
        a notification is queued or the session ends. Any thread: the transport sets it
        from its reader while events are queued on the message thread. */
    void setWakeCallback (std::function<void()> callback);

private:
    /** A copy of the wake callback, taken under the lock. */
    std::function<void()> wakeCallback() const;

    std::function<void()> onWake;
    std::atomic<int> uses { 0 };
    mutable std::mutex lock;
    std::condition_variable changed;
    juce::String agentName;
    PermissionLevel level = PermissionLevel::read;
    bool initialised = false;
    bool ended = false;
    juce::StringArray subscriptions;
    std::deque<juce::String> notifications;
    juce::int64 dropped = 0;
    juce::int64 lastActivityMs = 0;
    TokenBucket bucket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MCPSession)
};

/** The live sessions of both transports, at most a fixed number. */
class MCPSessionTable final
{
public:
    explicit MCPSessionTable (int maxSessions);

    /** A new session with a fresh id; null when the table is full. */
    std::shared_ptr<MCPSession> open (MCPSession::Transport transport, double rateBurst, double ratePerSecond);
    std::shared_ptr<MCPSession> find (const juce::String& id) const;
    /** Removes and returns the session; null when unknown. */
    std::shared_ptr<MCPSession> remove (const juce::String& id);
    std::vector<std::shared_ptr<MCPSession>> all() const;
    int size() const;

private:
    const int maxSessions;
    mutable std::mutex lock;
    std::map<juce::String, std::shared_ptr<MCPSession>> sessions;
};

/** One audited tool call. */
struct AuditEntry
{
    juce::int64 timeMs = 0;
    juce::String sessionId, agentName, tool;
    /** The arguments as JSON, cut to 256 characters. */
    juce::String arguments;
    /** "ok" or the failure's code. */
    juce::String code;
    double durationMs = 0;
};

/** The newest 512 tool calls. Any thread. */
class AuditLog final
{
public:
    static constexpr size_t capacity = 512;
    static constexpr int maxArgumentChars = 256;

    void add (AuditEntry entry);
    std::vector<AuditEntry> entries() const;
    juce::var toJson() const;

private:
    mutable std::mutex lock;
    std::deque<AuditEntry> ring;
};
} // namespace kavrodaw::mcp
