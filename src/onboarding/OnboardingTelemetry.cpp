#include "onboarding/OnboardingTelemetry.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/UserFolders.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace kavrodaw::onboarding
{
namespace
{
/** One event as recorded: the line is made from it when the queue is written. */
struct PendingEvent
{
    juce::int64 millis = 0;
    juce::String event;
    juce::var payload;
};

struct LogState
{
    /** Guards the queue and the file name only: held for a push or a swap, never for the disk. */
    std::mutex mutex;
    std::vector<PendingEvent> pending = reserved();
    /** The storage of a written batch, handed back to the queue at the next swap, so that a
        steady trickle of events allocates nothing once the queue has grown to it. */
    std::vector<PendingEvent> spare = reserved();
    /** Empty: the default file, resolved at each use. */
    juce::File activeFile;

    /** One writer at a time, so that batches reach the file in the order they were taken. */
    std::mutex writerMutex;

    static std::vector<PendingEvent> reserved()
    {
        std::vector<PendingEvent> events;
        events.reserve (256);
        return events;
    }

    juce::File active() const { return activeFile == juce::File() ? OnboardingTelemetry::getDefaultLogFile() : activeFile; }
    /** One warning per run of failed writes. */
    std::atomic<bool> failureWarned { false };
};

LogState& state()
{
    static LogState s;
    return s;
}

bool queueIsEmpty()
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.mutex);
    return s.pending.empty();
}

/** Writes the queue every few seconds on the message thread while it holds events, and
    sleeps while it is empty; goes at shutdown with a last flush. */
class FlushPump final : private juce::Timer,
                        public juce::DeletedAtShutdown
{
public:
    FlushPump() { startTimer (OnboardingTelemetry::flushIntervalMs); }

    ~FlushPump() override
    {
        {
            const std::lock_guard<std::mutex> lock (pumpMutex());
            stopTimer();
            instance() = nullptr;
        }
        OnboardingTelemetry::flushPending();
    }

    /** The queue took its first event: the pump (made at the first of all) counts its interval from now. */
    static void wake()
    {
        const std::lock_guard<std::mutex> lock (pumpMutex());
        if (instance() == nullptr)
            instance() = new FlushPump();
        else
            instance()->startTimer (OnboardingTelemetry::flushIntervalMs);
    }

    static bool isAwake()
    {
        const std::lock_guard<std::mutex> lock (pumpMutex());
        return instance() != nullptr && instance()->isTimerRunning();
    }

private:
    static std::mutex& pumpMutex()
    {
        static std::mutex m;
        return m;
    }

    static FlushPump*& instance()
    {
        static FlushPump* pump = nullptr;
        return pump;
    }

    void timerCallback() override
    {
        OnboardingTelemetry::flushPending();
        // An event queued between the look and the stop woke a running timer; it is
        // seen by the second look.
        if (queueIsEmpty())
        {
            const std::lock_guard<std::mutex> lock (pumpMutex());
            stopTimer();
            if (! queueIsEmpty())
                startTimer (OnboardingTelemetry::flushIntervalMs);
        }
    }
};

void warnOnce (const juce::String& message)
{
    if (! state().failureWarned.exchange (true))
        Logger::warning (message);
}

/** Writes all of the bytes or reports how many landed. */
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}

void writeBatchToDisk (const juce::File& file, const juce::StringArray& lines)
{
    if (lines.isEmpty())
        return;

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        warnOnce ("OnboardingTelemetry: cannot create parent dir for " + file.getFullPathName());
        return;
    }

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
    {
        warnOnce ("OnboardingTelemetry: cannot open log file " + file.getFullPathName());
        return;
    }

    // Lines go out in chunks of whole lines; a chunk that does not land whole is cut
    // back off the file, so the log never holds half a line.
    int index = 0;
    bool ok = true;
    while (index < lines.size() && ok)
    {
        juce::MemoryOutputStream chunk;
        const int first = index;
        while (index < lines.size() && (index == first || chunk.getDataSize() + (size_t) lines[index].getNumBytesAsUTF8()
                                                              <= OnboardingTelemetry::writeChunkBytes))
            chunk << lines[index++];

        const auto before = ::lseek (fd, 0, SEEK_END);
        if (! writeAll (fd, static_cast<const char*> (chunk.getData()), chunk.getDataSize()))
        {
            if (before >= 0 && ::ftruncate (fd, before) != 0)
                Logger::warning ("OnboardingTelemetry: cannot cut a partial write off " + file.getFullPathName());
            warnOnce ("OnboardingTelemetry: write failed (" + juce::String (lines.size() - first) + " lines dropped)");
            ok = false;
        }
    }
    ::close (fd);

    if (ok)
        state().failureWarned = false;
}
} // namespace

