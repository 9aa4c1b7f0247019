#pragma once

#include "spatial/LevelSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kavrodaw
{
class AudioEngine;
class TransportController;

namespace spatial
{
    class DiscoveryBeacon;
    class RemoteInputInjector;
    class SpatialEventStore;
    class VideoStreamBroadcaster;
    class VisualizationAnalysisThread;
    class VisualizationEventServer;
    class WindowCaptureServer;
} // namespace spatial

/** Owns the companion streaming stack and starts and stops it as one: the WebSocket
    event server, the input injector, the discovery beacon, the level frames thread
    (reading the master levels from the engine) and, while window capture is on, the
    window capture server with the video broadcaster.

    Ports come from the settings ("spatialWsPort", 9877; "spatialDiscoveryPort", 9878;
    0 picks a free port). The stack listens on 127.0.0.1 unless "spatialAllowNetwork"
    is on; then it listens on every IPv4 interface and companions must give the
    6-digit pairing code made at each start (shown as a debug event). The beacon runs
    only while the server listens, and advertises the port it bound.

    What happens is reported to an attached spatial event store. The engine owns at
    most one manager and makes a new one for every start. Message thread only.
*/
class SpatialManager final : private spatial::LevelSource
{
public:
    /** The transport is not kept: the stack reads no transport state. */
    SpatialManager (AudioEngine& engine, TransportController& transport);
    ~SpatialManager() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return running; }

    /** Stores the switch in the settings; an unchanged value does nothing. */
    void setWindowCaptureEnabled (bool enabled);
    bool isWindowCaptureEnabled() const noexcept { return windowCaptureEnabled; }

    /** Attaches the store (null detaches it) and, while running, replays the current state into it. */
    void setDebugStore (spatial::SpatialEventStore* store);

    int getWsPort() const;
    int getWsConnectionCount() const;
    bool isAnalysisThreadRunning() const;
    juce::uint64 getFramesSent() const;
    /** Video frames sent since capture was switched on; 0 while it is off. */
    juce::uint64 getVideoFramesEncoded() const;
    /** Whether the capture server and the video broadcaster run. */
    bool isWindowCaptureRunning() const noexcept { return captureServer != nullptr; }

    /** The UDP port the beacon bound; 0 without a beacon. */
    int getDiscoveryPort() const;
    /** The code companions give while network listening is on; empty otherwise. */
    juce::String getPairingCode() const { return pairingCode; }

    /** The debug kind a server debug tag stands for. */
    static int kindForServerTag (const juce::String& tag);

private:
    float getPeakLevel (int channel) const noexcept override;
    float getRmsLevel (int channel) const noexcept override;

    void emitDebug (int kind, const juce::String& source, const juce::String& message);
    void startWindowCapture();
    void stopWindowCapture();

    AudioEngine& engine;
    bool running = false;
    spatial::SpatialEventStore* debugStore = nullptr;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<spatial::DiscoveryBeacon> beacon;
    std::unique_ptr<spatial::VisualizationEventServer> eventServer;
    std::unique_ptr<spatial::RemoteInputInjector> inputInjector;
    std::unique_ptr<spatial::VisualizationAnalysisThread> analysisThread;
    std::unique_ptr<spatial::WindowCaptureServer> captureServer;
    std::unique_ptr<spatial::VideoStreamBroadcaster> videoBroadcaster;
    bool windowCaptureEnabled = false;
    juce::String pairingCode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpatialManager)
};
} // namespace kavrodaw
