#include "model/MidiClip.h"

#include "model/MidiClipData.h"
#include "model/ModelIds.h"
#include "model/ModelLists.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <algorithm>

namespace kavrodaw::model
{
namespace
{
/** Inserts before every record already at the same position (lower bound). */
template <typename Record>
void insertSorted (std::vector<Record>& list, const Record& record)
{
    list.insert (std::lower_bound (list.begin(), list.end(), record), record);
}

} // namespace

void MidiClip::addNote (const MidiNote& note) { insertSorted (notes, note); }

void MidiClip::removeNote (int index)
{
    if (index >= 0 && index < getNoteCount())
        notes.erase (notes.begin() + index);
}

std::vector<const MidiNote*> MidiClip::getNotesInRange (double start, double end) const
{
    std::vector<const MidiNote*> result;
    for (const auto& n : notes)
    {
        if (n.startBeat >= end)
            break;
        if (n.getEndBeat() > start)
            result.push_back (&n);
    }
    return result;
}

int MidiClip::getLowestNote() const noexcept
{
    if (notes.empty())
        return -1;
    return std::min_element (notes.begin(), notes.end(),
                             [] (const MidiNote& a, const MidiNote& b) { return a.noteNumber < b.noteNumber; })->noteNumber;
}

int MidiClip::getHighestNote() const noexcept
{
    if (notes.empty())
        return -1;
    return std::max_element (notes.begin(), notes.end(),
                             [] (const MidiNote& a, const MidiNote& b) { return a.noteNumber < b.noteNumber; })->noteNumber;
}

void MidiClip::quantizeNotes (double grid, double strength, double swing)
{
    if (grid <= 0.0 || strength <= 0.0 || notes.empty())
        return;
    for (auto& n : notes)
        n.startBeat = MidiClipData::snapBeatToQuantizeGrid (n.startBeat, grid, strength, swing);
    std::sort (notes.begin(), notes.end());
}

void MidiClip::transposeNotes (int semitones)
{
    for (auto& n : notes)
        n.noteNumber = ranges::midi7Bit ((int) juce::jlimit<juce::int64> (-1000, 1000, (juce::int64) n.noteNumber + semitones));
}

void MidiClip::setVelocityAll (float velocity)
{
    const auto v = ranges::unit (velocity);
    for (auto& n : notes)
        n.velocity = v;
}

void MidiClip::scaleVelocities (float factor)
{
    for (auto& n : notes)
        n.velocity = ranges::unit (n.velocity * factor);
}

void MidiClip::addCC (const MidiCC& cc) { insertSorted (controlChanges, cc); }
void MidiClip::addPitchBend (const MidiPitchBend& bend) { insertSorted (pitchBends, bend); }

juce::ValueTree MidiClip::toValueTree() const
{
    juce::ValueTree tree (ids::MidiClip);
    tree.setProperty (ids::id, id.toString(), nullptr);
    tree.setProperty (ids::name, name, nullptr);
    tree.setProperty (ids::rangeStartBeats, range.startBeat, nullptr);
    tree.setProperty (ids::rangeStartSamples, range.startSample, nullptr);
    tree.setProperty (ids::rangeEndBeats, range.endBeat, nullptr);
    tree.setProperty (ids::rangeEndSamples, range.endSample, nullptr);
    tree.setProperty (ids::loopEnabled, loopEnabled, nullptr);
    tree.setProperty (ids::loopLength, loopLength, nullptr);
    tree.setProperty (ids::muted, muted, nullptr);
    tree.appendChild (lists::write (ids::Notes, notes), nullptr);
    tree.appendChild (lists::write (ids::ControlChanges, controlChanges), nullptr);
    tree.appendChild (lists::write (ids::PitchBends, pitchBends), nullptr);
    return tree;
}

MidiClip MidiClip::fromValueTree (const juce::ValueTree& tree)
{
    MidiClip c;
    c.id = values::readUuid (tree, ids::id);
    c.name = NameText::clean (values::readString (tree, ids::name, "Untitled Clip"));
    c.range.startBeat = ranges::beats (values::readDouble (tree, ids::rangeStartBeats, 0.0));
    c.range.startSample = values::readInt64 (tree, ids::rangeStartSamples, 0);
    c.range.endBeat = ranges::beats (values::readDouble (tree, ids::rangeEndBeats, 0.0));
    c.range.endSample = values::readInt64 (tree, ids::rangeEndSamples, 0);
    c.loopEnabled = values::readBool (tree, ids::loopEnabled, false);
    c.loopLength = ranges::beats (values::readDouble (tree, ids::loopLength, 4.0));
    c.muted = values::readBool (tree, ids::muted, false);
    lists::read (tree, ids::Notes, c.notes);
    lists::read (tree, ids::ControlChanges, c.controlChanges);
    lists::read (tree, ids::PitchBends, c.pitchBends);

    // The range query and sorted insertion rely on position order; a stable sort
    // keeps the document's order among records at the same position.
    std::stable_sort (c.notes.begin(), c.notes.end());
    std::stable_sort (c.controlChanges.begin(), c.controlChanges.end());
    std::stable_sort (c.pitchBends.begin(), c.pitchBends.end());
    return c;
}
} // namespace kavrodaw::model
