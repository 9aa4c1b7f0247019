#include "engine/processors/InjectedMidiRing.h"

namespace kavrodaw
{
namespace
{
    template <typename Fn>
    void forEachPanicMessage (Fn&& fn)
    {
        for (int channel = 1; channel <= 16; ++channel)
        {
            fn (juce::MidiMessage::allNotesOff (channel));
            fn (juce::MidiMessage::allSoundOff (channel));
            fn (juce::MidiMessage::controllerEvent (channel, 64, 0));
        }
    }

    bool carriesChannel (const juce::uint8* data, int length) noexcept
    {
        return length > 0 && data[0] >= 0x80 && data[0] < 0xf0;
    }
} // namespace

juce::MidiMessage withChannel (const juce::MidiMessage& message, int channel)
{
    auto copy = message;
    if (channel >= 1 && channel <= 16 && message.getChannel() > 0)
        copy.setChannel (channel);
    return copy;
}

void appendMidiPanicAllChannels (juce::MidiBuffer& buffer, int sampleOffset)
{
    forEachPanicMessage ([&] (const juce::MidiMessage& m) { buffer.addEvent (m, sampleOffset); });
}

InjectedMidiRing::InjectedMidiRing (int requestedCapacity)
    : capacity (juce::jmax (1, requestedCapacity)),
      fifo (capacity + 1),
      events ((size_t) capacity + 1)
{
}

bool InjectedMidiRing::push (const juce::MidiMessage& message, int sampleOffset) noexcept
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
    {
        overflowCount.fetch_add (1);
        return false;
    }

    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        overflowCount.fetch_add (1);
        return false;
    }

    auto& e = events[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    const auto* raw = message.getRawData();
    for (int i = 0; i < 3; ++i)
        e.data[i] = i < size ? raw[i] : 0;
    e.length = (juce::uint8) size;
    e.sampleOffset = sampleOffset;
    return true;
}

int InjectedMidiRing::pushPanicAllChannels (int sampleOffset) noexcept
{
    int stored = 0;
    forEachPanicMessage ([&] (const juce::MidiMessage& m) { stored += push (m, sampleOffset) ? 1 : 0; });
    return stored;
}

void InjectedMidiRing::drainInto (juce::MidiBuffer& buffer, int channel, int numSamples) noexcept
{
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return;

    const auto scope = fifo.read (ready);
    const auto drain = [&] (int start, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto e = events[(size_t) (start + i)];
            const int position = numSamples < 2 ? 0 : juce::jlimit (0, numSamples - 1, (int) e.sampleOffset);

            if (channel >= 1 && channel <= 16 && carriesChannel (e.data, e.length))
                e.data[0] = (juce::uint8) ((e.data[0] & 0xf0) | (channel - 1));

            buffer.addEvent (e.data, e.length, position);
        }
    };

    drain (scope.startIndex1, scope.blockSize1);
    drain (scope.startIndex2, scope.blockSize2);
}
} // namespace kavrodaw
