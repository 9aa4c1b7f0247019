#include "spatial/WindowCaptureServer.h"

#include "app/Logger.h"
#include "spatial/NativeWindowCapture.h"
#include "spatial/VisualizationEventServer.h"

#include <algorithm>

namespace kavrodaw::spatial
{
namespace
{
    struct HintWords
    {
        std::initializer_list<const char*> words;
        const char* hint;
    };

    // Tested in this order; the first group found decides.
    const HintWords hintWords[] = {
        { { "mixer", "mix" }, "mixer" },
        { { "arrange", "timeline" }, "arrangement" },
        { { "piano", "midi" }, "pianoroll" },
        { { "plugin", "synth", "effect", "fx" }, "plugin" },
        { { "browser", "sample" }, "browser" },
        { { "kavro", "daw" }, "main" },
    };

    bool hasListener (VisualizationEventServer* server)
    {
        return server != nullptr && server->getConnectionCount() > 0;
    }

    juce::Image makeBuffer (int width, int height)
    {
        if (width <= 0 || height <= 0)
            return {};
        return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }
} // namespace

juce::String inferPositionHint (const juce::String& title)
{
    const auto lower = title.toLowerCase();
    for (const auto& group : hintWords)
        for (const auto* word : group.words)
            if (lower.contains (word))
                return group.hint;
    return "unknown";
}

int hintPriority (const juce::String& hint)
{
    static const std::pair<const char*, int> ranks[] = {
        { "main", 0 }, { "mixer", 1 }, { "arrangement", 2 }, { "pianoroll", 3 }, { "browser", 4 }, { "plugin", 5 },
    };
    for (const auto& [name, rank] : ranks)
        if (hint == name)
            return rank;
    return 6;
}

//==============================================================================
class WindowCaptureServer::CaptureThread final : public juce::Thread
{
public:
    explicit CaptureThread (WindowCaptureServer& s) : juce::Thread ("WindowCapture"), server (s) {}

    void run() override
    {
        double lastEnumerationMs = 0;
        double lastMetadataMs = 0;
        int lastGeneration = 0;
        std::vector<WindowSnapshotInfo> own;

        while (! threadShouldExit())
        {
            if (! hasListener (server.eventServer.load()))
            {
                // Nobody watches: no capture at all until the server accepts a client,
                // which wakes this thread (as stop does).
                wait (-1);
                continue;
            }

            const auto passStartMs = juce::Time::getMillisecondCounterHiRes();
            if (passStartMs - lastEnumerationMs >= snapshotPeriodMs)
            {
                if (server.takeSnapshot (own, lastGeneration))
                {
                    server.broadcastWindowList();
                    lastMetadataMs = passStartMs;
                }
                lastEnumerationMs = passStartMs;
            }
            // No list goes out before the first snapshot: an empty table says nothing.
            if (lastGeneration != 0 && passStartMs - lastMetadataMs >= metadataPeriodMs)
            {
                server.broadcastWindowList();
                lastMetadataMs = passStartMs;
            }

            if (server.capturePass())
                if (auto* listener = server.frameReadyListener.load())
                    listener->notify();

            const int periodMs = 1000 / juce::jmax (1, server.fps.load());
            const int tookMs = (int) (juce::Time::getMillisecondCounterHiRes() - passStartMs);
            const int waitMs = periodMs - tookMs;
            wait (waitMs < 2 ? 1 : waitMs);
        }
    }

private:
    WindowCaptureServer& server;
};

//==============================================================================
WindowCaptureServer::ScopedFrameAccess::ScopedFrameAccess (const WindowCaptureServer& server, const juce::String& windowId)
{
    const std::lock_guard<std::mutex> lock (server.windowLock);
    const auto found = server.windows.find (windowId);
    if (found == server.windows.end())
        return;
    window = found->second;
    window->readerCount.fetch_add (1);
    image = window->front;
}

WindowCaptureServer::ScopedFrameAccess::~ScopedFrameAccess()
{
    if (window != nullptr)
        window->readerCount.fetch_sub (1);
}

//==============================================================================
WindowCaptureServer::WindowCaptureServer() = default;

WindowCaptureServer::~WindowCaptureServer()
{
    stop();
}

void WindowCaptureServer::setFps (int newFps)
{
    fps.store (juce::jlimit (1, 60, newFps));
}

void WindowCaptureServer::start (int requestedFps)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (running.load())
        return;
    setFps (requestedFps);

    timerCallback();
    startTimer (snapshotPeriodMs);

    captureThread = std::make_unique<CaptureThread> (*this);
    if (auto* server = eventServer.load())
        server->addClientWaiter (captureThread.get());
    captureThread->startThread (juce::Thread::Priority::normal);

    running.store (true);
    Logger::info ("WindowCaptureServer: started at " + juce::String (requestedFps) + " fps");
}

void WindowCaptureServer::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! running.load())
        return;
    stopTimer();
    if (captureThread != nullptr)
    {
        if (auto* server = eventServer.load())
            server->removeClientWaiter (captureThread.get());
        captureThread->signalThreadShouldExit();
        captureThread->notify();
        captureThread->stopThread (2000);
        captureThread.reset();
    }
    {
        const std::lock_guard<std::mutex> lock (windowLock);
        windows.clear(); // records still held by a reader live on with it
    }
    running.store (false);
    Logger::info ("WindowCaptureServer: stopped");
}

