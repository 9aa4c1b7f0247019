#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace kavrodaw::youtube
{
/** Runs one outside program and reads what it prints while it runs.

    The program is started from an argument vector (the first element is the
    program's full path), never through a shell, in a process group of its own,
    with standard input on /dev/null and standard output and standard error on
    one pipe. The pipe is read without blocking, so each line reaches onLine as
    soon as it is written, whatever the program does with its pipe later. A
    line's unfinished end is kept for the next read; a line longer than
    maxLineBytes is cut there and the rest of it is dropped, and only the first
    maxOutputBytes of the whole output are kept, so memory stays bounded however
    much the program prints.

    The run ends when the program has exited and its pipe has closed. When the
    time-out passes or the cancel flag is set, the whole process group gets
    SIGTERM and, after killGraceMs, SIGKILL; so does a program that prints
    nothing for idleTimeoutMs. A program that exits while a child it
    started still holds the pipe open is waited for up to killGraceMs, then its
    group is killed too. The program is always reaped: no zombie is left.

    run blocks the calling thread; onLine is called on it.
*/
class ProcessRunner final
{
public:
    struct Options
    {
        /** The whole run; 0 or less: no limit. */
        int timeoutMs = 0;
        /** The longest silence (nothing printed) before the run counts as timed out; 0 or less: no limit. */
        int idleTimeoutMs = 0;
        /** Looked at every cycle; may be null. */
        const std::atomic<bool>* cancel = nullptr;
        /** Called for every line (without its line end), on the calling thread; may be empty. */
        std::function<void (const juce::String& line)> onLine;
        size_t maxLineBytes = 64 * 1024;
        size_t maxOutputBytes = 1024 * 1024;
        /** The longest wait for output before the cancel flag and the clock are looked at again. */
        int cycleMs = 100;
        /** How long a terminated program has before SIGKILL. */
        int killGraceMs = 300;
    };

    enum class Ending
    {
        notStarted,
        exited,     // ended by itself; exitCode holds its status, or -1 when a signal ended it
        timedOut,
        cancelled
    };

    struct Result
    {
        Ending ending = Ending::notStarted;
        int exitCode = -1;
        /** The first maxOutputBytes of everything printed. */
        juce::String output;
        bool outputCut = false;
        /** Why the program could not be started (for logs). */
        juce::String startError;

        bool exitedCleanly() const noexcept { return ending == Ending::exited && exitCode == 0; }
    };

    [[nodiscard]] static Result run (const juce::StringArray& arguments, const Options& options);

    /** The full path of an executable regular file named `name` in the folders of
        `searchPath` (colon-separated, as PATH), or an empty File.
    */
    static juce::File findOnPath (const juce::String& name, const juce::String& searchPath);

private:
    ProcessRunner() = delete;
};
} // namespace kavrodaw::youtube
