#include "model/DrumMap.h"

#include "model/ModelIds.h"
#include "model/ModelLists.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <optional>
#include <set>

namespace kavrodaw::model
{
juce::ValueTree DrumMapEntry::toValueTree() const
{
    juce::ValueTree t (ids::DrumMapEntry);
    t.setProperty (ids::noteNumber, noteNumber, nullptr);
    t.setProperty (ids::noteName, noteName, nullptr);
    t.setProperty (ids::displayName, displayName, nullptr);
    t.setProperty (ids::category, category, nullptr);
    t.setProperty (ids::outputGroup, outputGroup, nullptr);
    return t;
}

DrumMapEntry DrumMapEntry::fromValueTree (const juce::ValueTree& t)
{
    DrumMapEntry e;
    e.noteNumber = ranges::midi7Bit (values::readInt (t, ids::noteNumber, 0));
    e.noteName = values::readString (t, ids::noteName);
    e.displayName = values::readString (t, ids::displayName);
    e.category = values::readString (t, ids::category);
    e.outputGroup = values::readString (t, ids::outputGroup);
    return e;
}

//==============================================================================
const DrumMapEntry* DrumMap::getEntry (int noteNumber) const
{
    const auto it = entries.find (noteNumber);
    return it != entries.end() ? &it->second : nullptr;
}

DrumMapEntry* DrumMap::getEntry (int noteNumber)
{
    const auto it = entries.find (noteNumber);
    return it != entries.end() ? &it->second : nullptr;
}

int DrumMap::getNoteForName (const juce::String& displayName) const
{
    const auto it = nameIndex.find (displayName);
    return it != nameIndex.end() ? it->second : -1;
}

std::vector<juce::String> DrumMap::getAllCategories() const
{
    std::set<juce::String, StringLess> categories;
    for (const auto& [note, entry] : entries)
        categories.insert (entry.category);
    return { categories.begin(), categories.end() };
}

std::vector<int> DrumMap::getNotesInCategory (const juce::String& category) const
{
    std::vector<int> notes;
    for (const auto& [note, entry] : entries)
        if (entry.category == category)
            notes.push_back (note);
    return notes;
}

void DrumMap::reindexName (const juce::String& displayName)
{
    // The name now belongs to no note or to another entry that still carries it.
    for (const auto& [note, entry] : entries)
    {
        if (entry.displayName == displayName)
        {
            nameIndex[displayName] = note;
            return;
        }
    }
    nameIndex.erase (displayName);
}

void DrumMap::addEntry (const DrumMapEntry& entry)
{
    const auto it = entries.find (entry.noteNumber);
    std::optional<juce::String> replacedName;
    if (it != entries.end())
    {
        replacedName = it->second.displayName;
        it->second = entry;
    }
    else
    {
        entries.emplace (entry.noteNumber, entry);
    }

    // The replaced entry's old name must not keep pointing at this note.
    if (replacedName.has_value() && *replacedName != entry.displayName)
    {
        const auto old = nameIndex.find (*replacedName);
        if (old != nameIndex.end() && old->second == entry.noteNumber)
            reindexName (*replacedName);
    }

    nameIndex[entry.displayName] = entry.noteNumber;
}

void DrumMap::removeEntry (int noteNumber)
{
    const auto it = entries.find (noteNumber);
    if (it == entries.end())
        return;

    const auto name = it->second.displayName;
    entries.erase (it);

    // Only drop the name when it points at this note; another note may own it.
    const auto indexed = nameIndex.find (name);
    if (indexed != nameIndex.end() && indexed->second == noteNumber)
        reindexName (name);
}

void DrumMap::clear()
{
    entries.clear();
    nameIndex.clear();
}

juce::String DrumMap::noteNumberToName (int noteNumber)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto note = juce::jlimit (0, 127, noteNumber);
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

DrumMap DrumMap::createGeneralMIDI()
{
    static const char* const displayNames[] = {
        "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap", "Electric Snare",
        "Low Floor Tom", "Closed Hi Hat", "High Floor Tom", "Pedal Hi Hat", "Low Tom", "Open Hi Hat",
        "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymbal 1", "High Tom", "Ride Cymbal 1", "Chinese Cymbal",
        "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "Vibraslap",
        "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga", "Open Hi Conga", "Low Conga",
        "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas",
        "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block",
        "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle"
    };

    const auto categoryOf = [] (int note) -> juce::String
    {
        switch (note)
        {
            case 35: case 36: return "kick";
            case 37: case 38: case 39: case 40: return "snare";
            case 41: case 43: case 45: case 47: case 48: case 50: return "tom";
            case 42: case 44: case 46: return "hihat";
            case 49: case 52: case 55: case 57: return "crash";
            case 51: case 53: case 59: return "ride";
            default: return "percussion";
        }
    };

    DrumMap map;
    for (int note = 35; note <= 81; ++note)
    {
        const auto category = categoryOf (note);
        map.addEntry ({ note, noteNumberToName (note), displayNames[note - 35], category, category + "_group" });
    }
    return map;
}

DrumMap DrumMap::create808Map()
{
    struct Row { int note; const char* name; const char* category; };
    static const Row rows[] = {
        { 35, "808 Kick", "kick" },         { 36, "808 Kick 2", "kick" },
        { 38, "808 Snare", "snare" },       { 40, "808 Snare Rim", "snare" },
        { 41, "808 Low Tom", "tom" },       { 42, "808 Closed HH", "hihat" },
        { 43, "808 Mid Tom", "tom" },       { 44, "808 Pedal HH", "hihat" },
        { 45, "808 High Tom", "tom" },      { 46, "808 Open HH", "hihat" },
        { 49, "808 Crash", "crash" },       { 51, "808 Ride", "ride" },
        { 54, "808 Clap", "percussion" },   { 55, "808 Cowbell", "percussion" },
        { 56, "808 Rimshot", "percussion" },{ 57, "808 Crash 2", "crash" },
        { 59, "808 Ride 2", "ride" },       { 60, "808 Claves", "percussion" },
        { 61, "808 Rimshot 2", "percussion" }, { 62, "808 Hi Conga", "percussion" },
        { 64, "808 Low Conga", "percussion" }, { 75, "808 Maracas", "percussion" },
        { 80, "808 Triangle", "percussion" }
    };

    DrumMap map;
    for (const auto& r : rows)
        map.addEntry ({ r.note, noteNumberToName (r.note), r.name, r.category, juce::String ("808_") + r.category });
    return map;
}

DrumMap DrumMap::createCustom (const std::vector<DrumMapEntry>& list)
{
    DrumMap map;
    for (const auto& e : list)
        map.addEntry (e);
    return map;
}

juce::ValueTree DrumMap::toValueTree() const
{
    juce::ValueTree t (ids::DrumMap);
    for (const auto& [note, entry] : entries)
        t.appendChild (entry.toValueTree(), nullptr);
    return t;
}

DrumMap DrumMap::fromValueTree (const juce::ValueTree& t)
{
    DrumMap map;
    for (const auto& child : t)
        map.addEntry (DrumMapEntry::fromValueTree (child));
    return map;
}
} // namespace kavrodaw::model
