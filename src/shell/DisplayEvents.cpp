// The display's own headers are needed for its event queue.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "shell/DisplayEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <memory>

namespace juce
{
// The framework's own, without a header: the command line its main keeps, one turn of its
// message loop, and the hook its loop calls before it waits (see cmake/juce_overrides).
extern int juce_argc;
extern const char* const* juce_argv;
extern bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#if JUCE_LINUX || JUCE_BSD
extern bool (*kavroBeforeMessageLoopWaits)();
#endif
} // namespace juce

namespace kavrodaw::displayevents
{
bool handOverQueuedEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // Counting what is queued reads nothing from the connection.
        if (x->xEventsQueued (display, QueuedAlready) <= 0)
            return false;
    }
    // The reader the framework runs when the connection has bytes: it takes every queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return true;
#else
    return false;
#endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // The framework loads the display library at run time and has no entries for these calls:
    // they are looked up in the same library.
    template <typename Function>
    Function findDisplayCall (const char* name)
    {
        static juce::DynamicLibrary displayLibrary ("libX11.so.6");
        return reinterpret_cast<Function> (displayLibrary.getFunction (name));
    }

    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
} // namespace
#endif

bool repeatHeldKeysWithoutReleases()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    const auto setDetectable = findDisplayCall<Bool (*) (Display*, Bool, Bool*)> ("XkbSetDetectableAutoRepeat");
    if (display == nullptr || setDetectable == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    Bool supported = False;
    return setDetectable (display, True, &supported) == True && supported == True;
#else
    return false;
#endif
}

bool areHeldKeysRepeatedWithoutReleases()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstanceWithoutCreating() != nullptr ? frameworkDisplay() : nullptr;
    const auto getDetectable = findDisplayCall<Bool (*) (Display*, Bool*)> ("XkbGetDetectableAutoRepeat");
    if (display == nullptr || getDetectable == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    Bool supported = False;
    return getDetectable (display, &supported) == True && supported == True;
#else
    return false;
#endif
}

void handOverQueuedEventsBeforeEveryWait (bool on)
{
#if JUCE_LINUX || JUCE_BSD
    juce::kavroBeforeMessageLoopWaits = on ? &handOverQueuedEvents : nullptr;
#else
    juce::ignoreUnused (on);
#endif
}

int runApplication (int argc, const char* argv[])
{
    juce::juce_argc = argc;
    juce::juce_argv = argv;

    juce::ScopedJuceInitialiser_GUI libraryInitialiser;
    handOverQueuedEventsBeforeEveryWait (true);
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
    handOverQueuedEventsBeforeEveryWait (false);
    return status;
}
} // namespace kavrodaw::displayevents
