#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace kavrodaw::backend
{
/** Runs a program with an argument list (never through a shell): the given bytes
    go to its standard input, its standard output is collected, its standard error
    is dropped. The program is killed when it runs past the time limit, when its
    output passes the byte limit or when the cancel flag rises.
*/
struct PipedProcess
{
    struct Options
    {
        int timeLimitMs = 30000;
        size_t maxOutputBytes = (size_t) 64 * 1024 * 1024;
        const std::atomic<bool>* cancelFlag = nullptr; // checked every few milliseconds
    };

    struct Outcome
    {
        enum class Status
        {
            exited,     // ran to its end; see exitCode
            notStarted, // no such program, or it could not be started
            timedOut,
            tooMuchOutput,
            cancelled,
            failed      // a pipe failed
        };

        Status status = Status::notStarted;
        int exitCode = -1;    // when it exited; 128 + the signal when a signal ended it
        juce::MemoryBlock output;
        juce::String error;   // for logs

        bool succeeded() const { return status == Status::exited && exitCode == 0; }
    };

    /** arguments[0] is the program, looked up on PATH when it holds no slash. */
    static Outcome run (const juce::StringArray& arguments, const juce::MemoryBlock& input, const Options& options);
};
} // namespace kavrodaw::backend
