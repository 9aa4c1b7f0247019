#pragma once

#include "model/MidiNote.h"

#include <optional>
#include <vector>

namespace kavrodaw::model
{
/** The MIDI content of an arrangement clip: timed event lists in beats from the clip start.

    Lists keep the order in which events were added or read; only quantizeNotes
    sorts (the notes). changeCounter lets playback notice in-place edits: every
    note operation bumps it; it is not saved and not compared.
*/
class MidiClipData final
{
public:
    struct ProgramChangeEvent
    {
        double beat = 0.0;
        int channel = 1;
        int program = 0;
        bool operator== (const ProgramChangeEvent&) const = default;
    };

    struct ChannelPressureEvent
    {
        double beat = 0.0;
        int channel = 1;
        int pressure = 0;
        bool operator== (const ChannelPressureEvent&) const = default;
    };

    struct PolyPressureEvent
    {
        double beat = 0.0;
        int channel = 1;
        int note = 60;
        int pressure = 0;
        bool operator== (const PolyPressureEvent&) const = default;
    };

    struct SysExEvent
    {
        double beat = 0.0;
        std::vector<juce::uint8> data;
        bool operator== (const SysExEvent&) const = default;
    };

    struct ImportSourceMetadata
    {
        juce::String originalFilename;
        double originalBpm = 120.0;
        int originalPpq = 480;
        juce::String importTimestampIso8601;
        juce::String fileSha256;
        bool operator== (const ImportSourceMetadata&) const = default;
    };

    MidiClipData() = default;

    /** Appends a note, bumps the change counter and returns the new index. */
    int addNote (const MidiNote& note);

    /** Moves every note start toward the grid, sorts the notes by start and bumps
        the change counter; grid or strength of 0 or below changes nothing. */
    void quantizeNotes (double grid, double strength, double swing);

    /** The quantised beat: n = beat / grid rounded half away from zero; target n × grid,
        plus swing × 0.5 × grid for odd n; result beat + (target − beat) × strength. */
    [[nodiscard]] static double snapBeatToQuantizeGrid (double beat, double grid, double strength, double swing) noexcept;

    /** Equal lists, import source, loop settings and source pattern; the change counter is ignored. */
    bool operator== (const MidiClipData& other) const;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static MidiClipData fromValueTree (const juce::ValueTree& tree);

    /** Total number of events other than notes (used by playback caches). */
    [[nodiscard]] size_t getNumNonNoteEvents() const noexcept;

    void bumpChangeCounter() noexcept { ++changeCounter; }

    std::vector<MidiNote> notes;
    std::vector<MidiCC> controlChanges;
    std::vector<MidiPitchBend> pitchBends;
    std::vector<ProgramChangeEvent> programChanges;
    std::vector<ChannelPressureEvent> channelPressure;
    std::vector<PolyPressureEvent> polyPressure;
    std::vector<SysExEvent> sysExEvents;
    ImportSourceMetadata importSource;
    bool loopEnabled = false;
    double loopLength = 4.0;
    std::optional<juce::Uuid> sourcePatternId;
    int changeCounter = 0;
};
} // namespace kavrodaw::model
