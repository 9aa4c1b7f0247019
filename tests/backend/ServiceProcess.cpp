#include "backend/ServiceProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrodaw::test
{
ServiceProcess::ServiceProcess (const std::vector<std::string>& argv, const juce::File& logFile,
                                const std::vector<std::string>& extraEnvironment)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 2, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back (*e);
    for (const auto& e : extraEnvironment)
        environment.push_back (e);
    std::vector<char*> env;
    for (auto& e : environment)
        env.push_back (e.data());
    env.push_back (nullptr);

    // The test binary's message thread may have signals blocked; the child starts with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

    if (posix_spawn (&pid, args[0], &actions, &attributes, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
}

ServiceProcess::~ServiceProcess()
{
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        waitForExit (5000);
    }
}

bool ServiceProcess::isRunning()
{
    return pid > 0 && waitForExit (0) == -1;
}

bool ServiceProcess::signal (int sig)
{
    return pid > 0 && exitStatus == -1 && ::kill (pid, sig) == 0;
}

int ServiceProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0 || exitStatus != -1)
        return exitStatus;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        int status = 0;
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitStatus;
        }
        if (r < 0 || juce::Time::getMillisecondCounter() >= deadline)
            return -1;
        juce::Thread::sleep (10);
    }
}

int64_t ServiceProcess::residentKiB() const
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

int ServiceProcess::readPortFile (const juce::File& file, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto text = file.loadFileAsString().trim();
        if (text.isNotEmpty() && text.containsOnly ("0123456789"))
            return text.getIntValue();
        juce::Thread::sleep (20);
    }
    return 0;
}

std::vector<pid_t> ServiceProcess::findProcesses (const std::string& part)
{
    std::vector<pid_t> found;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        juce::MemoryBlock cmdline;
        entry.getFile().getChildFile ("cmdline").loadFileAsData (cmdline);
        std::string text (static_cast<const char*> (cmdline.getData()), cmdline.getSize());
        std::replace (text.begin(), text.end(), '\0', ' ');
        // A zombie has an empty command line and counts as gone.
        if (text.find (part) != std::string::npos)
            found.push_back ((pid_t) name.getIntValue());
    }
    return found;
}
} // namespace kavrodaw::test
