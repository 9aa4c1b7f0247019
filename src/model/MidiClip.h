#pragma once

#include "app/NameText.h"

#include "model/MidiNote.h"
#include "model/TimeRange.h"

#include <vector>

namespace kavrodaw::model
{
/** A self-contained MIDI clip value with sorted note, controller and pitch-bend lists.

    The insertion operations keep each list in ascending position; a record
    lands before every record already at its position. Reading an element sorts
    the lists too (stable), since the range query relies on the order.
*/
class MidiClip final
{
public:
    MidiClip() = default;
    explicit MidiClip (const juce::String& clipName) : name (NameText::clean (clipName)) {}

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] const TimeRange& getRange() const noexcept { return range; }
    void setRange (const TimeRange& r) noexcept { range = r; }
    [[nodiscard]] bool isLoopEnabled() const noexcept { return loopEnabled; }
    void setLoopEnabled (bool e) noexcept { loopEnabled = e; }
    [[nodiscard]] double getLoopLength() const noexcept { return loopLength; }
    void setLoopLength (double l) noexcept { loopLength = l; }
    [[nodiscard]] bool isMuted() const noexcept { return muted; }
    void setMuted (bool m) noexcept { muted = m; }

    void addNote (const MidiNote& note);
    void removeNote (int index);
    [[nodiscard]] int getNoteCount() const noexcept { return (int) notes.size(); }
    [[nodiscard]] const MidiNote& getNote (int index) const { return notes[(size_t) index]; }
    [[nodiscard]] MidiNote& getNote (int index) { return notes[(size_t) index]; }
    [[nodiscard]] const std::vector<MidiNote>& getNotes() const noexcept { return notes; }

    /** Notes overlapping the half-open span [start, end), in list order. */
    [[nodiscard]] std::vector<const MidiNote*> getNotesInRange (double start, double end) const;
    [[nodiscard]] int getLowestNote() const noexcept;
    [[nodiscard]] int getHighestNote() const noexcept;

    void quantizeNotes (double grid, double strength, double swing);
    void transposeNotes (int semitones);
    void setVelocityAll (float velocity);
    void scaleVelocities (float factor);

    void addCC (const MidiCC& cc);
    [[nodiscard]] const std::vector<MidiCC>& getControlChanges() const noexcept { return controlChanges; }
    void addPitchBend (const MidiPitchBend& bend);
    [[nodiscard]] const std::vector<MidiPitchBend>& getPitchBends() const noexcept { return pitchBends; }

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static MidiClip fromValueTree (const juce::ValueTree& tree);

    bool operator== (const MidiClip&) const = default;

private:
    juce::Uuid id = juce::Uuid::null();
    juce::String name { "Untitled Clip" };
    TimeRange range;
    std::vector<MidiNote> notes;
    std::vector<MidiCC> controlChanges;
    std::vector<MidiPitchBend> pitchBends;
    bool loopEnabled = false;
    double loopLength = 4.0;
    bool muted = false;
};
} // namespace kavrodaw::model
