#include "model/MidiNote.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
juce::ValueTree MidiNote::toValueTree() const
{
    juce::ValueTree tree (ids::MidiNote);
    tree.setProperty (ids::noteNumber, noteNumber, nullptr);
    tree.setProperty (ids::velocity, (double) velocity, nullptr);
    tree.setProperty (ids::startBeat, startBeat, nullptr);
    tree.setProperty (ids::lengthBeats, lengthBeats, nullptr);
    tree.setProperty (ids::channel, channel, nullptr);
    return tree;
}

MidiNote MidiNote::fromValueTree (const juce::ValueTree& tree)
{
    MidiNote n;
    n.noteNumber = ranges::midi7Bit (values::readInt (tree, ids::noteNumber, 60));
    n.velocity = ranges::unit (values::readFloat (tree, ids::velocity, 0.8f), 0.8f);
    n.startBeat = ranges::beats (values::readDouble (tree, ids::startBeat, 0.0));
    n.lengthBeats = std::max (0.0, ranges::beats (values::readDouble (tree, ids::lengthBeats, 1.0)));
    n.channel = ranges::midiChannel (values::readInt (tree, ids::channel, 1));
    return n;
}

juce::ValueTree MidiCC::toValueTree() const
{
    juce::ValueTree tree (ids::MidiCC);
    tree.setProperty (ids::beat, beat, nullptr);
    tree.setProperty (ids::controller, controller, nullptr);
    tree.setProperty (ids::value, (double) value, nullptr);
    tree.setProperty (ids::channel, channel, nullptr);
    return tree;
}

MidiCC MidiCC::fromValueTree (const juce::ValueTree& tree)
{
    MidiCC c;
    c.beat = ranges::beats (values::readDouble (tree, ids::beat, 0.0));
    c.controller = ranges::midi7Bit (values::readInt (tree, ids::controller, 0));
    c.value = ranges::unit (values::readFloat (tree, ids::value, 0.0f));
    c.channel = ranges::midiChannel (values::readInt (tree, ids::channel, 1));
    return c;
}

juce::ValueTree MidiPitchBend::toValueTree() const
{
    juce::ValueTree tree (ids::MidiPitchBend);
    tree.setProperty (ids::beat, beat, nullptr);
    tree.setProperty (ids::value, (double) value, nullptr);
    return tree;
}

MidiPitchBend MidiPitchBend::fromValueTree (const juce::ValueTree& tree)
{
    MidiPitchBend b;
    b.beat = ranges::beats (values::readDouble (tree, ids::beat, 0.0));
    b.value = ranges::bipolar (values::readFloat (tree, ids::value, 0.0f));
    return b;
}
} // namespace kavrodaw::model
