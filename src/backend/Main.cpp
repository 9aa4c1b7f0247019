#include "app/Logger.h"
#include "backend/BackendService.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using kavrodaw::backend::BackendService;

namespace
{
    void usage()
    {
        std::fprintf (stderr, "Usage: KavroBackend [--port N] [--data-dir DIR] [--port-file FILE]\n"
                              "  --port N         listen on 127.0.0.1:N (default %d; 0 picks a free port)\n"
                              "  --data-dir DIR   folder of backend.db and backend.json (default %s)\n"
                              "  --port-file FILE write the port there once listening\n",
                      BackendService::defaultPort, BackendService::getDefaultDataDir().getFullPathName().toRawUTF8());
    }

    bool parsePort (const juce::String& text, int& port)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 5)
            return false;
        port = text.getIntValue();
        return port >= 0 && port <= 65535;
    }
} // namespace

int main (int argc, char** argv)
{
    // Everything the service writes is the user's alone.
    ::umask (077);

    BackendService::Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
        {
            if (! parsePort (argv[++i], options.port))
            {
                std::fprintf (stderr, "KavroBackend: --port takes a number from 0 to 65535\n");
                return 2;
            }
        }
        else if (arg == "--data-dir" && hasValue)
            options.dataDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--port-file" && hasValue)
            options.portFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        else
        {
            usage();
            return 2;
        }
    }

    // The signals are taken by one waiting thread; every other thread has them blocked.
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    juce::ScopedJuceInitialiser_GUI juce;
    kavrodaw::Logger::setSink ([] (const juce::String& line)
    {
        std::fprintf (stderr, "%s\n", line.toRawUTF8());
        std::fflush (stderr);
    });

    BackendService service;
    const auto started = service.start (options);
    if (started.failed())
    {
        std::fprintf (stderr, "KavroBackend: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    std::thread waiter ([&signals]
    {
        int received = 0;
        sigwait (&signals, &received);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    waiter.join();

    // A stop must not outlast five seconds; an upstream that holds a request past the cancel is left behind.
    std::atomic<bool> stopped { false };
    std::thread watchdog ([&stopped]
    {
        for (int i = 0; i < 45 && ! stopped; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! stopped)
        {
            std::fprintf (stderr, "[WARN] KavroBackend: stopping took too long; leaving now\n");
            std::_Exit (0);
        }
    });
    service.stop();
    stopped = true;
    watchdog.join();
    // Lines still posted to the message loop are written now.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return 0;
}
