#pragma once

#include "engine/midi/MidiDeviceManager.h"
#include "ui/mixer/TransportBar.h"

namespace kavrodaw::ui
{
/** Lets the transport bar's MIDI lights read the device manager's activity flags. */
class MidiDeviceActivity final : public MidiActivitySource
{
public:
    explicit MidiDeviceActivity (MidiDeviceManager& devices) noexcept : manager (devices) {}

    bool hasRecentInput() override { return manager.hasRecentInput(); }
    bool hasRecentOutput() override { return manager.hasRecentOutput(); }

private:
    MidiDeviceManager& manager;
};
} // namespace kavrodaw::ui
