#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw
{
/** One MIDI message from a device, routed to a track (or to every armed track). */
struct RoutedMidiMessage
{
    juce::Uuid trackId;
    juce::MidiMessage message;

    /** Arrival time in seconds on juce::Time::getMillisecondCounterHiRes's clock
        (× 0.001), as MIDI inputs stamp their messages; 0 when unknown.
    */
    double timestampSeconds = 0.0;

    /** The input it came from, as a small index the MIDI device manager hands out
        (MidiDeviceManager::getDeviceIdentifierForIndex); -1 when unknown. */
    int deviceIndex = -1;
};

/** Where the engine's device callback takes routed device MIDI from: the MIDI
    device manager's queue, drained by the audio thread without a lock.
*/
class DeviceMidiSource
{
public:
    virtual ~DeviceMidiSource() = default;

    /** Audio thread: copies up to maxMessages waiting messages and returns how many. */
    virtual int drainMidiBuffer (RoutedMidiMessage* destination, int maxMessages) noexcept = 0;

    /** The track id that addresses every track of the armed-track mask
        ("00000000-0000-0000-0000-000000000001"); built from its bytes, so that
        the audio thread may ask for it without allocating. */
    static juce::Uuid armedTrackSentinel() noexcept
    {
        static constexpr juce::uint8 raw[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
        return juce::Uuid (raw);
    }
};
} // namespace kavrodaw
