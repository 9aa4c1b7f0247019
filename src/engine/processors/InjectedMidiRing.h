#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace kavrodaw
{
/** A single-producer, single-consumer ring of short MIDI messages (1 to 3 bytes)
    with a sample offset each, feeding a track processor from another thread.

    The storage is allocated once by the constructor. A full ring, or a message of
    another length, counts an overflow and stores nothing.
*/
class InjectedMidiRing final
{
public:
    struct Event
    {
        juce::uint8 data[3] {};
        juce::uint8 length = 0;
        juce::int32 sampleOffset = 0;
    };

    static_assert (sizeof (Event) == 8);

    /** A capacity below 1 becomes 1. */
    explicit InjectedMidiRing (int capacity);

    /** Producer side. Returns true when the message was stored. */
    bool push (const juce::MidiMessage& message, int sampleOffset) noexcept;

    /** Producer side: All Notes Off, All Sound Off and sustain off on channels 1..16
        (48 messages). Returns how many were stored.
    */
    int pushPanicAllChannels (int sampleOffset) noexcept;

    /** Consumer side (audio thread): adds every ready event to the buffer at its
        offset clamped into the block; a channel of 1..16 moves channel messages to it.
    */
    void drainInto (juce::MidiBuffer& buffer, int channel, int numSamples) noexcept;

    int getCapacity() const noexcept { return capacity; }
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    int getOverflowCount() const noexcept { return overflowCount.load(); }
    int exchangeOverflowCount (int value) noexcept { return overflowCount.exchange (value); }

private:
    int capacity;
    juce::AbstractFifo fifo;
    std::vector<Event> events;
    std::atomic<int> overflowCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InjectedMidiRing)
};

/** Appends the 48-message panic (All Notes Off, All Sound Off, sustain off on every channel). */
void appendMidiPanicAllChannels (juce::MidiBuffer& buffer, int sampleOffset);

/** Moves a message that carries a channel to the given channel (1..16). */
juce::MidiMessage withChannel (const juce::MidiMessage& message, int channel);
} // namespace kavrodaw
