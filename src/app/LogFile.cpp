#include "app/LogFile.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw
{
namespace
{
    // Lines waiting for a disk that has stalled are dropped past this much, so that the
    // queue cannot grow without end while the program goes on logging.
    constexpr size_t mostBytesWaiting = 4u * 1024u * 1024u;

    // A session cuts the file back once it has grown to this many times its bound.
    constexpr juce::int64 sessionGrowth = 8;

    std::atomic<juce::int64>& logByteLimitForTesting()
    {
        static std::atomic<juce::int64> limit { -1 };
        return limit;
    }

    juce::String describeError (int error) { return juce::String (std::strerror (error)); }

    /** The last maxBytes of the file at the descriptor, starting at a whole line. */
    bool readTail (int descriptor, juce::int64 size, juce::int64 maxBytes, std::string& tail)
    {
        const auto start = juce::jmax ((juce::int64) 0, size - maxBytes);
        tail.assign ((size_t) (size - start), '\0');
        size_t got = 0;
        while (got < tail.size())
        {
            const auto n = ::pread (descriptor, tail.data() + got, tail.size() - got, (off_t) start + (off_t) got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += (size_t) n;
        }
        if (start > 0)
        {
            const auto newline = tail.find ('\n');
            tail.erase (0, newline == std::string::npos ? tail.size() : newline + 1);
        }
        return true;
    }

    /** Opens the file for appending: only a regular file (a pipe at its name would hold the
        opening up, a device would take the lines elsewhere). -1 with the reason otherwise. */
    int openForAppending (const juce::File& file, juce::String& whyNot)
    {
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (descriptor < 0)
        {
            whyNot = describeError (errno);
            return -1;
        }
        struct stat info {};
        if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            whyNot = "it is not a regular file";
            ::close (descriptor);
            return -1;
        }
        return descriptor;
    }

    juce::int64 sizeOf (int descriptor)
    {
        struct stat info {};
        return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
    }

    /** Reads the whole of the file (only a regular file); false when it could not. */
    bool readWhole (const juce::File& file, std::string& text)
    {
        const int reading = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        const bool read = reading >= 0 && ::fstat (reading, &info) == 0 && S_ISREG (info.st_mode)
                          && readTail (reading, (juce::int64) info.st_size, (juce::int64) info.st_size, text);
        if (reading >= 0)
            ::close (reading);
        return read;
    }

    /** Replaces the file with the text through the checked writer; the appending descriptor is
        closed and a new one returned (-1 with the reason on failure). */
    int replaceFile (const juce::File& file, int descriptor, const std::string& text, juce::String& whyNot)
    {
        ::close (descriptor);
        const auto result = AtomicFileWriter::write (file, [&text] (juce::OutputStream& stream)
        {
            return stream.write (text.data(), text.size());
        });
        if (result.failed())
        {
            whyNot = result.getErrorMessage();
            return -1;
        }
        return openForAppending (file, whyNot);
    }

    /** Cuts the file to its last maxBytes of whole lines under a line that says earlier lines
        were dropped, through the checked writer (see replaceFile). */
    int cutFile (const juce::File& file, int descriptor, juce::int64 maxBytes, juce::String& whyNot)
    {
        const std::string mark = "[WARN] Log file: earlier lines were dropped here to keep the file within "
                                 + std::to_string (maxBytes) + " bytes\n";
        std::string tail;
        const int reading = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        const bool read = reading >= 0 && ::fstat (reading, &info) == 0 && S_ISREG (info.st_mode)
                          && readTail (reading, (juce::int64) info.st_size, maxBytes - (juce::int64) mark.size(), tail);
        if (reading >= 0)
            ::close (reading);
        if (! read)
        {
            ::close (descriptor);
            whyNot = "its end could not be read back to keep";
            return -1;
        }
        return replaceFile (file, descriptor, mark + tail, whyNot);
    }

    size_t countLines (const std::string& text, size_t from, size_t to)
    {
        return (size_t) std::count (text.begin() + (long) from, text.begin() + (long) to, '\n');
    }
} // namespace

std::unique_ptr<LogFile> LogFile::open (const juce::File& file, const juce::String& header, juce::int64 maxBytes, juce::String& whyNot)
{
    maxBytes = juce::jmax ((juce::int64) 1024, maxBytes);
    if (file.isDirectory())
    {
        whyNot = "a folder stands at its name";
        return nullptr;
    }
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
    {
        whyNot = "its folder could not be made: " + made.getErrorMessage();
        return nullptr;
    }
    int descriptor = openForAppending (file, whyNot);
    const bool cut = descriptor >= 0 && sizeOf (descriptor) > maxBytes;
    if (cut)
        descriptor = cutFile (file, descriptor, maxBytes, whyNot);
    if (descriptor < 0)
        return nullptr;

    std::unique_ptr<LogFile> log (new LogFile (file, descriptor, sizeOf (descriptor), maxBytes, cut));
    log->append ("**********************************************************");
    log->append (header);
    log->append ("Log started: " + juce::Time::getCurrentTime().toString (true, true));
    return log;
}

LogFile::LogFile (const juce::File& f, int d, juce::int64 s, juce::int64 m, bool cutAtOpening)
    : file (f), maxBytes (m), descriptor (d), size (s), sessionStart (s), headEnd (s), markAtTop (cutAtOpening)
{
    writer = std::thread ([this] { run(); });
}

LogFile::~LogFile()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_one();
    writer.join();
    if (descriptor >= 0)
        ::close (descriptor);
}

