#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <vector>

namespace kavrodaw::model
{
/** The names of one drum note. */
struct DrumMapEntry
{
    int noteNumber = 0;
    juce::String noteName;
    juce::String displayName;
    juce::String category;
    juce::String outputGroup;

    bool operator== (const DrumMapEntry&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "DrumMapEntry" element; the note number is clamped to 0..127. */
    [[nodiscard]] static DrumMapEntry fromValueTree (const juce::ValueTree& tree);
};

/** Names the notes of a drum instrument: one entry per note, plus an index from
    display name to note.

    The name index always matches the entries: replacing a note's entry drops
    its old name, and a name moves to the note that took it last (when that
    note is removed or renamed, the name falls back to another entry that
    still carries it, the lowest such note).
*/
class DrumMap final
{
public:
    DrumMap() = default;

    [[nodiscard]] const DrumMapEntry* getEntry (int noteNumber) const;
    [[nodiscard]] DrumMapEntry* getEntry (int noteNumber);
    [[nodiscard]] int getNoteForName (const juce::String& displayName) const;
    [[nodiscard]] std::vector<juce::String> getAllCategories() const;
    [[nodiscard]] std::vector<int> getNotesInCategory (const juce::String& category) const;

    void addEntry (const DrumMapEntry& entry);
    void removeEntry (int noteNumber);
    void clear();

    [[nodiscard]] int getNumEntries() const noexcept { return (int) entries.size(); }
    [[nodiscard]] const std::map<int, DrumMapEntry>& getEntries() const noexcept { return entries; }

    [[nodiscard]] static DrumMap createGeneralMIDI();
    [[nodiscard]] static DrumMap create808Map();
    [[nodiscard]] static DrumMap createCustom (const std::vector<DrumMapEntry>& entries);

    /** The note name of a MIDI note with sharps, middle C (60) being "C4". */
    [[nodiscard]] static juce::String noteNumberToName (int noteNumber);

    bool operator== (const DrumMap&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static DrumMap fromValueTree (const juce::ValueTree& tree);

private:
    void reindexName (const juce::String& displayName);

    struct StringLess
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept { return a.compare (b) < 0; }
    };

    std::map<int, DrumMapEntry> entries;
    std::map<juce::String, int, StringLess> nameIndex;
};
} // namespace kavrodaw::model
