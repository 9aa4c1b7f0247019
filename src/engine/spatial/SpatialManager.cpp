#include "engine/spatial/SpatialManager.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/PortSetting.h"
#include "engine/AudioEngine.h"
#include "spatial/DiscoveryBeacon.h"
#include "spatial/RemoteInputInjector.h"
#include "spatial/SpatialEventStore.h"
#include "spatial/VideoEncoder.h"
#include "spatial/VideoStreamBroadcaster.h"
#include "spatial/VisualizationAnalysisThread.h"
#include "spatial/VisualizationEventServer.h"
#include "spatial/WindowCaptureServer.h"

#include <sys/random.h>

namespace kavrodaw
{
namespace
{
    constexpr int defaultWsPort = 9877;
    constexpr int defaultDiscoveryPort = 9878;

    int portFromSettings (const char* key, int fallback)
    {
        const int port = getPortSetting (key, fallback);
        return port < 0 ? fallback : port;
    }

    /** Six decimal digits from the system's random source. */
    juce::String makePairingCode()
    {
        juce::uint32 value = 0;
        if (::getrandom (&value, sizeof (value), 0) != (ssize_t) sizeof (value))
            value = (juce::uint32) juce::Random::getSystemRandom().nextInt();
        return juce::String (value % 1000000u).paddedLeft ('0', 6);
    }
} // namespace

SpatialManager::SpatialManager (AudioEngine& e, TransportController&)
    : engine (e), windowCaptureEnabled (AppSettings::getSpatialWindowCaptureEnabled())
{
}

SpatialManager::~SpatialManager()
{
    aliveFlag->store (false);
    stop();
}

float SpatialManager::getPeakLevel (int channel) const noexcept
{
    return engine.getMasterPeakLevel (channel);
}

float SpatialManager::getRmsLevel (int channel) const noexcept
{
    return engine.getMasterRMSLevel (channel);
}

int SpatialManager::kindForServerTag (const juce::String& tag)
{
    if (tag.contains ("DISCONNECT"))
        return spatial::SpatialEvent::clientDisconnected;
    if (tag.contains ("CONNECT"))
        return spatial::SpatialEvent::clientConnected;
    if (tag.contains ("BIND_FAIL"))
        return spatial::SpatialEvent::bindFailed;
    if (tag.contains ("LISTENING"))
        return spatial::SpatialEvent::serverListening;
    return spatial::SpatialEvent::info;
}

void SpatialManager::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (running)
        return;

    Logger::info ("SpatialManager: starting VR spatial subsystem");
    const int wsPort = portFromSettings ("spatialWsPort", defaultWsPort);
    const int discoveryPort = portFromSettings ("spatialDiscoveryPort", defaultDiscoveryPort);
    const bool allowNetwork = AppSettings::getBool ("spatialAllowNetwork", false);
    const juce::String bindAddress = allowNetwork ? "0.0.0.0" : "127.0.0.1";
    pairingCode = allowNetwork ? makePairingCode() : juce::String();

    eventServer = std::make_unique<spatial::VisualizationEventServer>();
    eventServer->onDebugEvent = [this] (const juce::String& tag, const juce::String& message)
    {
        emitDebug (kindForServerTag (tag), "EventServer", message);
    };
    spatial::VisualizationEventServer::Options options;
    options.bindAddress = bindAddress;
    options.pairingCode = pairingCode;
    eventServer->setOptions (options);
    eventServer->start (wsPort);

    inputInjector = std::make_unique<spatial::RemoteInputInjector>();
    // Each client has its own input budget; the server delivers input on the message thread.
    eventServer->onMouseInput = [this] (const juce::String& clientId, const spatial::MouseEvent& event)
    {
        if (inputInjector != nullptr && inputInjector->admitInputFrom (clientId))
            inputInjector->handleMouseInput (event);
    };
    eventServer->onGestureInput = [this] (const juce::String& clientId, const spatial::GestureEvent& gesture)
    {
        if (inputInjector != nullptr && inputInjector->admitInputFrom (clientId))
            inputInjector->handleGestureInput (gesture);
    };
    eventServer->onClientDisconnected = [this] (const juce::String& clientId)
    {
        if (inputInjector != nullptr)
            inputInjector->forgetClient (clientId);
    };
    emitDebug (spatial::SpatialEvent::info, "RemoteInput", "Input injector wired to event server");

