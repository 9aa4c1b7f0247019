#include "model/MidiClipData.h"

#include "model/ModelIds.h"
#include "model/ModelLists.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
namespace
{
using ProgramChange = MidiClipData::ProgramChangeEvent;
using ChannelPressure = MidiClipData::ChannelPressureEvent;
using PolyPressure = MidiClipData::PolyPressureEvent;
using SysEx = MidiClipData::SysExEvent;

// The beat and channel that every nested record starts with.
juce::ValueTree beatAndChannel (const juce::Identifier& type, double beat, int channel)
{
    juce::ValueTree t (type);
    t.setProperty (ids::beat, beat, nullptr);
    t.setProperty (ids::channel, channel, nullptr);
    return t;
}

double readBeat (const juce::ValueTree& t) { return ranges::beats (values::readDouble (t, ids::beat, 0.0)); }
int readChannel (const juce::ValueTree& t) { return ranges::midiChannel (values::readInt (t, ids::channel, 1)); }
int read7Bit (const juce::ValueTree& t, const juce::Identifier& name, int fallback) { return ranges::midi7Bit (values::readInt (t, name, fallback)); }

// Element forms of the nested records; each has the same shape as the public records.
struct ProgramChangeIO
{
    ProgramChange e;
    juce::ValueTree toValueTree() const
    {
        return beatAndChannel (ids::ProgramChange, e.beat, e.channel).setProperty (ids::program, e.program, nullptr);
    }
    static ProgramChangeIO fromValueTree (const juce::ValueTree& t)
    {
        return { { readBeat (t), readChannel (t), read7Bit (t, ids::program, 0) } };
    }
};

struct ChannelPressureIO
{
    ChannelPressure e;
    juce::ValueTree toValueTree() const
    {
        return beatAndChannel (ids::ChannelPressurePoint, e.beat, e.channel).setProperty (ids::pressure, e.pressure, nullptr);
    }
    static ChannelPressureIO fromValueTree (const juce::ValueTree& t)
    {
        return { { readBeat (t), readChannel (t), read7Bit (t, ids::pressure, 0) } };
    }
};

struct PolyPressureIO
{
    PolyPressure e;
    juce::ValueTree toValueTree() const
    {
        auto t = beatAndChannel (ids::PolyPressurePoint, e.beat, e.channel);
        t.setProperty (ids::note, e.note, nullptr);
        t.setProperty (ids::pressure, e.pressure, nullptr);
        return t;
    }
    static PolyPressureIO fromValueTree (const juce::ValueTree& t)
    {
        return { { readBeat (t), readChannel (t), read7Bit (t, ids::note, 60), read7Bit (t, ids::pressure, 0) } };
    }
};

struct SysExIO
{
    SysEx e;
    juce::ValueTree toValueTree() const
    {
        juce::ValueTree t (ids::SysExBlob);
        t.setProperty (ids::beat, e.beat, nullptr);
        t.setProperty (ids::rawHex, e.data.empty() ? juce::String() : juce::String::toHexString (e.data.data(), (int) e.data.size(), 0), nullptr);
        return t;
    }
    static SysExIO fromValueTree (const juce::ValueTree& t)
    {
        SysExIO io;
        io.e.beat = readBeat (t);
        const auto hex = values::readString (t, ids::rawHex);
        if (hex.isNotEmpty())
        {
            juce::MemoryBlock block;
            block.loadFromHexString (hex);
            const auto* bytes = static_cast<const juce::uint8*> (block.getData());
            io.e.data.assign (bytes, bytes + block.getSize());
        }
        return io;
    }
};

template <typename IO, typename Event>
juce::ValueTree writeWrapped (const juce::Identifier& name, const std::vector<Event>& list)
{
    std::vector<IO> wrapped;
    wrapped.reserve (list.size());
    for (const auto& e : list)
        wrapped.push_back (IO { e });
    return lists::write (name, wrapped);
}

template <typename IO, typename Event>
void readWrapped (const juce::ValueTree& parent, const juce::Identifier& name, std::vector<Event>& out)
{
    std::vector<IO> wrapped;
    lists::read (parent, name, wrapped);
    for (auto& w : wrapped)
        out.push_back (std::move (w.e));
}

double roundHalfAwayFromZero (double x) noexcept
{
    return x >= 0.0 ? std::floor (x + 0.5) : -std::floor (-x + 0.5);
}
} // namespace

int MidiClipData::addNote (const MidiNote& note)
{
    notes.push_back (note);
    ++changeCounter;
    return (int) notes.size() - 1;
}

