#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud::timing
{
/** The wall clock the account and cloud clients read (milliseconds since the
    epoch): juce::Time::currentTimeMillis plus an offset that tests may move.
*/
juce::int64 nowMs();

/** A pause of the clients' protocol (a retry pause, a poll interval) as it is
    really waited: ms times the pause scale, at least 1 ms when ms is positive.
*/
int scaledMs (int ms);

/** Moves the clients' clock; 0 restores it. For tests. */
void setClockOffsetForTesting (juce::int64 offsetMs);

/** Scales every pause of the clients (1.0 restores them). For tests. */
void setPauseScaleForTesting (double scale);
} // namespace kavrodaw::cloud::timing
