#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace kavrodaw::ui
{
/** The one thing the track column needs of the MIDI device manager: the MIDI
    outputs that are open (enabled), by name (shown) and identifier (stored in
    the track). Message thread.
*/
class MidiOutputProvider
{
public:
    virtual ~MidiOutputProvider() = default;
    virtual std::vector<juce::MidiDeviceInfo> getActiveOutputs() = 0;
};
} // namespace kavrodaw::ui
