#pragma once

#include "shell/DisplayEvents.h"
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
/** Runs the message loop until every event the display sent before the call has been handled (the
    keyboard's comings and goings among them): asking the display where its keyboard is, an answer
    that comes after all of them, brings them into the connection's queue, and the loop hands the
    queue over until it is empty. The window is any of the program's windows on the display. */
inline bool pumpUntilTheDisplaysEventsAreHandled (const juce::ComponentPeer& window)
{
    (void) window.isFocused();
    return pumpUntil ([] { return ! displayevents::handOverQueuedEvents(); });
}
} // namespace kavrodaw::test
