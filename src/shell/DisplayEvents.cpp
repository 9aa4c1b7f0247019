// The display's own headers are needed for its event queue.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "shell/DisplayEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <poll.h>

namespace juce
{
// The framework's own, without a header: the command line its main keeps, one turn of its
// message loop, and the hidden window its display reader drops events for.
extern int juce_argc;
extern const char* const* juce_argv;
extern bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#if JUCE_LINUX || JUCE_BSD
extern ::Window juce_messageWindowHandle;
#endif
} // namespace juce

namespace kavrodaw::displayevents
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
    /** A connection of our own to the display, for the wakes: a flush on the framework's
        connection would read the very event it asked for into the queue again, when the display
        answers quickly. Message thread only; opened at the first wake. */
    ::Display* wakeConnection = nullptr;
    bool wakeConnectionRefused = false;

    void closeWakeConnection()
    {
        if (wakeConnection != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (wakeConnection);
        wakeConnection = nullptr;
    }
#else
    void closeWakeConnection() {}
#endif
} // namespace

bool wakeForQueuedEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // Counting what is queued reads nothing from the connection.
        if (x->xEventsQueued (display, QueuedAlready) <= 0)
            return false;
    }

    if (wakeConnection == nullptr && ! wakeConnectionRefused)
    {
        wakeConnection = x->xOpenDisplay (DisplayString (display));
        wakeConnectionRefused = wakeConnection == nullptr;
    }
    if (wakeConnection == nullptr)
        return false;

    // Sent with no event mask, an event goes to the client that made the window: the framework's
    // connection, where its bytes wake the framework's reader, which takes every queued event and
    // drops this one.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = wakeConnection;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.format = 32;
    if (x->xSendEvent (wakeConnection, juce::juce_messageWindowHandle, False, NoEventMask, &wake) == 0)
        return false;
    x->xFlush (wakeConnection);
    return true;
#else
    return false;
#endif
}

namespace
{
    /** Waits up to timeoutMs for bytes on the display connection (the event asked for by a wake). */
    void waitForTheDisplay (int timeoutMs)
    {
#if JUCE_LINUX || JUCE_BSD
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
            return;
        pollfd connection { juce::X11Symbols::getInstance()->xConnectionNumber (display), POLLIN, 0 };
        (void) ::poll (&connection, 1, timeoutMs);
#else
        juce::ignoreUnused (timeoutMs);
#endif
    }
} // namespace

bool dispatchUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return done();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
        // This loop does not wait in the framework's poll: it waits here for the event it asked
        // for rather than ask again at once.
        if (wakeForQueuedEvents())
            waitForTheDisplay (100);
    }
    return true;
}

int runApplication (int argc, const char* argv[])
{
    juce::juce_argc = argc;
    juce::juce_argv = argv;

    juce::ScopedJuceInitialiser_GUI libraryInitialiser;
    const std::unique_ptr<juce::JUCEApplicationBase> app (juce::JUCEApplicationBase::createInstance());
    if (app == nullptr)
        return 1;
    if (! app->initialiseApp())
        return app->shutdownApp();

    // The framework's loop runs until its quit message is dispatched. That flag is its own, so once
    // a quit has been asked for, a message of ours goes after it: when that runs, so has the quit
    // and everything posted before it.
    auto* messages = juce::MessageManager::getInstance();
    bool quitPosted = false;
    auto quitDispatched = std::make_shared<bool> (false);
    while (! *quitDispatched)
    {
        JUCE_TRY
        {
            if (! juce::dispatchNextMessageOnSystemQueue (false))
                juce::Thread::sleep (1);
            (void) wakeForQueuedEvents();
        }
        JUCE_CATCH_EXCEPTION

        if (! quitPosted && messages->hasStopMessageBeenSent())
        {
            quitPosted = true;
            if (! juce::MessageManager::callAsync ([quitDispatched] { *quitDispatched = true; }))
                *quitDispatched = true;
        }
    }
    const int status = app->shutdownApp();
    closeWakeConnection();
    return status;
}
} // namespace kavrodaw::displayevents