    if (eventServer->isRunning())
    {
        emitDebug (spatial::SpatialEvent::serverListening, "WS Server", "Listening on port " + juce::String (eventServer->getPort()));

        // Only a listening server is advertised, and with the port it bound.
        beacon = std::make_unique<spatial::DiscoveryBeacon>();
        beacon->start (eventServer->getPort(), discoveryPort, bindAddress);
        if (beacon->isRunning())
            emitDebug (spatial::SpatialEvent::info, "Discovery", "UDP beacon active on port " + juce::String (beacon->getUdpPort()));

        if (allowNetwork)
            emitDebug (spatial::SpatialEvent::info, "Pairing", "Companions on the network pair with code " + pairingCode);
    }
    else
    {
        emitDebug (spatial::SpatialEvent::bindFailed, "WS Server", "Failed to bind port " + juce::String (wsPort));
        emitDebug (spatial::SpatialEvent::warning, "Discovery", "No UDP beacon: the WebSocket server is not listening");
    }

    windowCaptureEnabled = AppSettings::getSpatialWindowCaptureEnabled();
    if (windowCaptureEnabled)
        startWindowCapture();

    analysisThread = std::make_unique<spatial::VisualizationAnalysisThread> (static_cast<const spatial::LevelSource&> (*this));
    analysisThread->setServer (eventServer.get());
    emitDebug (spatial::SpatialEvent::threadStarted, "Analysis", "Broadcasting directly at ~60Hz");
    emitDebug (spatial::SpatialEvent::info, "Backend", "Direct broadcast mode, waiting for clients");

    running = true;
    Logger::info ("SpatialManager: subsystem running (WS port " + juce::String (eventServer->getPort()) + ")");
    emitDebug (spatial::SpatialEvent::info, "SpatialManager", "Subsystem running");
}

void SpatialManager::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! running)
        return;

    Logger::info ("SpatialManager: stopping VR spatial subsystem");
    emitDebug (spatial::SpatialEvent::info, "SpatialManager", "Stopping subsystem");
    stopWindowCapture();

    // Producers first: nothing may write into the server's rings once it stops.
    if (analysisThread != nullptr)
    {
        analysisThread->setServer (nullptr);
        analysisThread->stop();
        analysisThread.reset();
    }
    if (beacon != nullptr)
    {
        beacon->stop();
        beacon.reset();
    }
    if (eventServer != nullptr)
    {
        eventServer->onMouseInput = nullptr;
        eventServer->onGestureInput = nullptr;
        eventServer->onClientDisconnected = nullptr;
        eventServer->stop();
        eventServer.reset();
    }
    inputInjector.reset();
    pairingCode = {};

    running = false;
    Logger::info ("SpatialManager: subsystem stopped");
    emitDebug (spatial::SpatialEvent::serverStopped, "SpatialManager", "Subsystem stopped");
}

void SpatialManager::startWindowCapture()
{
    if (captureServer != nullptr || eventServer == nullptr)
        return;

    captureServer = std::make_unique<spatial::WindowCaptureServer>();
    captureServer->setEventServer (eventServer.get());
    captureServer->start (30);
    emitDebug (spatial::SpatialEvent::info, "WindowCapture", "Capturing at " + juce::String (captureServer->getFps()) + " fps");

    spatial::EncoderConfig config;
    config.width = 1920;
    config.height = 1080;
    config.bitrateKbps = 8000;
    config.keyframeIntervalSeconds = 1;
    config.fps = captureServer->getFps();
    videoBroadcaster = std::make_unique<spatial::VideoStreamBroadcaster>();
    videoBroadcaster->start (captureServer.get(), eventServer.get(), config);

    captureServer->setVideoBroadcaster (videoBroadcaster.get());
    captureServer->setFrameReadyListener (videoBroadcaster->getEncodeThread());

    // The pipeline is named after the codec it really runs.
    const juce::String codec = spatial::isH264EncoderAvailable() ? "H.264" : "MJPEG";
    emitDebug (spatial::SpatialEvent::info, "VideoEncoder", codec + " encode pipeline active (" + juce::String (config.bitrateKbps) + " kbps)");
}

