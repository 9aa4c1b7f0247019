#include "stems/ComputeDeviceManager.h"

#include "app/Logger.h"
#include "stems/InferenceBackend.h"

#include <algorithm>
#include <thread>

namespace kavrodaw::stems
{
void ComputeDeviceManager::enumerateDevices()
{
    devices.clear();
    enumerateCoreMLDevices();
    addCpuDevice();
    rankDevices();

    Logger::info ("ComputeDeviceManager: found " + juce::String ((int) devices.size()) + " device(s)");
    for (const auto& d : devices)
        Logger::info ("  [" + juce::String (d.score) + "] " + d.name + " (" + deviceTypeDisplayName (d.type) + ")");
}

void ComputeDeviceManager::enumerateCoreMLDevices()
{
    if (! BackendFactory::isAvailable (DeviceType::CoreML))
        return;
    ComputeDevice d;
    d.type = DeviceType::CoreML;
    d.index = 0;
    d.name = "macOS GPU (CoreML)";
    devices.push_back (d);
}

void ComputeDeviceManager::addCpuDevice()
{
    ComputeDevice d;
    d.type = DeviceType::CPU;
    d.index = 0;
    d.name = "CPU (" + juce::String ((int) std::thread::hardware_concurrency()) + " threads)";
    devices.push_back (d);
}

int ComputeDeviceManager::scoreFor (const ComputeDevice& device)
{
    const auto mib = device.memoryBytes / 1048576;
    switch (static_cast<std::int32_t> (device.type))
    {
        case 0: return 100;
        case 1: return 900;
        case 2: return (int) ((device.memoryBytes <= 536870912 ? 200 : 800) + mib);
        case 3: return (int) (1000 + mib);
        default: return device.score;
    }
}

void ComputeDeviceManager::rankDevices()
{
    for (auto& d : devices)
        d.score = scoreFor (d);
    std::sort (devices.begin(), devices.end(), [] (const ComputeDevice& a, const ComputeDevice& b) { return a.score > b.score; });
}

ComputeDevice ComputeDeviceManager::getRecommendedDevice() const
{
    if (! devices.empty())
        return devices.front();
    ComputeDevice fallback;
    fallback.name = "CPU";
    return fallback;
}

ComputeDevice ComputeDeviceManager::getSelectedDevice() const
{
    if (hasSelection)
        for (const auto& d : devices)
            if (d.type == selected.type && d.index == selected.index)
                return d;
    return getRecommendedDevice();
}

void ComputeDeviceManager::setSelectedDevice (const ComputeDevice& device)
{
    selected = device;
    hasSelection = true;
}

juce::ValueTree ComputeDeviceManager::savePreference() const
{
    juce::ValueTree tree ("StemSepDevice");
    if (hasSelection)
    {
        tree.setProperty ("deviceType", (int) selected.type, nullptr);
        tree.setProperty ("deviceIndex", selected.index, nullptr);
    }
    return tree;
}

bool ComputeDeviceManager::loadPreference (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasProperty ("deviceType"))
    {
        hasSelection = false;
        return false;
    }
    auto number = [&tree] (const char* key)
    {
        const auto& v = tree.getProperty (key);
        return (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()) ? (int) v : 0;
    };
    selected = {};
    selected.type = static_cast<DeviceType> (number ("deviceType"));
    selected.index = number ("deviceIndex");
    hasSelection = true;
    return true;
}
} // namespace kavrodaw::stems
