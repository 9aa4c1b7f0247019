#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrodaw::test
{
/** A child process with its standard error in a file, for the tests that run
    the real service executable or the scripts around it.
*/
class ServiceProcess final
{
public:
    ServiceProcess (const std::vector<std::string>& argv, const juce::File& logFile,
                    const std::vector<std::string>& extraEnvironment = {});
    ~ServiceProcess();

    pid_t getPid() const noexcept { return pid; }
    bool isRunning();

    /** Sends a signal; false when the process is gone. */
    bool signal (int sig);

    /** Waits at most timeoutMs for the exit; the exit status (or 128 + signal), -1 when still running. */
    int waitForExit (int timeoutMs);

    /** Resident set size in KiB, from /proc. */
    int64_t residentKiB() const;

    /** Polls the file until it holds a port number; 0 after timeoutMs. */
    static int readPortFile (const juce::File& file, int timeoutMs = 30000);

    /** Processes whose command line contains the text (for finding what a script left behind). */
    static std::vector<pid_t> findProcesses (const std::string& commandLinePart);

private:
    pid_t pid = -1;
    int exitStatus = -1;
};
} // namespace kavrodaw::test
