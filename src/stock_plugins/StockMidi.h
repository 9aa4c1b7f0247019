#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::stock
{
/** The message of a MIDI buffer event for an instrument's audio thread. Channel
    messages (up to three bytes) are copied as they are; anything longer (SysEx)
    would make JUCE allocate its copy, and no stock instrument reads it, so it comes
    back as an empty message that no channel test matches. */
inline juce::MidiMessage channelMessageOf (const juce::MidiMessageMetadata& event)
{
    if (event.data == nullptr || event.numBytes < 1 || event.numBytes > 3)
        return {};

    return juce::MidiMessage (event.data, event.numBytes, (double) event.samplePosition);
}
} // namespace kavrodaw::stock