void LogFile::append (const juce::String& line)
{
    std::string text (line.toRawUTF8());
    text += '\n';
    bool wasIdle = false;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (failed || stopping)
            return;
        if (waitingBytes + text.size() > mostBytesWaiting)
        {
            ++dropped;
            return;
        }
        wasIdle = waiting.empty();
        waitingBytes += text.size();
        waiting.push_back (std::move (text));
        ++queued;
    }
    // The writer is woken for the first line of a batch only: it takes every line waiting.
    if (wasIdle)
        wake.notify_one();
}

void LogFile::flush()
{
    std::unique_lock<std::mutex> guard (lock);
    const auto target = queued;
    written.wait (guard, [&] { return done >= target || failed; });
}

bool LogFile::isWriting() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! failed;
}

void LogFile::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! waiting.empty(); });
        if (waiting.empty())
            break; // stopping, with nothing left to write

        auto batch = std::move (waiting);
        waiting.clear();
        waitingBytes = 0;
        const auto droppedNow = std::exchange (dropped, (juce::int64) 0);
        const auto upTo = queued;
        const bool writing = ! failed;
        guard.unlock();

        if (writing)
        {
            std::string text;
            size_t length = 0;
            for (const auto& line : batch)
                length += line.size();
            text.reserve (length + 96);
            if (droppedNow > 0)
                text += "[WARN] Log file: " + std::to_string (droppedNow) + " lines were dropped while the disk did not keep up\n";
            for (const auto& line : batch)
                text += line;
            // The session's start grows by whole lines while they fit in a quarter of the bound.
            auto newHeadEnd = headEnd;
            bool stillOpen = headOpen;
            for (size_t at = 0; stillOpen && at < text.size();)
            {
                const auto newline = text.find ('\n', at);
                const auto end = newline == std::string::npos ? text.size() : newline + 1;
                if (size + (juce::int64) end - sessionStart > maxBytes / 4)
                    stillOpen = false;
                else
                    newHeadEnd = size + (juce::int64) end;
                at = end;
            }
            if (writeAll (text))
            {
                headEnd = newHeadEnd;
                headOpen = stillOpen;
                if (size > maxBytes * sessionGrowth)
                    cutToBound();
            }
        }

        guard.lock();
        done = upTo;
        written.notify_all();
    }
}

bool LogFile::writeAll (const std::string& text)
{
    size_t at = 0;
    while (at < text.size())
    {
        auto wanted = text.size() - at;
        const auto limit = logByteLimitForTesting().load();
        if (limit >= 0 && size + (juce::int64) wanted > limit)
        {
            wanted = (size_t) juce::jmax ((juce::int64) 0, limit - size);
            if (wanted == 0)
            {
                fail (describeError (ENOSPC));
                return false;
            }
        }
        const auto n = ::write (descriptor, text.data() + at, wanted);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
        {
            fail (describeError (n < 0 ? errno : ENOSPC));
            return false;
        }
        at += (size_t) n;
        size += n;
    }
    return true;
}

void LogFile::cutToBound()
{
    // The session's start, a line that says how many lines were dropped after it, and the
    // latest whole lines that fit beside them. Lines of earlier sessions above the start go too.
    juce::String whyNot;
    std::string whole;
    if (! readWhole (file, whole) || (juce::int64) whole.size() < headEnd)
    {
        ::close (descriptor);
        descriptor = -1;
        fail ("it could not be cut back to its bound: it could not be read back");
        return;
    }
    const auto head = whole.substr ((size_t) sessionStart, (size_t) (headEnd - sessionStart));
    // The count goes into the mark, so it is made for the most digits the count can have.
    const auto markFor = [this] (juce::int64 lines)
    {
        return "[WARN] Log file: " + std::to_string (lines) + " lines were dropped here to keep the file within "
               + std::to_string (maxBytes) + " bytes (the session's start above, its latest lines below)\n";
    };
    const auto room = maxBytes - (juce::int64) head.size() - (juce::int64) markFor (linesDropped + (juce::int64) whole.size()).size();
    auto tailStart = (size_t) juce::jmax (headEnd, (juce::int64) whole.size() - juce::jmax ((juce::int64) 0, room));
    if (tailStart > (size_t) headEnd && whole[tailStart - 1] != '\n')
    {
        const auto newline = whole.find ('\n', tailStart);
        tailStart = newline == std::string::npos ? whole.size() : newline + 1;
    }
    // The marks of earlier cuts are no dropped lines.
    linesDropped += (juce::int64) (countLines (whole, 0, (size_t) sessionStart) + countLines (whole, (size_t) headEnd, tailStart))
                    - (markAfterHead && tailStart > (size_t) headEnd ? 1 : 0) - (markAtTop && sessionStart > 0 ? 1 : 0);
    const auto text = head + markFor (linesDropped) + whole.substr (tailStart);
    descriptor = replaceFile (file, descriptor, text, whyNot);
    if (descriptor < 0)
    {
        fail ("it could not be cut back to its bound: " + whyNot);
        return;
    }
    size = sizeOf (descriptor);
    sessionStart = 0;
    headEnd = (juce::int64) head.size();
    headOpen = false;
    markAfterHead = true;
    markAtTop = false;
}

void LogFile::fail (const juce::String& why)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        failed = true;
        waiting.clear();
        waitingBytes = 0;
    }
    if (descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
    written.notify_all();
    Logger::warning ("Log file " + file.getFullPathName() + " can no longer be written (" + why
                     + "); the log goes on on standard error only");
}

void LogFile::setByteLimitForTesting (juce::int64 limit)
{
    logByteLimitForTesting().store (limit);
}
} // namespace kavrodaw
