#include "engine/midi/MidiDeviceManager.h"

#include <algorithm>

namespace kavrodaw
{
void MidiDeviceManager::addListener (MidiDeviceListener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock lock (listenerLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void MidiDeviceManager::removeListener (MidiDeviceListener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool MidiDeviceManager::hasListener (const MidiDeviceListener* listener) const
{
    const juce::ScopedLock lock (listenerLock);
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

int MidiDeviceManager::getNumListeners() const
{
    const juce::ScopedLock lock (listenerLock);
    return (int) listeners.size();
}

void MidiDeviceManager::dispatchToListeners (const juce::MidiMessage& message, const juce::String& deviceName)
{
    const juce::ScopedLock lock (listenerLock);
    for (auto* listener : listeners)
        listener->midiMessageReceived (message, deviceName);
}
} // namespace kavrodaw
