#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace kavrodaw::test
{
/** Runs the JUCE message loop in short slices until the predicate holds or the
    time-out passes. Returns the predicate's last value. Call on the message thread.
*/
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 5000);

/** Runs the message loop for the given time, delivering whatever is posted. */
void pumpFor (int durationMs);
} // namespace kavrodaw::test
