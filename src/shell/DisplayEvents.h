#pragma once

#include <functional>

namespace kavrodaw::displayevents
{
/** The message loop, and input that the display sent while the message thread waited for one
    of the display's answers.

    The framework reads the display's events when its connection has bytes to read. But any call
    on the message thread that sends the display its requests (a flush, after drawing) or waits
    for an answer (where the pointer is, a window's size) reads the events that have come into
    the connection's own queue, and then nothing is left on the connection to announce them: a
    key or a click that came at that moment waited for the next event to arrive, which could be
    seconds, or never when the user waited for an answer; the busier the machine, the likelier.
    This loop looks at that queue after each turn and has the display send the program an event
    of its own when events wait there, so that the framework reads them all at once. */

/** Runs the application as the framework's main would (the application object made by
    JUCEApplicationBase::createInstance), with the loop below; returns the process's status. */
int runApplication (int argc, const char* argv[]);

/** Dispatches messages until done() is true or timeoutMs has passed (true when done), waking
    the framework for queued display events after each turn. For the message thread only. */
bool dispatchUntil (const std::function<bool()>& done, int timeoutMs);

/** When events wait in the display connection's queue, asks the display to send the program an
    event of its own so that the framework's reader runs; true when it did. Message thread only. */
bool wakeForQueuedEvents();
} // namespace kavrodaw::displayevents
