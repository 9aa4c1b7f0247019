#pragma once

#include <functional>

namespace kavrodaw::emergency
{
/** How the program ends when it cannot end normally: its display connection is
    lost, or it was told to terminate and the message thread does not answer.

    In both cases the last words (writing unsaved work where the next start offers
    it) run once, on whatever thread got there, and the process then ends with
    _exit: no exit handler runs, since one of them (the OpenGL contexts' release)
    waits on a render thread that may be the very thread that lost the display.
*/

/** The function run before an emergency exit; set once the main window exists,
    cleared before it goes. */
void setLastWords (std::function<void()> lastWords);

/** Replaces the display's I/O error handler (call after the first window is shown):
    a lost connection runs the last words and ends the process with status 1. */
void installDisplayLossHandler();

/** Starts the thread that waits (asleep) for a termination request: it calls onRequest
    there, which hands the request to the message thread, and when the program has not
    ended within graceMs of it, the last words run there and the process ends. */
void startTerminationDeadline (int graceMs, std::function<void()> onRequest);

/** Called by the termination signal handler (async-signal-safe). */
void noteTerminationRequested() noexcept;

/** The orderly shutdown has begun: the last words no longer run. */
void noteShutdownStarted() noexcept;

/** Runs the last words once (later calls do nothing) and ends the process. */
[[noreturn]] void endNow (int status);
} // namespace kavrodaw::emergency
