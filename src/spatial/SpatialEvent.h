#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::spatial
{
/** One debug event of the companion streaming subsystem, copied by value. */
struct SpatialEvent
{
    enum Type : int
    {
        serverListening = 0,
        serverStopped = 1,
        bindFailed = 2,
        clientConnected = 3,
        clientDisconnected = 4,
        sharedMemoryOpened = 5,
        sharedMemoryFailed = 6,
        threadStarted = 7,
        threadStopped = 8,
        frame = 9,
        poll = 10,
        info = 11,
        warning = 12,
        error = 13
    };

    Type type = info;
    /** The part that reports: "WS Server", "EventServer", "Discovery", "Analysis", "SpatialManager", ... */
    juce::String source;
    juce::String message;
    /** Set by the producer when it makes the event. */
    juce::Time time;
};
} // namespace kavrodaw::spatial
