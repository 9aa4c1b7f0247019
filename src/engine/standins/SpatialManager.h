#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
class AudioEngine;
class TransportController;

/** The companion streaming manager as the engine drives it (stand-in until the
    streaming subsystem exists): it starts and stops and keeps the window-capture
    switch in the settings, but runs no server.
*/
class SpatialManager final
{
public:
    SpatialManager (AudioEngine& engine, TransportController& transport);
    ~SpatialManager();

    void start();
    void stop();
    bool isRunning() const noexcept { return running; }

    void setWindowCaptureEnabled (bool enabled);
    bool isWindowCaptureEnabled() const noexcept { return windowCapture; }

    TransportController& getTransport() noexcept { return transport; }

private:
    AudioEngine& engine;
    TransportController& transport;
    bool running = false;
    bool windowCapture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpatialManager)
};
} // namespace kavrodaw
