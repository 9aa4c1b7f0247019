#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    // A test process that dies in a test (a fatal signal, or exit called from a library,
    // as Xlib does when its display goes away) prints no test result: it says here which
    // test it was in and where, so that the run's log names it.
    char currentTest[512] = {};
    std::atomic<bool> mainReturned { false };

    void say (const char* text)
    {
        if (write (STDERR_FILENO, text, std::strlen (text)) < 0)
            return; // nothing else can be told
    }

    void sayWhere (const char* what)
    {
        say ("test process: ");
        say (what);
        say (currentTest[0] != 0 ? " in " : " outside any test");
        say (currentTest);
        char threadName[17] = {};
        if (prctl (PR_GET_NAME, threadName) == 0)
        {
            say (", on thread ");
            say (threadName);
        }
        say ("\n");
        void* frames[64];
        const int count = backtrace (frames, 64);
        backtrace_symbols_fd (frames, count, STDERR_FILENO);
    }

    void onFatalSignal (int signalNumber)
    {
        const char* name = signalNumber == SIGSEGV ? "fatal signal SIGSEGV"
                         : signalNumber == SIGABRT ? "fatal signal SIGABRT"
                         : signalNumber == SIGBUS  ? "fatal signal SIGBUS"
                         : signalNumber == SIGFPE  ? "fatal signal SIGFPE"
                                                   : "fatal signal SIGILL";
        sayWhere (name);
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    void onExit()
    {
        if (! mainReturned.load())
            sayWhere ("exit called");
    }

    class CurrentTestRecorder final : public ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo& test) override
        {
            std::snprintf (currentTest, sizeof (currentTest), "%s.%s", test.test_suite_name(), test.name());
        }

        void OnTestEnd (const ::testing::TestInfo&) override { currentTest[0] = 0; }
    };
} // namespace

// Every test binary keeps JUCE's message manager alive for the whole run, so
// async calls, timers and the message-thread checks behave as in the app.
int main (int argc, char** argv)
{
    // Windows made by tests paint in software: no OpenGL contexts on test displays.
    setenv ("KAVRO_OPENGL", "0", 0);
    // A JACK server the machine runs (a musician's own, another program's) is none of the tests':
    // each test program asks for a server of its own name, which runs only when a test starts it,
    // and never starts one by itself. Without this, a device a test expects closed opens on it.
    const auto privateJack = "kavro-tests-" + std::to_string ((long) getpid());
    setenv ("JACK_DEFAULT_SERVER", privateJack.c_str(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new CurrentTestRecorder()); // GoogleTest owns it
    for (const int signalNumber : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
        std::signal (signalNumber, onFatalSignal);
    std::atexit (onExit);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
        std::snprintf (currentTest, sizeof (currentTest), "the shutdown after the tests");
    }
    mainReturned = true;
    return result;
}