double MidiClipData::snapBeatToQuantizeGrid (double beat, double grid, double strength, double swing) noexcept
{
    if (grid <= 0.0 || strength <= 0.0)
        return beat;

    const auto n = roundHalfAwayFromZero (beat / grid);
    auto target = n * grid;
    if (std::fmod (n, 2.0) != 0.0)
        target += swing * 0.5 * grid;
    return beat + (target - beat) * strength;
}

void MidiClipData::quantizeNotes (double grid, double strength, double swing)
{
    if (grid <= 0.0 || strength <= 0.0)
        return;
    for (auto& n : notes)
        n.startBeat = snapBeatToQuantizeGrid (n.startBeat, grid, strength, swing);
    std::sort (notes.begin(), notes.end());
    ++changeCounter;
}

bool MidiClipData::operator== (const MidiClipData& other) const
{
    return notes == other.notes
        && controlChanges == other.controlChanges
        && pitchBends == other.pitchBends
        && programChanges == other.programChanges
        && channelPressure == other.channelPressure
        && polyPressure == other.polyPressure
        && sysExEvents == other.sysExEvents
        && importSource == other.importSource
        && loopEnabled == other.loopEnabled
        && loopLength == other.loopLength
        && sourcePatternId == other.sourcePatternId;
}

size_t MidiClipData::getNumNonNoteEvents() const noexcept
{
    return controlChanges.size() + pitchBends.size() + programChanges.size()
         + channelPressure.size() + polyPressure.size() + sysExEvents.size();
}

juce::ValueTree MidiClipData::toValueTree() const
{
    juce::ValueTree tree (ids::MidiClipData);
    tree.setProperty (ids::loopEnabled, loopEnabled, nullptr);
    tree.setProperty (ids::loopLength, loopLength, nullptr);
    if (sourcePatternId.has_value())
        tree.setProperty (ids::sourcePatternId, sourcePatternId->toString(), nullptr);

    tree.appendChild (lists::write (ids::Notes, notes), nullptr);
    tree.appendChild (lists::write (ids::ControlChanges, controlChanges), nullptr);
    tree.appendChild (lists::write (ids::PitchBends, pitchBends), nullptr);
    tree.appendChild (writeWrapped<ProgramChangeIO> (ids::ProgramChanges, programChanges), nullptr);
    tree.appendChild (writeWrapped<ChannelPressureIO> (ids::ChannelPressure, channelPressure), nullptr);
    tree.appendChild (writeWrapped<PolyPressureIO> (ids::PolyPressure, polyPressure), nullptr);
    tree.appendChild (writeWrapped<SysExIO> (ids::SysEx, sysExEvents), nullptr);

    juce::ValueTree source (ids::ImportSource);
    source.setProperty (ids::originalFilename, importSource.originalFilename, nullptr);
    source.setProperty (ids::originalBpm, importSource.originalBpm, nullptr);
    source.setProperty (ids::originalPpq, importSource.originalPpq, nullptr);
    source.setProperty (ids::importTimestampIso8601, importSource.importTimestampIso8601, nullptr);
    source.setProperty (ids::fileSha256, importSource.fileSha256, nullptr);
    tree.appendChild (source, nullptr);
    return tree;
}

MidiClipData MidiClipData::fromValueTree (const juce::ValueTree& tree)
{
    MidiClipData d;
    d.loopEnabled = values::readBool (tree, ids::loopEnabled, false);
    d.loopLength = std::max (0.0, ranges::beats (values::readDouble (tree, ids::loopLength, 4.0)));
    if (tree.hasProperty (ids::sourcePatternId))
        d.sourcePatternId = values::readUuid (tree, ids::sourcePatternId);

    lists::read (tree, ids::Notes, d.notes);
    lists::read (tree, ids::ControlChanges, d.controlChanges);
    lists::read (tree, ids::PitchBends, d.pitchBends);
    readWrapped<ProgramChangeIO> (tree, ids::ProgramChanges, d.programChanges);
    readWrapped<ChannelPressureIO> (tree, ids::ChannelPressure, d.channelPressure);
    readWrapped<PolyPressureIO> (tree, ids::PolyPressure, d.polyPressure);
    readWrapped<SysExIO> (tree, ids::SysEx, d.sysExEvents);

    const auto source = tree.getChildWithName (ids::ImportSource);
    if (source.isValid())
    {
        d.importSource.originalFilename = values::readString (source, ids::originalFilename);
        d.importSource.originalBpm = ranges::bpm (values::readDouble (source, ids::originalBpm, 120.0));
        d.importSource.originalPpq = std::max (1, values::readInt (source, ids::originalPpq, 480));
        d.importSource.importTimestampIso8601 = values::readString (source, ids::importTimestampIso8601);
        d.importSource.fileSha256 = values::readString (source, ids::fileSha256);
    }
    return d;
}
} // namespace kavrodaw::model
