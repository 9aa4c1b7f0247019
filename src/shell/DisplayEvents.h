#pragma once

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
    Every message loop (the program's own, a modal loop, a dialog's) looks at that queue
    whenever a turn found nothing to do, before it waits, and hands what waits there to the
    framework's reader. */

/** Runs the application as the framework's main would (the application object made by
    JUCEApplicationBase::createInstance), with the queue looked after in every loop; returns the
    process's status. */
int runApplication (int argc, const char* argv[]);

/** Has every message loop hand queued display events over before it waits (on), or not (off). */
void handOverQueuedEventsBeforeEveryWait (bool on);

/** Asks the display to send a held key's repeats as presses alone, its release coming once, when
    the key is let go. Otherwise each repeat comes as a release and a press, which the framework
    takes for one repeat only when it finds the press already read with the release; on a busy
    machine the press comes a moment later, the key is taken as let go and its next repeat as a
    fresh press (a held Escape then ended a row's listening or cleared the Key Bindings search
    and went on to close the dialog). The display is opened when it is not yet; false when there
    is none or it refused. Message thread only. */
bool repeatHeldKeysWithoutReleases();

/** True when the framework's display sends held keys' repeats as presses alone (see
    repeatHeldKeysWithoutReleases); false without a display. Message thread only. */
bool areHeldKeysRepeatedWithoutReleases();

/** When events wait in the display connection's queue, runs the framework's display reader,
    which takes them all; true when it did. Message thread only. */
bool handOverQueuedEvents();
} // namespace kavrodaw::displayevents