void SpatialManager::stopWindowCapture()
{
    // The capture thread reads the broadcaster and wakes its thread: it ends first.
    if (captureServer != nullptr)
    {
        captureServer->stop();
        captureServer->setFrameReadyListener (nullptr);
        captureServer->setVideoBroadcaster (nullptr);
    }
    if (videoBroadcaster != nullptr)
    {
        videoBroadcaster->stop();
        videoBroadcaster.reset();
    }
    if (captureServer != nullptr)
    {
        captureServer.reset();
        emitDebug (spatial::SpatialEvent::info, "WindowCapture", "Stopped");
    }
}

void SpatialManager::setWindowCaptureEnabled (bool enabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (enabled == windowCaptureEnabled)
        return;
    windowCaptureEnabled = enabled;
    AppSettings::setSpatialWindowCaptureEnabled (enabled);
    if (running)
    {
        if (enabled)
            startWindowCapture();
        else
            stopWindowCapture();
    }
}

void SpatialManager::setDebugStore (spatial::SpatialEventStore* store)
{
    JUCE_ASSERT_MESSAGE_THREAD
    debugStore = store;
    if (store == nullptr || ! running)
        return;

    emitDebug (spatial::SpatialEvent::info, "SpatialManager", "Subsystem is running (replayed on tab open)");
    if (eventServer != nullptr)
    {
        if (eventServer->isRunning())
            emitDebug (spatial::SpatialEvent::serverListening, "WS Server", "Listening on port " + juce::String (eventServer->getPort()));
        else
            emitDebug (spatial::SpatialEvent::bindFailed, "WS Server", "Not running");
    }
    if (pairingCode.isNotEmpty())
        emitDebug (spatial::SpatialEvent::info, "Pairing", "Companions on the network pair with code " + pairingCode);
    if (isAnalysisThreadRunning())
        emitDebug (spatial::SpatialEvent::threadStarted, "Analysis", "Thread running, frames sent: " + juce::String (getFramesSent()));
    else
        emitDebug (spatial::SpatialEvent::warning, "Analysis", "Thread NOT running");
}

int SpatialManager::getWsPort() const
{
    return eventServer != nullptr ? eventServer->getPort() : 0;
}

int SpatialManager::getWsConnectionCount() const
{
    return eventServer != nullptr ? eventServer->getConnectionCount() : 0;
}

bool SpatialManager::isAnalysisThreadRunning() const
{
    return analysisThread != nullptr && analysisThread->isRunning();
}

juce::uint64 SpatialManager::getFramesSent() const
{
    return analysisThread != nullptr ? analysisThread->getFrameCount() : 0;
}

juce::uint64 SpatialManager::getVideoFramesEncoded() const
{
    return videoBroadcaster != nullptr ? videoBroadcaster->getFramesEncoded() : 0;
}

int SpatialManager::getDiscoveryPort() const
{
    return beacon != nullptr ? beacon->getUdpPort() : 0;
}

void SpatialManager::emitDebug (int kind, const juce::String& source, const juce::String& message)
{
    if (debugStore == nullptr)
        return;
    spatial::SpatialEvent event;
    event.type = (spatial::SpatialEvent::Type) juce::jlimit (0, 13, kind);
    event.source = source;
    event.message = message;
    event.time = juce::Time::getCurrentTime();

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        debugStore->addEvent (event);
        return;
    }
    juce::MessageManager::callAsync ([store = debugStore, event, alive = aliveFlag]
    {
        if (alive->load())
            store->addEvent (event);
    });
}
} // namespace kavrodaw
