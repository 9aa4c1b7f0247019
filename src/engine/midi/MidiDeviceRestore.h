#pragma once

#include "engine/midi/MidiDeviceManager.h"

#include <functional>

namespace kavrodaw
{
/** Reopens the MIDI devices saved in the settings when the audio device opens.

    With saved inputs or outputs, each is enabled (absent devices are skipped
    silently) and the saved clock outputs are switched on; with neither, the first
    available input that opens is opened. Every device opened is reported through
    log, and through opened (for control-surface detection: identifier, name).
*/
void restoreMidiDevices (MidiDeviceManager& manager,
                         const juce::StringArray& enabledInputs,
                         const juce::StringArray& enabledOutputs,
                         const juce::StringArray& clockOutputs,
                         const std::function<void (const juce::String&)>& log,
                         const std::function<void (const juce::String& identifier, const juce::String& name)>& opened = {});
} // namespace kavrodaw
