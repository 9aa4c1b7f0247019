#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::onboarding
{
/** The onboarding's local, append-only event log: one JSON line per event in
    "onboarding_events.log" in the Kavro folder. Nothing is sent anywhere and
    nothing reads it back.

    While the message loop runs, recordEvent only queues the event (its time, name
    and payload); a timer on the message thread makes the lines and writes the queue
    every flushIntervalMs, outside the queue's mutex (it runs from the event that finds
    the queue empty until a write leaves it empty), so recording never waits for the
    disk nor for the JSON. The payload is written as it is then: give it a value that
    nobody changes afterwards. Without a message manager the line is written at once.
    Any thread may record. A write that fails drops its lines with one warning (until
    a later write succeeds) and never leaves half a line.
*/
class OnboardingTelemetry final
{
public:
    static constexpr int flushIntervalMs = 2000;
    static constexpr size_t writeChunkBytes = 16384;

    static void recordEvent (const juce::String& event, const juce::var& payload = {});
    /** Writes every queued line to the active file. */
    static void flushPending();

    /** True while the queue's timer runs: from the first queued event until a write leaves the queue empty. */
    static bool isFlushTimerRunning();

    static juce::File getDefaultLogFile();
    static juce::File getActiveLogFile();
    /** Flushes, then sends later lines to the file (the default one for an empty file). */
    static void setLogFileForTesting (const juce::File& file);
    /** Drops the queue and leaves the active file existing and empty. */
    static void clearLogForTesting();

    /** The line written for this event and moment (with its line feed). */
    static juce::String formatLine (const juce::String& event, const juce::var& payload, juce::Time when);

private:
    OnboardingTelemetry() = delete;
};
} // namespace kavrodaw::onboarding
