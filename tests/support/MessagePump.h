#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace kavrodaw::test
{
/** How long a test waits for a state before it calls the wait failed: generous, so
    that a loaded or small machine passes too; a wait that succeeds returns at once. */
inline constexpr int generousWaitMs = 30000;

/** Runs the JUCE message loop in short slices until the predicate holds or the
    time-out passes. Returns the predicate's last value. Call on the message thread.
*/
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = generousWaitMs);

/** Runs the message loop for the given time, delivering whatever is posted; however
    slowly the machine runs, every message posted before the call has been delivered
    when it returns. */
void pumpFor (int durationMs);

/** Delivers every message posted before the call (and whatever those post in turn
    before the last of them is reached), however long that takes on a loaded machine. */
void pumpPostedMessages();
} // namespace kavrodaw::test
