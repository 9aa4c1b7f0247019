#pragma once

#include "model/MidiPattern.h"

#include <map>
#include <memory>
#include <vector>

namespace kavrodaw::model
{
enum class PatternGenre : int
{
    Rock = 0, Pop, Jazz, Classical, Electronic, HipHop, Country, Funk, Blues, Metal, World, Other
};

enum class PatternInstrument : int
{
    Drums = 0, Bass, Piano, Guitar, Strings, Brass, Woodwinds, Synth, Pad, Lead, Percussion, Other
};

/** The project's collection of MIDI patterns with a catalogue record per pattern.

    Message thread only. Searches return non-owning pointers valid until the
    library changes. The library can also live in a file of its own, whose
    root element must be "PatternLibrary".
*/
class PatternLibrary final
{
public:
    struct PatternMetadata
    {
        PatternGenre genre = PatternGenre::Other;
        PatternInstrument instrument = PatternInstrument::Other;
        juce::StringArray tags;
        juce::StringArray keywords;
        juce::Time addedAt;
        juce::Time lastUsed;
        int useCount = 0;
    };

    PatternLibrary() = default;

    void addPattern (std::unique_ptr<MidiPattern> pattern);
    bool removePattern (juce::Uuid id);
    [[nodiscard]] MidiPattern* getPattern (juce::Uuid id) const;
    [[nodiscard]] MidiPattern* getPatternByName (const juce::String& name) const;
    [[nodiscard]] const std::vector<std::unique_ptr<MidiPattern>>& getPatterns() const noexcept { return patterns; }
    [[nodiscard]] int getNumPatterns() const noexcept { return (int) patterns.size(); }
    [[nodiscard]] std::vector<MidiPattern*> getAll() const;

    [[nodiscard]] std::vector<MidiPattern*> searchByGenre (PatternGenre genre) const;
    [[nodiscard]] std::vector<MidiPattern*> searchByInstrument (PatternInstrument instrument) const;
    [[nodiscard]] std::vector<MidiPattern*> searchByTags (const juce::StringArray& tags) const;
    [[nodiscard]] std::vector<MidiPattern*> searchByKeyword (const juce::String& keyword) const;
    [[nodiscard]] std::vector<MidiPattern*> searchByDuration (double lengthBeats) const;
    [[nodiscard]] std::vector<MidiPattern*> getRecentPatterns (int count) const;

    void setPatternGenre (juce::Uuid id, PatternGenre genre);
    void setPatternInstrument (juce::Uuid id, PatternInstrument instrument);
    void setPatternTags (juce::Uuid id, const juce::StringArray& tags);
    void setPatternKeywords (juce::Uuid id, const juce::StringArray& keywords);
    [[nodiscard]] PatternGenre getPatternGenre (juce::Uuid id) const;
    [[nodiscard]] PatternInstrument getPatternInstrument (juce::Uuid id) const;
    [[nodiscard]] juce::StringArray getPatternTags (juce::Uuid id) const;
    [[nodiscard]] juce::StringArray getPatternKeywords (juce::Uuid id) const;
    [[nodiscard]] PatternMetadata* getMetadata (juce::Uuid id);
    [[nodiscard]] const PatternMetadata* getMetadata (juce::Uuid id) const;
    void updateLastUsed (juce::Uuid id);

    [[nodiscard]] std::vector<PatternGenre> getAllGenres() const;
    [[nodiscard]] std::vector<PatternInstrument> getAllInstruments() const;
    [[nodiscard]] juce::StringArray getAllTags() const;

    [[nodiscard]] juce::String genreToString (PatternGenre genre) const;
    [[nodiscard]] juce::String instrumentToString (PatternInstrument instrument) const;
    [[nodiscard]] PatternGenre stringToGenre (const juce::String& text) const;
    [[nodiscard]] PatternInstrument stringToInstrument (const juce::String& text) const;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static std::unique_ptr<PatternLibrary> fromValueTree (const juce::ValueTree& tree);

    /** Writes the library as an XML file; false when the file cannot be written. */
    bool saveToFile (const juce::File& file) const;

    /** Replaces this library with the file's; false (library unchanged) when the file
        cannot be read, is not XML or its root is not a "PatternLibrary" element. */
    bool loadFromFile (const juce::File& file);

private:
    struct UuidLess
    {
        bool operator() (const juce::Uuid& a, const juce::Uuid& b) const noexcept { return a < b; }
    };

    /** The patterns the test keeps, in library order. */
    template <typename Keep>
    std::vector<MidiPattern*> patternsWhere (Keep&& keep) const;

    std::vector<std::unique_ptr<MidiPattern>> patterns;
    std::map<juce::Uuid, PatternMetadata, UuidLess> metadata;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternLibrary)
};
} // namespace kavrodaw::model