juce::String OnboardingTelemetry::formatLine (const juce::String& event, const juce::var& payload, juce::Time when)
{
    const auto utc = when.toMilliseconds();
    const auto seconds = (std::time_t) (utc / 1000);
    std::tm parts {};
    gmtime_r (&seconds, &parts);
    char stamp[80];
    std::snprintf (stamp, sizeof (stamp), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                   parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, (int) (((utc % 1000) + 1000) % 1000));

    juce::DynamicObject::Ptr record = new juce::DynamicObject();
    record->setProperty ("ts", juce::String (stamp));
    record->setProperty ("event", event);
    record->setProperty ("payload", payload);
    return JsonWriter::toString (juce::var (record.get()), true, 15).replaceCharacters ("\r\n", "  ") + "\n";
}

void OnboardingTelemetry::recordEvent (const juce::String& event, const juce::var& payload)
{
    // The hot path takes the clock, two reference counts and one short lock; the line
    // itself is made by whoever writes the queue.
    PendingEvent record { juce::Time::currentTimeMillis(), event, payload };
    auto& s = state();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        bool first = false;
        {
            const std::lock_guard<std::mutex> lock (s.mutex);
            first = s.pending.empty();
            s.pending.push_back (std::move (record));
        }
        if (first)
            FlushPump::wake();
        return;
    }

    const std::lock_guard<std::mutex> writing (s.writerMutex);
    juce::File file;
    {
        const std::lock_guard<std::mutex> lock (s.mutex);
        file = s.active();
    }
    writeBatchToDisk (file, juce::StringArray (formatLine (record.event, record.payload, juce::Time (record.millis))));
}

void OnboardingTelemetry::flushPending()
{
    auto& s = state();
    const std::lock_guard<std::mutex> writing (s.writerMutex);
    std::vector<PendingEvent> events;
    juce::File file;
    {
        const std::lock_guard<std::mutex> lock (s.mutex);
        if (s.pending.empty())
            return;
        events.swap (s.pending);
        s.pending.swap (s.spare);
        file = s.active();
    }

    juce::StringArray lines;
    lines.ensureStorageAllocated ((int) events.size());
    for (const auto& e : events)
        lines.add (formatLine (e.event, e.payload, juce::Time (e.millis)));
    writeBatchToDisk (file, lines);

    events.clear();
    const std::lock_guard<std::mutex> lock (s.mutex);
    if (events.capacity() > s.spare.capacity())
        s.spare.swap (events);
}

bool OnboardingTelemetry::isFlushTimerRunning()
{
    return FlushPump::isAwake();
}

juce::File OnboardingTelemetry::getDefaultLogFile()
{
    return kavroConfigFolder().getChildFile ("onboarding_events.log");
}

juce::File OnboardingTelemetry::getActiveLogFile()
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.mutex);
    return s.active();
}

void OnboardingTelemetry::setLogFileForTesting (const juce::File& file)
{
    flushPending();
    auto& s = state();
    const std::lock_guard<std::mutex> lock (s.mutex);
    s.activeFile = file;
}

void OnboardingTelemetry::clearLogForTesting()
{
    auto& s = state();
    const std::lock_guard<std::mutex> writing (s.writerMutex);
    const std::lock_guard<std::mutex> lock (s.mutex);
    s.pending.clear();
    const auto file = s.active();
    file.getParentDirectory().createDirectory();
    const auto result = AtomicFileWriter::writeText (file, {});
    if (result.failed())
        Logger::warning ("OnboardingTelemetry: cannot clear " + file.getFullPathName() + ": " + result.getErrorMessage());
}
} // namespace kavrodaw::onboarding
