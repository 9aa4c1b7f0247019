#pragma once

#include "app/InstanceSerial.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

namespace kavrodaw::model
{
/** Two tempo positions closer than this (in beats) count as the same position. */
inline constexpr double tempoEpsilonBeats = 1.0e-9;

/** One tempo and time-signature event; the tempo holds from its position up to the next event's. */
struct TempoEvent
{
    double positionInBeats = 0.0;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;

    bool operator== (const TempoEvent&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "TempoEvent" element; missing properties take the defaults above and
        every number is brought into the tempo map's ranges. */
    [[nodiscard]] static TempoEvent fromValueTree (const juce::ValueTree& tree);
};

/** An immutable copy of a tempo map's events with the beat, second and sample conversions.

    Any thread may call its const functions; they allocate nothing and take no
    lock. An empty snapshot answers 120 BPM and 4/4 everywhere.
*/
class TempoMapSnapshot final
{
public:
    TempoMapSnapshot() = default;
    explicit TempoMapSnapshot (std::vector<TempoEvent> eventsToCopy) : events (std::move (eventsToCopy)) {}

    [[nodiscard]] double getTempo() const noexcept;
    [[nodiscard]] int getNumerator() const noexcept;
    [[nodiscard]] int getDenominator() const noexcept;
    [[nodiscard]] std::pair<int, int> getTimeSignature() const noexcept;

    [[nodiscard]] double getTempoAtBeat (double beat) const noexcept;
    [[nodiscard]] std::pair<int, int> getTimeSignatureAtBeat (double beat) const noexcept;
    [[nodiscard]] size_t findEventIndexForBeat (double beat) const noexcept;

    [[nodiscard]] double beatsToSeconds (double beats) const noexcept;
    [[nodiscard]] double secondsToBeats (double seconds) const noexcept;

    /** Where a beat falls among the bars. */
    struct BarPosition
    {
        juce::int64 bar = 1;      // 1 for the bar at beat 0; 0 and less before it
        double startBeat = 0.0;   // where the bar starts
        int beatsPerBar = 4;      // its meter's numerator
        double beatInBar = 0.0;   // beats since its start, 0 ≤ beatInBar < beatsPerBar
    };

    /** The bar a beat is in. Bars of a meter's numerator in beats (the denominator plays
        no part: a beat is always one timeline beat) run from beat 0; a change of
        numerator starts a new bar where it stands, and a bar it cuts short still counts
        as a bar. Beats before 0 count back in the first meter.
    */
    [[nodiscard]] BarPosition barAt (double beat) const noexcept;

    /** The beat where a bar (numbered as barAt numbers them) starts. */
    [[nodiscard]] double barStartBeat (juce::int64 bar) const noexcept;

    /** A line of the beat grid: a beat counted from the start of its bar. */
    struct BeatLine
    {
        double beat = 0.0;      // where it stands on the timeline
        juce::int64 bar = 1;    // the bar it belongs to, numbered as barAt numbers them
        int beatInBar = 0;      // 0 for the bar's own line, then 1, 2, ...

        [[nodiscard]] bool startsBar() const noexcept { return beatInBar == 0; }
    };

    /** The first line of the beat grid at or after a beat (one within 1e-9 before it counts
        as at it). Every road that draws, clicks or counts bars and beats walks the grid with
        this: beats are counted from each bar's start, a meter change starts a new bar where
        it stands, on a whole beat or not, and a bar it cuts short ends there. The next line
        is the first at or after this one's beat plus a little. Real-time safe.
    */
    [[nodiscard]] BeatLine beatLineAtOrAfter (double beat) const noexcept;

    /** beatsToSeconds × sampleRate, rounded half away from zero. */
    [[nodiscard]] juce::int64 beatsToSamples (double beats, double sampleRate) const noexcept;
    [[nodiscard]] double samplesToBeats (juce::int64 samples, double sampleRate) const noexcept;

    [[nodiscard]] const std::vector<TempoEvent>& getEvents() const noexcept { return events; }

    /** Tells this snapshot from every other, for caches of conversions made through it. */
    [[nodiscard]] std::uint64_t getSerial() const noexcept { return serial.get(); }

    /** Rounds half away from zero to an integer sample position. */
    [[nodiscard]] static juce::int64 roundToSamples (double x) noexcept;

    /** Converts with a constant 120 BPM, for callers that have no snapshot. */
    [[nodiscard]] static double defaultBeatsToSeconds (double beats) noexcept { return beats / 120.0 * 60.0; }
    [[nodiscard]] static double defaultSecondsToBeats (double seconds) noexcept { return seconds / 60.0 * 120.0; }

private:
    std::vector<TempoEvent> events;
    InstanceSerial serial;

    JUCE_LEAK_DETECTOR (TempoMapSnapshot)
};
} // namespace kavrodaw::model
