#include "model/Clip.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
Clip::Clip() = default;

Clip::Clip (const juce::String& clipName, ClipType type, const TimeRange& clipRange)
    : name (NameText::clean (clipName)), range (clipRange)
{
    if (type == ClipType::midi)
        data = MidiClipData {};
}

ClipType Clip::getClipType() const noexcept
{
    return std::holds_alternative<MidiClipData> (data) ? ClipType::midi : ClipType::audio;
}

void Clip::setAudioData (const AudioClipData& audio) { data = audio; }

void Clip::setMidiData (const MidiClipData& midi)
{
    if (auto* existing = getMidiData())
        *existing = midi;
    else
        data = midi;
}

AudioClipData& Clip::getOrCreateAudioData()
{
    if (! isAudio())
        data = AudioClipData {};
    return std::get<AudioClipData> (data);
}

MidiClipData& Clip::getOrCreateMidiData()
{
    if (! isMidi())
        data = MidiClipData {};
    return std::get<MidiClipData> (data);
}

juce::ValueTree Clip::toValueTree() const
{
    juce::ValueTree tree (ids::Clip);
    tree.setProperty (ids::id, id.toString(), nullptr);
    tree.setProperty (ids::name, name, nullptr);
    tree.setProperty (ids::muted, muted, nullptr);
    tree.setProperty (ids::color, color.toString(), nullptr);
    tree.setProperty (ids::clipType, (int) getClipType(), nullptr);
    if (takeRegionId.has_value())
        tree.setProperty (ids::takeRegionId, takeRegionId->toString(), nullptr);
    if (takeIndex >= 0)
        tree.setProperty (ids::takeIndex, takeIndex, nullptr);

    juce::ValueTree rangeTree (ids::Range);
    rangeTree.setProperty (ids::startBeat, range.startBeat, nullptr);
    rangeTree.setProperty (ids::startSample, range.startSample, nullptr);
    rangeTree.setProperty (ids::endBeat, range.endBeat, nullptr);
    rangeTree.setProperty (ids::endSample, range.endSample, nullptr);
    tree.appendChild (rangeTree, nullptr);

    if (const auto* midi = getMidiData())
        tree.appendChild (midi->toValueTree(), nullptr);
    else
        tree.appendChild (std::get<AudioClipData> (data).toValueTree(), nullptr);
    return tree;
}

Clip Clip::fromValueTree (const juce::ValueTree& tree)
{
    IdRegistry ids;
    return fromValueTree (tree, ids);
}

Clip Clip::fromValueTree (const juce::ValueTree& tree, IdRegistry& registry)
{
    Clip c;
    // A missing, null or repeated id would make removal by id take several clips.
    c.id = registry.claim (values::readUuid (tree, ids::id));
    c.name = NameText::clean (values::readString (tree, ids::name, "Untitled Clip"));
    c.muted = values::readBool (tree, ids::muted, false);
    c.color = values::readColour (tree, ids::color, juce::Colours::cornflowerblue);
    if (tree.hasProperty (ids::takeRegionId))
        c.takeRegionId = values::readUuid (tree, ids::takeRegionId);
    c.takeIndex = std::max (-1, values::readInt (tree, ids::takeIndex, -1));

    const auto rangeTree = tree.getChildWithName (ids::Range);
    if (rangeTree.isValid())
    {
        c.range.startBeat = ranges::beats (values::readDouble (rangeTree, ids::startBeat, 0.0));
        c.range.startSample = values::readInt64 (rangeTree, ids::startSample, 0);
        c.range.endBeat = ranges::beats (values::readDouble (rangeTree, ids::endBeat, 0.0));
        c.range.endSample = values::readInt64 (rangeTree, ids::endSample, 0);
    }

    const auto audioTree = tree.getChildWithName (ids::AudioClipData);
    const auto midiTree = tree.getChildWithName (ids::MidiClipData);
    const auto type = values::readInt (tree, ids::clipType, 0);

    if (midiTree.isValid() && (! audioTree.isValid() || type == 1))
        c.data = MidiClipData::fromValueTree (midiTree);
    else if (audioTree.isValid())
        c.data = AudioClipData::fromValueTree (audioTree);
    else if (type == 1)
        c.data = MidiClipData {};
    return c;
}
} // namespace kavrodaw::model
