// The display's own headers are needed for its error handler type.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "shell/EmergencyExit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <semaphore.h>
#include <unistd.h>

namespace kavrodaw::emergency
{
namespace
{
    std::mutex lastWordsLock;
    std::function<void()> lastWordsFunction;
    std::atomic<bool> ending { false };
    std::atomic<bool> terminationRequested { false };
    std::atomic<bool> shutdownStarted { false };

    /** Posted by the signal handler (sem_post is async-signal-safe); the deadline thread sleeps on it. */
    struct RequestSignal
    {
        RequestSignal() { ::sem_init (&semaphore, 0, 0); }
        sem_t semaphore;
    };
    RequestSignal requestSignal;

    void say (const char* text)
    {
        // Plain write: no stream or lock that a stuck thread might hold.
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, std::strlen (text));
    }

#if JUCE_LINUX || JUCE_BSD
    int onDisplayLost (::Display*)
    {
        say ("[ERROR] The connection to the display was lost; keeping unsaved work and ending now.\n");
        endNow (1);
    }
#endif
} // namespace

void setLastWords (std::function<void()> lastWords)
{
    const std::lock_guard<std::mutex> guard (lastWordsLock);
    lastWordsFunction = std::move (lastWords);
}

void installDisplayLossHandler()
{
#if JUCE_LINUX || JUCE_BSD
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetIOErrorHandler (onDisplayLost);
#endif
}

void startTerminationDeadline (int graceMs, std::function<void()> onRequest)
{
    std::thread ([graceMs, onRequest = std::move (onRequest)]
    {
        while (! terminationRequested.load())
            (void) ::sem_wait (&requestSignal.semaphore); // woken by the signal (or interrupted: asks again)

        if (onRequest != nullptr)
            onRequest();

        std::this_thread::sleep_for (std::chrono::milliseconds (graceMs));
        if (shutdownStarted.load())
        {
            // Shutting down but stuck (an exit handler waiting forever): end without more words.
            std::this_thread::sleep_for (std::chrono::milliseconds (graceMs));
            say ("[ERROR] Shutdown did not finish after a termination request; ending now.\n");
            ::_exit (0);
        }
        say ("[ERROR] The program did not answer a termination request; keeping unsaved work and ending now.\n");
        endNow (0);
    }).detach();
}

void noteTerminationRequested() noexcept
{
    terminationRequested.store (true);
    ::sem_post (&requestSignal.semaphore);
}

void noteShutdownStarted() noexcept
{
    shutdownStarted.store (true);
}

void endNow (int status)
{
    if (ending.exchange (true))
    {
        // Another thread is already writing the last words; it ends the process.
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    if (! shutdownStarted.load())
    {
        // A thread stuck inside the last words must not keep the process alive.
        std::thread ([] { std::this_thread::sleep_for (std::chrono::seconds (5)); ::_exit (1); }).detach();

        std::function<void()> words;
        if (lastWordsLock.try_lock())
        {
            words = lastWordsFunction;
            lastWordsLock.unlock();
        }
        if (words != nullptr)
            words();
    }
    ::_exit (status);
}
} // namespace kavrodaw::emergency
