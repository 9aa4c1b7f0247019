#pragma once

#include "model/MidiClip.h"
#include "model/MidiNote.h"

#include <memory>
#include <vector>

namespace kavrodaw::model
{
/** A reusable, named and tagged run of notes and controller events, positioned from beat 0. */
class MidiPattern final
{
public:
    MidiPattern();
    explicit MidiPattern (const juce::String& name);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = n; }
    [[nodiscard]] double getLengthBeats() const noexcept { return lengthBeats; }
    void setLengthBeats (double l) noexcept { lengthBeats = l; }

    void addNote (const MidiNote& note);
    void removeNote (int index);
    [[nodiscard]] int getNoteCount() const noexcept { return (int) notes.size(); }
    [[nodiscard]] const MidiNote& getNote (int index) const { return notes[(size_t) index]; }
    [[nodiscard]] MidiNote& getNote (int index) { return notes[(size_t) index]; }
    [[nodiscard]] const std::vector<MidiNote>& getNotes() const noexcept { return notes; }

    void addCC (const MidiCC& cc);
    [[nodiscard]] const std::vector<MidiCC>& getControlChanges() const noexcept { return controlChanges; }

    [[nodiscard]] const std::vector<juce::String>& getTags() const noexcept { return tags; }
    void addTag (const juce::String& tag);
    [[nodiscard]] bool hasTag (const juce::String& tag) const;
    void removeTag (const juce::String& tag);

    [[nodiscard]] const juce::String& getGenre() const noexcept { return genre; }
    void setGenre (const juce::String& g) { genre = g; }
    [[nodiscard]] const juce::String& getGeneratedBy() const noexcept { return generatedBy; }
    void setGeneratedBy (const juce::String& g) { generatedBy = g; }

    /** A looping MIDI clip at the start beat, one pattern length long, with a null id. */
    [[nodiscard]] MidiClip toMidiClip (double startBeat) const;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static std::unique_ptr<MidiPattern> fromValueTree (const juce::ValueTree& tree);

    bool operator== (const MidiPattern&) const = default;

private:
    juce::Uuid id;
    juce::String name { "Untitled Pattern" };
    double lengthBeats = 4.0;
    std::vector<MidiNote> notes;
    std::vector<MidiCC> controlChanges;
    std::vector<juce::String> tags;
    juce::String genre;
    juce::String generatedBy { "user" };
};
} // namespace kavrodaw::model
