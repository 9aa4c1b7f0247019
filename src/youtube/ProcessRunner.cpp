#include "youtube/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kavrodaw::youtube
{
namespace
{
    struct Pipe
    {
        int readEnd = -1, writeEnd = -1;

        ~Pipe()
        {
            closeRead();
            closeWrite();
        }
        void closeRead()
        {
            if (readEnd >= 0)
                ::close (readEnd);
            readEnd = -1;
        }
        void closeWrite()
        {
            if (writeEnd >= 0)
                ::close (writeEnd);
            writeEnd = -1;
        }
    };

    /** Splits the bytes of the pipe into lines and keeps the head of the output. */
    class OutputCollector
    {
    public:
        explicit OutputCollector (const ProcessRunner::Options& o) : options (o) {}

        void add (const char* data, size_t size)
        {
            if (kept.size() < options.maxOutputBytes)
            {
                const auto room = options.maxOutputBytes - kept.size();
                kept.append (data, std::min (room, size));
                cut = cut || size > room;
            }
            else if (size > 0)
            {
                cut = true;
            }

            for (size_t i = 0; i < size; ++i)
            {
                const char c = data[i];
                if (c == '\n' || c == '\r')
                {
                    finishLine();
                    continue;
                }
                if (skippingRestOfLine)
                    continue;
                line.push_back (c);
                if (line.size() >= options.maxLineBytes)
                {
                    finishLine();
                    skippingRestOfLine = true;
                }
            }
        }

        /** The unfinished last line, once the output has ended. */
        void finish()
        {
            finishLine();
        }

        juce::String getOutput() const { return juce::String::fromUTF8 (kept.data(), (int) kept.size()); }
        bool wasCut() const noexcept { return cut; }

    private:
        void finishLine()
        {
            if (! line.empty() && options.onLine)
                options.onLine (juce::String::fromUTF8 (line.data(), (int) line.size()));
            line.clear();
            skippingRestOfLine = false;
        }

        const ProcessRunner::Options& options;
        std::string kept, line;
        bool cut = false, skippingRestOfLine = false;
    };

    juce::uint32 now() { return juce::Time::getMillisecondCounter(); }

    bool hasExited (pid_t pid)
    {
        // Looks without reaping: the group keeps its id while the leader is unreaped,
        // so killing the group afterwards can never reach an unrelated process.
        siginfo_t info {};
        info.si_pid = 0;
        if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;
        return info.si_pid == pid;
    }

    int reap (pid_t pid)
    {
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
} // namespace

juce::File ProcessRunner::findOnPath (const juce::String& name, const juce::String& searchPath)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};

    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", ""))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        struct stat info {};
        if (::stat (candidate.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
            && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ProcessRunner::Result ProcessRunner::run (const juce::StringArray& arguments, const Options& options)
{
    Result result;
    if (arguments.isEmpty() || ! juce::File::isAbsolutePath (arguments[0]))
    {
        result.startError = "the program is not given by its full path";
        return result;
    }

    Pipe pipe;
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        result.startError = "pipe: " + juce::String (std::strerror (errno));
        return result;
    }
    pipe.readEnd = fds[0];
    pipe.writeEnd = fds[1];
    ::fcntl (pipe.readEnd, F_SETFL, ::fcntl (pipe.readEnd, F_GETFL) | O_NONBLOCK);

    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.emplace_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipe.writeEnd, 1);
    posix_spawn_file_actions_adddup2 (&actions, pipe.writeEnd, 2);

    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    pipe.closeWrite();

    if (spawnError != 0)
    {
        result.startError = std::strerror (spawnError);
        return result;
    }

    OutputCollector collector (options);
    const auto started = now();
    auto lastOutputAt = started;
    bool pipeOpen = true, terminating = false, killed = false;
    juce::uint32 exitSeenAt = 0, terminateAt = 0;
    bool exitSeen = false;
    char buffer[65536];

    auto signalGroup = [pid] (int signal) { ::kill (-pid, signal); };

    for (;;)
    {
        if (pipeOpen)
        {
            pollfd waitFor { pipe.readEnd, POLLIN, 0 };
            const int wait = exitSeen || terminating ? 20 : std::max (1, options.cycleMs);
            if (::poll (&waitFor, 1, wait) < 0 && errno != EINTR)
                pipeOpen = false;

            for (;;)
            {
                const auto got = ::read (pipe.readEnd, buffer, sizeof (buffer));
                if (got > 0)
                {
                    collector.add (buffer, (size_t) got);
                    lastOutputAt = now();
                    continue;
                }
                if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    pipeOpen = false;
                if (got < 0 && errno == EINTR)
                    continue;
                break;
            }
        }
        else
        {
            ::usleep (20 * 1000);
        }

        if (! exitSeen && hasExited (pid))
        {
            exitSeen = true;
            exitSeenAt = now();
        }

        if (! terminating)
        {
            const bool cancelled = options.cancel != nullptr && options.cancel->load();
            const bool late = (options.timeoutMs > 0 && now() - started >= (juce::uint32) options.timeoutMs)
                              || (options.idleTimeoutMs > 0 && now() - lastOutputAt >= (juce::uint32) options.idleTimeoutMs);
            if ((cancelled || late) && ! (exitSeen && ! pipeOpen))
            {
                result.ending = cancelled ? Ending::cancelled : Ending::timedOut;
                terminating = true;
                terminateAt = now();
                signalGroup (SIGTERM);
            }
        }

        if (exitSeen && ! pipeOpen)
            break;

        // A program that has gone while something it started still holds the pipe, or
        // one that ignores SIGTERM: the whole group goes.
        const bool graceOver = (exitSeen && now() - exitSeenAt >= (juce::uint32) options.killGraceMs)
                               || (terminating && now() - terminateAt >= (juce::uint32) options.killGraceMs);
        if (graceOver && ! killed)
        {
            signalGroup (SIGKILL);
            killed = true;
        }
        if (killed && exitSeen)
        {
            // Whatever is still in the pipe is read once more; a descendant that
            // escaped the group may hold it open, so nothing waits for its end.
            for (;;)
            {
                const auto got = ::read (pipe.readEnd, buffer, sizeof (buffer));
                if (got <= 0)
                    break;
                collector.add (buffer, (size_t) got);
            }
            break;
        }
    }

    // The leader is still unreaped here, so the group id is still ours.
    signalGroup (SIGKILL);
    const int exitCode = reap (pid);
    collector.finish();

    if (result.ending == Ending::notStarted)
    {
        result.ending = Ending::exited;
        result.exitCode = exitCode;
    }
    result.output = collector.getOutput();
    result.outputCut = collector.wasCut();
    return result;
}
} // namespace kavrodaw::youtube
