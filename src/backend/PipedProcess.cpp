#include "backend/PipedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kavrodaw::backend
{
namespace
{
    using Status = PipedProcess::Outcome::Status;

    struct Fd
    {
        int fd = -1;
        ~Fd() { close(); }
        void close()
        {
            if (fd >= 0)
                ::close (fd);
            fd = -1;
        }
    };

    /** Keeps SIGPIPE from ending the process while this thread writes to a pipe
        whose reader has gone; a SIGPIPE raised meanwhile is taken off again. */
    struct ScopedNoSigPipe
    {
        sigset_t pipeOnly {}, previous {};
        bool wasPending = false;

        ScopedNoSigPipe()
        {
            sigemptyset (&pipeOnly);
            sigaddset (&pipeOnly, SIGPIPE);
            sigset_t pending;
            sigpending (&pending);
            wasPending = sigismember (&pending, SIGPIPE) == 1;
            pthread_sigmask (SIG_BLOCK, &pipeOnly, &previous);
        }

        ~ScopedNoSigPipe()
        {
            if (! wasPending)
            {
                const timespec zero {};
                while (sigtimedwait (&pipeOnly, nullptr, &zero) == SIGPIPE)
                {
                }
            }
            pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        }
    };

    juce::String systemError (const juce::String& what, int code)
    {
        return what + ": " + juce::String (std::strerror (code));
    }

    int exitCodeOf (int waitStatus)
    {
        if (WIFEXITED (waitStatus))
            return WEXITSTATUS (waitStatus);
        if (WIFSIGNALED (waitStatus))
            return 128 + WTERMSIG (waitStatus);
        return -1;
    }
} // namespace

PipedProcess::Outcome PipedProcess::run (const juce::StringArray& arguments, const juce::MemoryBlock& input, const Options& options)
{
    Outcome outcome;
    if (arguments.isEmpty() || arguments[0].isEmpty())
    {
        outcome.error = "no program given";
        return outcome;
    }

    int inPipe[2] = { -1, -1 }, outPipe[2] = { -1, -1 };
    if (::pipe2 (inPipe, O_CLOEXEC) != 0)
    {
        outcome.status = Status::failed;
        outcome.error = systemError ("pipe", errno);
        return outcome;
    }
    Fd stdinRead { inPipe[0] }, stdinWrite { inPipe[1] };
    if (::pipe2 (outPipe, O_CLOEXEC) != 0)
    {
        outcome.status = Status::failed;
        outcome.error = systemError ("pipe", errno);
        return outcome;
    }
    Fd stdoutRead { outPipe[0] }, stdoutWrite { outPipe[1] };

    std::vector<std::string> argumentTexts;
    for (const auto& a : arguments)
        argumentTexts.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argumentTexts)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, stdinRead.fd, 0);
    posix_spawn_file_actions_adddup2 (&actions, stdoutWrite.fd, 1);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3); // the service's sockets stay its own

    pid_t pid = -1;
    const int spawned = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        outcome.error = systemError ("cannot start " + arguments[0], spawned);
        return outcome;
    }
    stdinRead.close();
    stdoutWrite.close();
    ::fcntl (stdinWrite.fd, F_SETFL, O_NONBLOCK);
    ::fcntl (stdoutRead.fd, F_SETFL, O_NONBLOCK);

    const ScopedNoSigPipe noSigPipe;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.timeLimitMs;
    const auto* bytes = static_cast<const char*> (input.getData());
    size_t written = 0;
    if (input.getSize() == 0)
        stdinWrite.close();

    juce::MemoryOutputStream collected (outcome.output, false);
    Status ending = Status::exited;
    char chunk[65536];
    size_t collectedBytes = 0;

    while (stdoutRead.fd >= 0)
    {
        if (options.cancelFlag != nullptr && options.cancelFlag->load())
        {
            ending = Status::cancelled;
            break;
        }
        const auto remainingMs = deadline - juce::Time::getMillisecondCounterHiRes();
        if (remainingMs <= 0)
        {
            ending = Status::timedOut;
            break;
        }

        pollfd fds[2] = { { stdoutRead.fd, POLLIN, 0 }, { stdinWrite.fd, POLLOUT, 0 } };
        const int count = stdinWrite.fd >= 0 ? 2 : 1;
        if (::poll (fds, (nfds_t) count, (int) juce::jmin (50.0, remainingMs + 1)) < 0 && errno != EINTR)
        {
            ending = Status::failed;
            outcome.error = systemError ("poll", errno);
            break;
        }

        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        {
            const auto n = ::write (stdinWrite.fd, bytes + written, input.getSize() - written);
            if (n > 0)
                written += (size_t) n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= input.getSize())
                stdinWrite.close(); // all given, or the program stopped reading
        }

        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto n = ::read (stdoutRead.fd, chunk, sizeof (chunk));
            if (n > 0)
            {
                if (collectedBytes + (size_t) n > options.maxOutputBytes)
                {
                    ending = Status::tooMuchOutput;
                    break;
                }
                collected.write (chunk, (size_t) n);
                collectedBytes += (size_t) n;
            }
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                stdoutRead.close();
        }
    }
    collected.flush();
    stdinWrite.close();
    stdoutRead.close();

    int waitStatus = 0;
    if (ending != Status::exited)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &waitStatus, 0);
        outcome.status = ending;
        if (outcome.error.isEmpty())
            outcome.error = ending == Status::timedOut ? "ran past " + juce::String (options.timeLimitMs) + " ms"
                          : ending == Status::tooMuchOutput ? "wrote more than " + juce::String ((juce::int64) options.maxOutputBytes) + " bytes"
                          : juce::String ("cancelled");
        return outcome;
    }

    // The output ended; the program follows within the time left, or is killed.
    for (;;)
    {
        const auto done = ::waitpid (pid, &waitStatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
        {
            outcome.status = Status::failed;
            outcome.error = systemError ("waitpid", errno);
            return outcome;
        }
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &waitStatus, 0);
            outcome.status = Status::timedOut;
            outcome.error = "ran past " + juce::String (options.timeLimitMs) + " ms";
            return outcome;
        }
        juce::Thread::sleep (2);
    }
    outcome.status = Status::exited;
    outcome.exitCode = exitCodeOf (waitStatus);
    if (outcome.exitCode != 0)
        outcome.error = arguments[0] + " exited with " + juce::String (outcome.exitCode);
    return outcome;
}
} // namespace kavrodaw::backend
