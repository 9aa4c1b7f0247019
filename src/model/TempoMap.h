#pragma once

#include "app/EpochReclaimer.h"
#include "model/TempoMapSnapshot.h"

#include <atomic>
#include <memory>

namespace kavrodaw::model
{
/** The project's tempo and time-signature events and the conversions between
    beats, seconds and samples.

    Edited and read on the message thread. Every edit publishes an immutable
    TempoMapSnapshot through currentSnapshotRaw, which the audio thread loads
    inside an EpochReclaimer read scope; a replaced snapshot is retired into the
    reclaimer and freed only once no reader can still hold it.

    Tempo is constant within each event's segment. A new map holds one event
    (beat 0, 120 BPM, 4/4); only a file with an empty "TempoEvents" element
    gives an empty map, which answers 120 BPM and 4/4 everywhere. Every value
    set or read is kept in range: bpm 1 to 999, numerator 1 to 64, denominator
    a power of two from 1 to 64.
*/
class TempoMap final
{
public:
    explicit TempoMap (EpochReclaimer& reclaimer = EpochReclaimer::getShared());
    ~TempoMap();

    /** Takes the other map's events; the other keeps one default event. Both republish. */
    TempoMap (TempoMap&& other);
    TempoMap& operator= (TempoMap&& other);

    //==============================================================================
    void setTempo (double bpm);
    void setTimeSignature (int numerator, int denominator);

    /** Sets the meter in force at a beat: every event of its run (getMeterRunAtBeat)
        takes the new meter, so the meter change in force there (the first meter when
        none comes before it) changes, up to the next change of meter, and tempo changes
        inside that run keep their tempo. */
    void setTimeSignatureAtBeat (double beat, int numerator, int denominator);

    /** Sets one event's meter, brought into range; false for an index past the end. */
    bool setEventTimeSignature (size_t index, int numerator, int denominator);

    /** Inserts in position order, or overwrites the event found at the same position (within 1e-9 beats). */
    void addTempoChange (const TempoEvent& event);

    /** Removes an event; refuses index 0 and indexes past the end. */
    bool removeTempoChange (size_t index);

    /** Keeps only the first event. */
    void clearTempoEvents();

    /** Publishes a snapshot of the current events; every edit ends with it. */
    void republishSnapshot();

    //==============================================================================
    [[nodiscard]] double getTempo() const;
    [[nodiscard]] std::pair<int, int> getTimeSignature() const;
    [[nodiscard]] int getNumerator() const;
    [[nodiscard]] int getDenominator() const;
    [[nodiscard]] const std::vector<TempoEvent>& getTempoEvents() const noexcept { return events; }
    [[nodiscard]] const TempoEvent* getEventAtBeat (double beat) const;
    [[nodiscard]] size_t findEventIndexForBeat (double beat) const;

    /** The events that share the meter in force at a beat, as first and last index: from
        the last event at or before the beat whose meter differs from the one before it
        (else the first event) to the last event before the next change of meter. An
        empty map gives { 0, 0 }. */
    [[nodiscard]] std::pair<size_t, size_t> getMeterRunAtBeat (double beat) const;

    //==============================================================================
    [[nodiscard]] double getTempoAtBeat (double beat) const;
    [[nodiscard]] std::pair<int, int> getTimeSignatureAtBeat (double beat) const;
    [[nodiscard]] double beatsToSeconds (double beats) const;
    [[nodiscard]] double secondsToBeats (double seconds) const;
    [[nodiscard]] juce::int64 beatsToSamples (double beats, double sampleRate) const;
    [[nodiscard]] double samplesToBeats (juce::int64 samples, double sampleRate) const;

    /** The bar a beat is in, through the meter and its changes (TempoMapSnapshot::barAt). */
    [[nodiscard]] TempoMapSnapshot::BarPosition barAt (double beat) const;

    /** The beat where a bar starts (TempoMapSnapshot::barStartBeat). */
    [[nodiscard]] double barStartBeat (juce::int64 bar) const;

    /** The first line of the beat grid at or after a beat (TempoMapSnapshot::beatLineAtOrAfter). */
    [[nodiscard]] TempoMapSnapshot::BeatLine beatLineAtOrAfter (double beat) const;

    /** Bar and beat text: "bar:beat:thousandths" (e.g. beat 0 in 4/4 is "1:1:000"). */
    [[nodiscard]] juce::String formatPosition (double beat) const;

    /** With ticks: "bar:beat:ticks.hundredths" at 960 ticks per beat. */
    [[nodiscard]] juce::String formatPosition (double beat, bool withTicks) const;

    //==============================================================================
    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "TempoMap" element: numbers are brought into range, events sorted by
        position, events at the same position merged (the later wins) and the
        first event placed at beat 0. */
    [[nodiscard]] static TempoMap fromValueTree (const juce::ValueTree& tree,
                                                 EpochReclaimer& reclaimer = EpochReclaimer::getShared());

    /** The latest published snapshot (message thread). */
    [[nodiscard]] const std::shared_ptr<const TempoMapSnapshot>& getCurrentSnapshot() const noexcept { return currentSnapshot; }

    /** The snapshot for real-time readers. Load it (sequentially consistent, as
        getSnapshotRealtime does) only between beginRead and endRead of a reader of
        the map's reclaimer, and use it no longer than that. Null only once the
        map's destruction has begun. */
    std::atomic<const TempoMapSnapshot*> currentSnapshotRaw { nullptr };

    /** Loads currentSnapshotRaw; real-time safe. */
    [[nodiscard]] const TempoMapSnapshot* getSnapshotRealtime() const noexcept
    {
        return currentSnapshotRaw.load();
    }

    [[nodiscard]] EpochReclaimer& getReclaimer() const noexcept { return *reclaimer; }

private:
    [[nodiscard]] const TempoMapSnapshot* snapshotForReading() const noexcept { return currentSnapshot.get(); }
    static void repairEvents (std::vector<TempoEvent>& events);

    std::vector<TempoEvent> events;
    std::shared_ptr<const TempoMapSnapshot> currentSnapshot;
    EpochReclaimer* reclaimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoMap)
};
} // namespace kavrodaw::model
