#pragma once

#include "spatial/SpatialProtocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::spatial
{
class VisualizationEventServer;

/** What the window list tells of each window's video: its stream index and codec.
    The video broadcaster answers it; this base knows no stream. Any thread. */
class WindowStreamDirectory
{
public:
    virtual ~WindowStreamDirectory() = default;

    /** The window's stream index; 0 without a stream. */
    virtual juce::uint16 getStreamIndex (const juce::String&) const { return 0; }
    /** Whether the window's stream is MJPEG; true without a stream. */
    virtual bool isStreamMjpeg (const juce::String&) const { return true; }
};

/** The placement hint of a window title: "mixer", "arrangement", "pianoroll", "plugin",
    "browser", "main" or "unknown", by the first word group the lower-cased title contains. */
juce::String inferPositionHint (const juce::String& title);

/** The rank of a hint, lower first: main 0, mixer 1, arrangement 2, pianoroll 3,
    browser 4, plugin 5, anything else 6. */
int hintPriority (const juce::String& hint);

/** The capture record of one window. Published frames are never written again: a
    capture paints into a buffer no reader holds and then replaces front, so a reader
    that took front keeps whole pixels for as long as it holds them. The record itself
    is shared, so one erased from the table lives on until its last reader lets go. */
struct CapturedWindow
{
    juce::String windowId;
    juce::String title;
    juce::String positionHint;
    juce::uint64 nativeWindowId = 0;
    int width = 0;
    int height = 0;
    /** The last published frame (transparent black until the first capture); null for an empty window. */
    juce::Image front;
    /** A buffer of the window's size that nobody else holds, for the next capture. Capture thread. */
    juce::Image spare;
    std::atomic<int> readerCount { 0 };
};

/** Keeps a picture of every visible top-level window for the companions.

    The message thread lists the windows every 500 ms and hands the list over; the
    capture thread "WindowCapture" keeps one record per window (at most 16, the most
    important by title hint), captures each at the set frame rate, wakes the
    frame-ready listener after a pass that published a frame, and sends the window
    list ("window.metadata") every 2 s and at once when it changed. Nothing of this
    runs while the attached event server has no client: the thread sleeps until the
    server accepts one and stops capturing when the last one leaves.

    The owner stops the server before it detaches or deletes the video broadcaster:
    the capture thread reads the broadcaster and the listener until it has ended.
*/
class WindowCaptureServer final : private juce::Timer
{
public:
    static constexpr int maxWindows = 16;
    static constexpr int snapshotPeriodMs = 500;
    static constexpr int metadataPeriodMs = 2000;

    struct WindowSnapshotInfo
    {
        juce::String windowId;
        juce::String title;
        juce::uint64 nativeWindowId = 0;
        int width = 0;
        int height = 0;
    };

    /** Holds a window's record and its front frame while it lives; both stay valid
        however the table changes meanwhile. Any thread. */
    class ScopedFrameAccess
    {
    public:
        ScopedFrameAccess (const WindowCaptureServer& server, const juce::String& windowId);
        ~ScopedFrameAccess();

        /** The record, or null when the window is not captured. */
        const CapturedWindow* getWindow() const noexcept { return window.get(); }
        /** The front frame, or null when the window is not captured or is empty. */
        const juce::Image* getImage() const noexcept { return image.isValid() ? &image : nullptr; }

    private:
        std::shared_ptr<CapturedWindow> window;
        juce::Image image;

        JUCE_DECLARE_NON_COPYABLE (ScopedFrameAccess)
    };

    WindowCaptureServer();
    ~WindowCaptureServer() override;

    /** Lists the windows once, then every 500 ms, and starts the capture thread. Message thread. */
    void start (int fps);
    /** Stops the timer and the thread (waiting up to 2000 ms) and drops every record. Message thread. */
    void stop();
    bool isRunning() const noexcept { return running.load(); }

    /** Clamped to 1..60; the capture thread reads it at every pass. */
    void setFps (int fps);
    int getFps() const noexcept { return fps.load(); }

    /** Set before start: the capture thread registers with it to be woken by a client. */
    void setEventServer (VisualizationEventServer* server) noexcept { eventServer.store (server); }
    void setVideoBroadcaster (WindowStreamDirectory* broadcaster) noexcept { videoBroadcaster.store (broadcaster); }
    void setFrameReadyListener (juce::Thread* listener) noexcept { frameReadyListener.store (listener); }

    /** One entry per record, in ascending windowId text order; stream index 0, no codec. Any thread. */
    std::vector<WindowInfo> getActiveWindows() const;
    /** A copy of the window's front frame; a null image for a window not captured. */
    juce::Image getLatestFrame (const juce::String& windowId) const;

    /** Windows listed at the last snapshot, for diagnostics. */
    int getCapturedWindowCount() const;

private:
    class CaptureThread;

    void timerCallback() override;
    /** Adopts a newer snapshot if there is one; true when the table changed. Capture thread. */
    bool takeSnapshot (std::vector<WindowSnapshotInfo>& own, int& lastGeneration);
    void broadcastWindowList();
    /** Captures every record once; true when a frame was published. Capture thread. */
    bool capturePass();

    struct CaptureJob
    {
        juce::uint64 nativeWindowId = 0;
        std::shared_ptr<CapturedWindow> window;
        juce::Image target;
    };

    mutable std::mutex windowLock;
    std::map<juce::String, std::shared_ptr<CapturedWindow>> windows;
    std::unique_ptr<CaptureThread> captureThread;
    std::atomic<VisualizationEventServer*> eventServer { nullptr };
    std::atomic<WindowStreamDirectory*> videoBroadcaster { nullptr };
    std::atomic<juce::Thread*> frameReadyListener { nullptr };
    std::atomic<int> fps { 30 };
    std::atomic<bool> running { false };

    std::mutex snapshotLock;
    std::vector<WindowSnapshotInfo> publishedSnapshot;
    std::vector<WindowSnapshotInfo> pendingSnapshot;
    std::atomic<int> snapshotGeneration { 0 };

    std::vector<CaptureJob> jobs; // capture thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowCaptureServer)
};
} // namespace kavrodaw::spatial
