#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kavrodaw
{
/** Receives the device MIDI that learn and the control-surface router did not consume.

    midiMessageReceived runs on the MIDI input thread while the manager holds its
    lock; an implementation must only copy what it needs and hand it on.
*/
class MidiDeviceListener
{
public:
    virtual ~MidiDeviceListener() = default;

    virtual void midiMessageReceived (const juce::MidiMessage& message, const juce::String& deviceName) = 0;
    virtual void midiDeviceConnected (const juce::String& /*deviceName*/) {}
    virtual void midiDeviceDisconnected (const juce::String& /*deviceName*/) {}
};

/** The registry of device MIDI listeners.

    Listeners are added and removed under one lock; once removeListener returns no
    call of that listener is running or will start, so it may then be deleted.
    This registry opens no devices of its own: dispatchToListeners is the single
    delivery path, called by whatever reads the devices (and by tests).
*/
class MidiDeviceManager final
{
public:
    MidiDeviceManager() = default;

    /** Adds a listener; one already present is not added twice. */
    void addListener (MidiDeviceListener* listener);

    /** Removes a listener; no call of it runs once this returns. */
    void removeListener (MidiDeviceListener* listener);

    [[nodiscard]] bool hasListener (const MidiDeviceListener* listener) const;
    [[nodiscard]] int getNumListeners() const;

    /** Calls every listener in the order added, holding the lock (MIDI input thread). */
    void dispatchToListeners (const juce::MidiMessage& message, const juce::String& deviceName);

private:
    mutable juce::CriticalSection listenerLock;
    std::vector<MidiDeviceListener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceManager)
};
} // namespace kavrodaw