void WindowCaptureServer::timerCallback()
{
    if (auto* server = eventServer.load(); server != nullptr && server->getConnectionCount() == 0)
        return;

    pendingSnapshot.clear();
    for (const auto& [window, nativeId] : getNativeTopLevelWindows())
    {
        WindowSnapshotInfo entry;
        entry.windowId = juce::String (nativeId);
        entry.title = window->getName();
        entry.nativeWindowId = nativeId;
        int width = 0, height = 0;
        if (getNativeWindowSize (nativeId, width, height))
        {
            entry.width = width;
            entry.height = height;
        }
        else
        {
            entry.width = window->getWidth();
            entry.height = window->getHeight();
        }
        pendingSnapshot.push_back (std::move (entry));
    }

    const std::lock_guard<std::mutex> lock (snapshotLock);
    std::swap (pendingSnapshot, publishedSnapshot);
    snapshotGeneration.fetch_add (1);
}

bool WindowCaptureServer::takeSnapshot (std::vector<WindowSnapshotInfo>& own, int& lastGeneration)
{
    const int generation = snapshotGeneration.load();
    if (generation == lastGeneration)
        return false;
    lastGeneration = generation;
    {
        const std::lock_guard<std::mutex> lock (snapshotLock);
        std::swap (own, publishedSnapshot);
    }

    std::vector<WindowSnapshotInfo> entries (own);
    if ((int) entries.size() > maxWindows)
    {
        std::sort (entries.begin(), entries.end(), [] (const WindowSnapshotInfo& a, const WindowSnapshotInfo& b)
                   { return hintPriority (inferPositionHint (a.title)) < hintPriority (inferPositionHint (b.title)); });
        entries.resize ((size_t) maxWindows);
    }

    bool changed = false;
    const std::lock_guard<std::mutex> lock (windowLock);
    for (auto it = windows.begin(); it != windows.end();)
    {
        const bool listed = std::any_of (entries.begin(), entries.end(),
                                         [&] (const WindowSnapshotInfo& e) { return e.windowId == it->first; });
        if (listed)
        {
            ++it;
            continue;
        }
        it = windows.erase (it); // a reader still holding the record keeps it alive
        changed = true;
    }

    for (const auto& entry : entries)
    {
        auto found = windows.find (entry.windowId);
        if (found == windows.end())
        {
            auto record = std::make_shared<CapturedWindow>();
            record->windowId = entry.windowId;
            record->title = entry.title;
            record->positionHint = inferPositionHint (entry.title);
            record->nativeWindowId = entry.nativeWindowId;
            record->width = entry.width;
            record->height = entry.height;
            record->front = makeBuffer (entry.width, entry.height);
            windows[entry.windowId] = std::move (record);
            changed = true;
            continue;
        }

        auto& record = *found->second;
        if (record.width != entry.width || record.height != entry.height)
        {
            record.width = entry.width;
            record.height = entry.height;
            record.front = makeBuffer (entry.width, entry.height);
            record.spare = {};
            changed = true;
        }
        if (record.title != entry.title)
        {
            record.title = entry.title;
            record.positionHint = inferPositionHint (entry.title);
            changed = true;
        }
    }
    return changed;
}

std::vector<WindowInfo> WindowCaptureServer::getActiveWindows() const
{
    std::vector<WindowInfo> list;
    const std::lock_guard<std::mutex> lock (windowLock);
    list.reserve (windows.size());
    for (const auto& [id, record] : windows)
    {
        WindowInfo info;
        info.windowId = record->windowId;
        info.title = record->title;
        info.positionHint = record->positionHint;
        info.width = record->width;
        info.height = record->height;
        info.visible = true;
        list.push_back (std::move (info));
    }
    return list;
}

int WindowCaptureServer::getCapturedWindowCount() const
{
    const std::lock_guard<std::mutex> lock (windowLock);
    return (int) windows.size();
}

juce::Image WindowCaptureServer::getLatestFrame (const juce::String& windowId) const
{
    const std::lock_guard<std::mutex> lock (windowLock);
    const auto found = windows.find (windowId);
    if (found == windows.end() || ! found->second->front.isValid())
        return {};
    return found->second->front.createCopy();
}

void WindowCaptureServer::broadcastWindowList()
{
    auto* server = eventServer.load();
    if (server == nullptr)
        return;
    const auto list = getActiveWindows();
    juce::Array<WindowInfo> windowsForClients;
    auto* broadcaster = videoBroadcaster.load();
    for (auto info : list)
    {
        if (broadcaster != nullptr)
        {
            info.streamIndex = broadcaster->getStreamIndex (info.windowId);
            info.codec = broadcaster->isStreamMjpeg (info.windowId) ? "mjpeg" : "h264";
        }
        windowsForClients.add (info);
    }
    server->broadcastWindowMetadata (windowsForClients);
}

bool WindowCaptureServer::capturePass()
{
    jobs.clear();
    {
        const std::lock_guard<std::mutex> lock (windowLock);
        jobs.reserve (windows.size());
        for (auto& [id, record] : windows)
        {
            if (record->width <= 0 || record->height <= 0)
                continue;
            CaptureJob job;
            job.nativeWindowId = record->nativeWindowId;
            job.window = record;
            job.target = std::move (record->spare);
            if (! job.target.isValid())
                job.target = makeBuffer (record->width, record->height);
            jobs.push_back (std::move (job));
        }
    }

    bool published = false;
    for (auto& job : jobs)
    {
        if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->threadShouldExit())
            break;
        const bool captured = captureWindowToImage (job.nativeWindowId, job.target);

        const std::lock_guard<std::mutex> lock (windowLock);
        auto& record = *job.window;
        const bool sameSize = job.target.getWidth() == record.width && job.target.getHeight() == record.height;
        if (captured && sameSize && record.readerCount.load() <= 0)
        {
            std::swap (record.front, job.target);
            published = true;
        }
        // The buffer left over is reused only when nobody else holds it and it still fits.
        if (sameSize && job.target.isValid() && job.target.getReferenceCount() == 1)
            record.spare = std::move (job.target);
    }
    jobs.clear();
    return published;
}
} // namespace kavrodaw::spatial
