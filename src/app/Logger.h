#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kavrodaw
{
/** The process's one logging facade.

    A call composes the line with its level prefix ("[INFO] ", "[WARN] ",
    "[ERROR] "), records a crash-report breadcrumb and hands the line to the one
    replaceable sink, which always runs on the message thread: at once when the
    caller is the message thread, otherwise through a posted call that keeps the
    sink that was current when the line was logged. Without a sink, or without a
    message manager, the line is dropped. The logger writes no file and keeps no
    lines.

    Any thread may log except the audio thread, which posts fixed-size records
    through its own queue instead (asserted in debug builds).
*/
class Logger final
{
public:
    using Sink = std::function<void (const juce::String&)>;
    using Clock = juce::int64 (*)();

    static void info (const juce::String& message);
    static void warning (const juce::String& message);
    static void error (const juce::String& message);

    /** Logs like info, but only when at least intervalMs have passed since the
        last line emitted for this key (keys are case-sensitive; a new key emits
        at once; an interval of 0 or less emits every time).
    */
    static void throttled (const juce::String& key, int intervalMs, const juce::String& message);

    /** Makes the sink current; an empty function removes it. Lines already posted
        still reach the sink that was current when they were logged.
    */
    static void setSink (Sink sink);

    static void setSentryBreadcrumbsEnabled (bool enabled);
    static bool areSentryBreadcrumbsEnabled();

    /** Hands one finished line to the current sink. */
    static void dispatchToSink (const juce::String& line);

    /** Replaces the throttle's clock (milliseconds since the epoch); null restores
        juce::Time::currentTimeMillis. For tests.
    */
    static void setClockForTesting (Clock clock);

private:
    static void log (const char* prefix, const char* level, const juce::String& message);
};

/** Records one breadcrumb with category "logger" and the given level, when the
    breadcrumb switch is on.
*/
void addSentryBreadcrumb (const char* level, const juce::String& message);
} // namespace kavrodaw
