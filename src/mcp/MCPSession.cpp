#include "mcp/MCPSession.h"

namespace kavrodaw::mcp
{
TokenBucket::TokenBucket (double c, double r) : capacity (c), ratePerMs (r / 1000.0), tokens (c) {}

bool TokenBucket::tryTake (double nowMs)
{
    if (lastMs >= 0.0 && nowMs > lastMs)
        tokens = std::min (capacity, tokens + (nowMs - lastMs) * ratePerMs);
    if (lastMs < 0.0 || nowMs > lastMs)
        lastMs = nowMs;
    if (tokens < 1.0)
        return false;
    tokens -= 1.0;
    return true;
}

MCPSession::MCPSession (juce::String i, Transport t, double rateBurst, double ratePerSecond)
    : id (std::move (i)), transport (t), lastActivityMs (juce::Time::currentTimeMillis()),
      bucket (rateBurst, ratePerSecond)
{
}

juce::String MCPSession::getAgentName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return agentName;
}

PermissionLevel MCPSession::getLevel() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return level;
}

bool MCPSession::isInitialised() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return initialised;
}

void MCPSession::markInitialised (const juce::String& name, PermissionLevel l)
{
    const std::lock_guard<std::mutex> guard (lock);
    agentName = name;
    level = l;
    initialised = true;
}

bool MCPSession::takeRateToken()
{
    const std::lock_guard<std::mutex> guard (lock);
    return bucket.tryTake (juce::Time::getMillisecondCounterHiRes());
}

void MCPSession::touch()
{
    const std::lock_guard<std::mutex> guard (lock);
    lastActivityMs = juce::Time::currentTimeMillis();
}

juce::int64 MCPSession::getLastActivityMs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return lastActivityMs;
}

juce::StringArray MCPSession::subscribe (const juce::StringArray& prefixes)
{
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& p : prefixes)
        subscriptions.addIfNotAlreadyThere (p == "*" ? juce::String() : p);
    return subscriptions;
}

juce::StringArray MCPSession::unsubscribe (const juce::StringArray& prefixes)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (prefixes.isEmpty())
        subscriptions.clear();
    for (const auto& p : prefixes)
        subscriptions.removeString (p == "*" ? juce::String() : p);
    return subscriptions;
}

bool MCPSession::isSubscribedTo (const juce::String& eventName) const
{
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& p : subscriptions)
        if (eventName.startsWith (p))
            return true;
    return false;
}

void MCPSession::setWakeCallback (std::function<void()> callback)
{
    const std::lock_guard<std::mutex> guard (lock);
    onWake = std::move (callback);
}

std::function<void()> MCPSession::wakeCallback() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return onWake;
}

void MCPSession::queueNotification (const juce::String& json)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (ended)
            return;
        notifications.push_back (json);
        while (notifications.size() > maxQueuedNotifications)
        {
            notifications.pop_front();
            ++dropped;
        }
    }
    changed.notify_all();
    if (const auto wake = wakeCallback())
        wake();
}

std::vector<juce::String> MCPSession::takeNotifications()
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<juce::String> out (notifications.begin(), notifications.end());
    notifications.clear();
    return out;
}

std::vector<juce::String> MCPSession::waitForNotifications (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ended || ! notifications.empty(); });
    std::vector<juce::String> out (notifications.begin(), notifications.end());
    notifications.clear();
    return out;
}

juce::int64 MCPSession::getDroppedNotifications() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return dropped;
}

void MCPSession::end()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ended = true;
    }
    changed.notify_all();
    if (const auto wake = wakeCallback())
        wake();
}

bool MCPSession::hasEnded() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ended;
}

MCPSessionTable::MCPSessionTable (int max) : maxSessions (max) {}

std::shared_ptr<MCPSession> MCPSessionTable::open (MCPSession::Transport transport, double burst, double rate)
{
    const std::lock_guard<std::mutex> guard (lock);
    if ((int) sessions.size() >= maxSessions)
        return nullptr;
    auto id = juce::Uuid().toDashedString();
    auto session = std::make_shared<MCPSession> (id, transport, burst, rate);
    sessions[id] = session;
    return session;
}

std::shared_ptr<MCPSession> MCPSessionTable::find (const juce::String& id) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto it = sessions.find (id);
    return it != sessions.end() ? it->second : nullptr;
}

std::shared_ptr<MCPSession> MCPSessionTable::remove (const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto it = sessions.find (id);
    if (it == sessions.end())
        return nullptr;
    auto session = it->second;
    sessions.erase (it);
    return session;
}

std::vector<std::shared_ptr<MCPSession>> MCPSessionTable::all() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<std::shared_ptr<MCPSession>> out;
    for (const auto& [id, s] : sessions)
        out.push_back (s);
    return out;
}

int MCPSessionTable::size() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) sessions.size();
}

void AuditLog::add (AuditEntry entry)
{
    if (entry.arguments.length() > maxArgumentChars)
        entry.arguments = entry.arguments.substring (0, maxArgumentChars);
    const std::lock_guard<std::mutex> guard (lock);
    ring.push_back (std::move (entry));
    while (ring.size() > capacity)
        ring.pop_front();
}

std::vector<AuditEntry> AuditLog::entries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return { ring.begin(), ring.end() };
}

juce::var AuditLog::toJson() const
{
    juce::Array<juce::var> list;
    for (const auto& e : entries())
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        o->setProperty ("time", juce::Time (e.timeMs).toISO8601 (true));
        o->setProperty ("sessionId", e.sessionId);
        o->setProperty ("agentName", e.agentName);
        o->setProperty ("tool", e.tool);
        o->setProperty ("arguments", e.arguments);
        o->setProperty ("code", e.code);
        o->setProperty ("durationMs", e.durationMs);
        list.add (juce::var (o));
    }
    return list;
}
} // namespace kavrodaw::mcp
