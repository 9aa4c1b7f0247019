#include "app/Logger.h"
#include "app/LoggerSink.h"

#include "app/CrashReporter.h"
#include "app/RealtimeThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <juce_events/juce_events.h>

namespace kavrodaw
{
namespace
{
    using SinkPtr = std::shared_ptr<const Logger::Sink>;

    struct LoggerState
    {
        std::mutex sinkMutex;
        SinkPtr sSink;

        std::mutex breadcrumbMutex;
        std::atomic<bool> sSentryBreadcrumbsEnabled { true };

        std::mutex s_mutex;
        std::unordered_map<std::string, juce::int64> s_lastEmit;

        std::atomic<Logger::Clock> clock { nullptr };
    };

    LoggerState& loggerState()
    {
        static LoggerState s;
        return s;
    }

    juce::int64 now()
    {
        if (auto* c = loggerState().clock.load())
            return c();
        return juce::Time::currentTimeMillis();
    }
} // namespace

void addSentryBreadcrumb (const char* level, const juce::String& message)
{
    auto& s = loggerState();
    if (! s.sSentryBreadcrumbsEnabled.load())
        return;

    std::lock_guard<std::mutex> lock (s.breadcrumbMutex);
    if (! s.sSentryBreadcrumbsEnabled.load())
        return;

    auto crumb = CrashReporter::newBreadcrumb ("default", juce::String::fromUTF8 (message.toRawUTF8()));
    crumb.setByKey ("category", "logger");
    crumb.setByKey ("level", level);
    CrashReporter::addBreadcrumb (std::move (crumb));
}

void Logger::log (const char* prefix, const char* level, const juce::String& message)
{
    // The audio thread must never reach here: this path locks and allocates.
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());

    const auto line = juce::String (prefix) + message;
    // A breadcrumb is a hint of what came before a crash; a whole logged body in one
    // would only cost memory and time in every report.
    constexpr int longestBreadcrumb = 1024;
    if (message.length() > longestBreadcrumb)
        addSentryBreadcrumb (level, message.substring (0, longestBreadcrumb) + " ... (" + juce::String (message.length()) + " chars)");
    else
        addSentryBreadcrumb (level, message);
    dispatchToSink (line);
}

void Logger::info (const juce::String& message)    { log ("[INFO] ", "info", message); }
void Logger::warning (const juce::String& message) { log ("[WARN] ", "warning", message); }
void Logger::error (const juce::String& message)   { log ("[ERROR] ", "error", message); }

void Logger::throttled (const juce::String& key, int intervalMs, const juce::String& message)
{
    const auto t = now();
    auto& s = loggerState();

    {
        std::lock_guard<std::mutex> lock (s.s_mutex);
        auto [it, inserted] = s.s_lastEmit.try_emplace (key.toStdString(), (juce::int64) 0);
        juce::ignoreUnused (inserted);

        if (t - it->second < (juce::int64) intervalMs)
            return;

        it->second = t;
    }

    info (message);
}

Logger::Sink currentLogSink()
{
    auto& s = loggerState();
    std::lock_guard<std::mutex> lock (s.sinkMutex);
    return s.sSink != nullptr ? *s.sSink : Logger::Sink();
}

void Logger::setSink (Sink sink)
{
    SinkPtr holder;
    if (sink)
        holder = std::make_shared<const Sink> (std::move (sink));

    auto& s = loggerState();
    {
        std::lock_guard<std::mutex> lock (s.sinkMutex);
        std::swap (s.sSink, holder);
    }
    // The old holder is released here; posted lines keep it alive until delivered.
}

void Logger::setSentryBreadcrumbsEnabled (bool enabled)
{
    auto& s = loggerState();
    std::lock_guard<std::mutex> lock (s.breadcrumbMutex);
    s.sSentryBreadcrumbsEnabled.store (enabled);
}

bool Logger::areSentryBreadcrumbsEnabled()
{
    return loggerState().sSentryBreadcrumbsEnabled.load();
}

void Logger::dispatchToSink (const juce::String& line)
{
    SinkPtr sink;
    {
        auto& s = loggerState();
        std::lock_guard<std::mutex> lock (s.sinkMutex);
        sink = s.sSink;
    }

    if (sink == nullptr || ! *sink)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
    {
        (*sink) (line);
        return;
    }

    juce::MessageManager::callAsync ([sink, line] { (*sink) (line); });
}

void Logger::setClockForTesting (Clock clock)
{
    loggerState().clock.store (clock);
}
} // namespace kavrodaw
