#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrodaw
{
/** The program's log file: the lines handed to it are appended by a thread of its own, so
    that the caller (the logger's sink, on the message thread) only queues each line and a
    burst of lines costs it no disk writes.

    The file is bounded: at opening one larger than the bound keeps only its last bound's
    worth of whole lines, under a line that says earlier lines were dropped. A session that
    writes it past eight times the bound cuts it back to the bound: the session's start (its
    header and the lines after it, up to a quarter of the bound) is kept, then a line that says
    how many lines were dropped there, then the latest whole lines. Each cut rewrites the file
    whole through the checked writer; lines are appended to the open file between cuts.

    A file that cannot be opened or written (a folder at its name, a full disk) stops the
    file's writing, not the program: the reason is logged once as a warning (so it reaches
    standard error) and later lines are dropped quietly. Lines are dropped too, and counted
    in the file, while more than a few megabytes of them wait for a disk that has stalled.
*/
class LogFile final
{
public:
    /** Opens the file for appending (its folder is made when missing), cuts it to its last
        maxBytes and starts the session with the header. Null with the reason when the file
        cannot be written. Message thread or any other; not the audio thread. */
    static std::unique_ptr<LogFile> open (const juce::File& file, const juce::String& header, juce::int64 maxBytes, juce::String& whyNot);

    /** Writes the lines still waiting, then closes the file. */
    ~LogFile();

    /** Queues one line (a newline is added). Any thread but the audio thread; never waits for the disk. */
    void append (const juce::String& line);

    /** Waits until every line queued before the call is in the file (or the file has failed). */
    void flush();

    /** False once the file failed and lines are no longer written. */
    bool isWriting() const;

    const juce::File& getFile() const noexcept { return file; }

    /** Makes every log file refuse bytes past this size, as a full disk would (ENOSPC); a
        negative limit removes it. Tests only. */
    static void setByteLimitForTesting (juce::int64 limit);

private:
    LogFile (const juce::File& file, int descriptor, juce::int64 size, juce::int64 maxBytes, bool cutAtOpening);

    void run();
    bool writeAll (const std::string& text);
    void cutToBound();
    void fail (const juce::String& why);

    const juce::File file;
    const juce::int64 maxBytes;
    int descriptor = -1;
    juce::int64 size = 0;

    // The writer thread's own: where the session's lines begin in the file, where its kept
    // start ends (while it still grows, headOpen), whether a cut's mark follows it or the
    // opening's stands first in the file, and how many lines the cuts have dropped so far.
    juce::int64 sessionStart = 0, headEnd = 0;
    bool headOpen = true, markAfterHead = false, markAtTop = false;
    juce::int64 linesDropped = 0;

    mutable std::mutex lock;
    std::condition_variable wake, written;
    std::vector<std::string> waiting;
    size_t waitingBytes = 0;
    juce::int64 queued = 0, done = 0, dropped = 0;
    bool stopping = false, failed = false;
    std::thread writer;
};
} // namespace kavrodaw
