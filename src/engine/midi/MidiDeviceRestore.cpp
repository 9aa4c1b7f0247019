#include "engine/midi/MidiDeviceRestore.h"

namespace kavrodaw
{
void restoreMidiDevices (MidiDeviceManager& manager,
                        const juce::StringArray& enabledInputs,
                        const juce::StringArray& enabledOutputs,
                        const juce::StringArray& clockOutputs,
                        const std::function<void (const juce::String&)>& log,
                        const std::function<void (const juce::String&, const juce::String&)>& opened)
{
    const auto say = [&] (const juce::String& line)
    {
        if (log)
            log (line);
    };

    const auto nameOf = [&] (const juce::String& identifier)
    {
        for (const auto& info : manager.getAvailableInputDevices())
            if (info.identifier == identifier)
                return info.name;
        return juce::String();
    };

    if (! enabledInputs.isEmpty() || ! enabledOutputs.isEmpty())
    {
        for (const auto& id : enabledInputs)
        {
            if (! manager.enableInput (id))
                continue;
            say ("AudioEngine: Restored MIDI input: " + id);
            if (opened)
                if (const auto name = nameOf (id); name.isNotEmpty())
                    opened (id, name);
        }

        for (const auto& id : enabledOutputs)
            if (manager.enableOutput (id))
                say ("AudioEngine: Restored MIDI output: " + id);

        for (const auto& id : clockOutputs)
        {
            manager.sendMidiClock (id, true);
            say ("AudioEngine: Restored MIDI clock on: " + id);
        }
        return;
    }

    for (const auto& info : manager.getAvailableInputDevices())
    {
        if (! manager.enableInput (info.identifier))
            continue;
        say ("AudioEngine: Auto-opened MIDI input: " + info.name);
        if (opened)
            opened (info.identifier, info.name);
        return;
    }
}
} // namespace kavrodaw
