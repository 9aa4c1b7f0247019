#pragma once

#include "stems/records/StemRecords.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace kavrodaw::stems
{
/** Lists the inference devices of this machine best first and remembers the user's choice.
    No lock: enumeration happens before any reader runs.
*/
class ComputeDeviceManager final
{
public:
    void enumerateDevices();
    void enumerateCoreMLDevices();
    void enumerateCudaDevices() {}
    void addCpuDevice();
    void rankDevices();

    ComputeDevice getRecommendedDevice() const;
    ComputeDevice getSelectedDevice() const;
    void setSelectedDevice (const ComputeDevice& device);

    juce::ValueTree savePreference() const;
    bool loadPreference (const juce::ValueTree& tree);

    const std::vector<ComputeDevice>& getDevices() const noexcept { return devices; }

    /** The score a device of this kind and memory gets; an unknown type keeps its own. */
    static int scoreFor (const ComputeDevice& device);

    /** For tests: replaces the list as enumeration would leave it. */
    void setDevicesForTesting (std::vector<ComputeDevice> list) { devices = std::move (list); }

private:
    std::vector<ComputeDevice> devices;
    ComputeDevice selected;
    bool hasSelection = false;
};
} // namespace kavrodaw::stems
