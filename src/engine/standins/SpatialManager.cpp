#include "engine/standins/SpatialManager.h"

#include "app/AppSettings.h"
#include "app/Logger.h"

namespace kavrodaw
{
SpatialManager::SpatialManager (AudioEngine& e, TransportController& t)
    : engine (e), transport (t), windowCapture (AppSettings::getSpatialWindowCaptureEnabled())
{
    juce::ignoreUnused (engine);
}

SpatialManager::~SpatialManager()
{
    stop();
}

void SpatialManager::start()
{
    running = true;
}

void SpatialManager::stop()
{
    if (! running)
        return;

    Logger::info ("SpatialManager: stopping VR spatial subsystem");
    running = false;
}

void SpatialManager::setWindowCaptureEnabled (bool enabled)
{
    if (enabled == windowCapture)
        return;

    windowCapture = enabled;
    AppSettings::setSpatialWindowCaptureEnabled (enabled);
}
} // namespace kavrodaw
