#include "model/TempoMapSnapshot.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <cmath>
#include <limits>

namespace kavrodaw::model
{
namespace
{
}

juce::ValueTree TempoEvent::toValueTree() const
{
    juce::ValueTree tree (ids::TempoEvent);
    tree.setProperty (ids::positionInBeats, positionInBeats, nullptr);
    tree.setProperty (ids::bpm, bpm, nullptr);
    tree.setProperty (ids::numerator, numerator, nullptr);
    tree.setProperty (ids::denominator, denominator, nullptr);
    return tree;
}

TempoEvent TempoEvent::fromValueTree (const juce::ValueTree& tree)
{
    TempoEvent e;
    e.positionInBeats = ranges::timelineBeat (values::readDouble (tree, ids::positionInBeats, 0.0));
    e.bpm = ranges::bpm (values::readDouble (tree, ids::bpm, 120.0));
    e.numerator = ranges::numerator (values::readInt (tree, ids::numerator, 4));
    e.denominator = ranges::denominator (values::readInt (tree, ids::denominator, 4));
    return e;
}

//==============================================================================
double TempoMapSnapshot::getTempo() const noexcept
{
    return events.empty() ? 120.0 : events.front().bpm;
}

int TempoMapSnapshot::getNumerator() const noexcept
{
    return events.empty() ? 4 : events.front().numerator;
}

int TempoMapSnapshot::getDenominator() const noexcept
{
    return events.empty() ? 4 : events.front().denominator;
}

std::pair<int, int> TempoMapSnapshot::getTimeSignature() const noexcept
{
    return { getNumerator(), getDenominator() };
}

size_t TempoMapSnapshot::findEventIndexForBeat (double beat) const noexcept
{
    // An event applies from epsilon before its position; beats before the first
    // event belong to the first.
    for (size_t k = events.size(); k-- > 1;)
        if (beat >= events[k].positionInBeats - tempoEpsilonBeats)
            return k;
    return 0;
}

namespace
{
    /** A stretch of one meter: from startBeat, bars of beatsPerBar beats, the first numbered firstBar. */
    struct MeterRun
    {
        double startBeat = 0.0;
        int beatsPerBar = 4;
        juce::int64 firstBar = 1;
    };

    /** Calls visit with each run in order until it returns false. */
    template <typename Visit>
    void forEachMeterRun (const std::vector<TempoEvent>& events, Visit&& visit) noexcept
    {
        MeterRun run { 0.0, events.empty() ? 4 : juce::jmax (1, events.front().numerator), 1 };
        for (size_t k = 1; k < events.size(); ++k)
        {
            const auto& e = events[k];
            const int numerator = juce::jmax (1, e.numerator);
            if (numerator == run.beatsPerBar || e.positionInBeats <= run.startBeat + tempoEpsilonBeats)
            {
                if (e.positionInBeats <= run.startBeat + tempoEpsilonBeats)
                    run.beatsPerBar = numerator; // a change at the run's own start sets its meter
                continue;
            }

            if (! visit (run, e.positionInBeats))
                return;

            const double bars = std::ceil ((e.positionInBeats - run.startBeat) / run.beatsPerBar - 1.0e-9);
            run = { e.positionInBeats, numerator, run.firstBar + (juce::int64) bars };
        }
        visit (run, std::numeric_limits<double>::infinity());
    }
} // namespace

TempoMapSnapshot::BarPosition TempoMapSnapshot::barAt (double beat) const noexcept
{
    // A beat no timeline holds (not finite, or beyond its bounds) is read at the nearest it holds.
    beat = ranges::beats (beat);
    BarPosition position;
    forEachMeterRun (events, [&] (const MeterRun& run, double runEnd)
    {
        if (beat >= runEnd - tempoEpsilonBeats)
            return true;

        // Beats within epsilon before a change already belong to it.
        const double index = run.startBeat > 0.0 ? juce::jmax (0.0, std::floor ((beat - run.startBeat) / run.beatsPerBar))
                                                 : std::floor ((beat - run.startBeat) / run.beatsPerBar);
        position.bar = run.firstBar + (juce::int64) index;
        position.startBeat = run.startBeat + index * run.beatsPerBar;
        position.beatsPerBar = run.beatsPerBar;
        position.beatInBar = juce::jlimit (0.0, (double) run.beatsPerBar, beat - position.startBeat);
        // A beat a hair before a bar line (rounding) is that bar's start, never beat N + 1 of the last.
        if (position.beatInBar >= (double) run.beatsPerBar - 1.0e-9)
        {
            ++position.bar;
            position.startBeat += run.beatsPerBar;
            position.beatInBar = 0.0;
        }
        return false;
    });
    return position;
}

double TempoMapSnapshot::barStartBeat (juce::int64 bar) const noexcept
{
    MeterRun previous;
    bool found = false;
    forEachMeterRun (events, [&] (const MeterRun& run, double)
    {
        if (run.firstBar > bar && found)
            return false;
        previous = run;
        found = true;
        return true;
    });
    // Worked in double, and held to the timeline's bounds, for any bar number typed.
    return ranges::beats (previous.startBeat + ((double) bar - (double) previous.firstBar) * previous.beatsPerBar);
}

TempoMapSnapshot::BeatLine TempoMapSnapshot::beatLineAtOrAfter (double beat) const noexcept
{
    const auto position = barAt (beat);
    const double nextBar = barStartBeat (position.bar + 1);
    const double k = std::ceil (position.beatInBar - tempoEpsilonBeats);
    const double line = position.startBeat + k;
    if (k < (double) position.beatsPerBar && line < nextBar - tempoEpsilonBeats)
        return { line, position.bar, (int) k };
    return { nextBar, position.bar + 1, 0 };
}

double TempoMapSnapshot::getTempoAtBeat (double beat) const noexcept
{
    return events.empty() ? 120.0 : events[findEventIndexForBeat (beat)].bpm;
}

std::pair<int, int> TempoMapSnapshot::getTimeSignatureAtBeat (double beat) const noexcept
{
    if (events.empty())
        return { 4, 4 };
    const auto& e = events[findEventIndexForBeat (beat)];
    return { e.numerator, e.denominator };
}

double TempoMapSnapshot::beatsToSeconds (double beat) const noexcept
{
    if (events.empty())
        return defaultBeatsToSeconds (beat);

    double seconds = 0.0;
    const auto n = events.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto start = events[i].positionInBeats;
        const auto end = i + 1 < n ? events[i + 1].positionInBeats : beat;
        if (start >= beat)
            break;
        const auto length = std::min (end - start, beat - start);
        if (length > 0.0)
            seconds += length / events[i].bpm * 60.0;
        if (end >= beat)
            break;
    }
    return seconds;
}

double TempoMapSnapshot::secondsToBeats (double seconds) const noexcept
{
    if (events.empty())
        return defaultSecondsToBeats (seconds);

    double beatsDone = 0.0;
    double secondsDone = 0.0;
    const auto n = events.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto next = i + 1 < n ? events[i + 1].positionInBeats : std::numeric_limits<double>::max();
        const auto segment = next - events[i].positionInBeats;
        const auto segmentEnd = segment / events[i].bpm * 60.0 + secondsDone;
        if (segmentEnd >= seconds)
            return (seconds - secondsDone) / 60.0 * events[i].bpm + beatsDone;
        beatsDone += segment;
        secondsDone = segmentEnd;
    }
    return beatsDone;
}

juce::int64 TempoMapSnapshot::roundToSamples (double x) noexcept
{
    constexpr double justBelowHalf = 0.49999999999999994;
    return x >= 0.0 ? (juce::int64) (x + justBelowHalf) : (juce::int64) (x - justBelowHalf);
}

juce::int64 TempoMapSnapshot::beatsToSamples (double beats, double sampleRate) const noexcept
{
    return roundToSamples (beatsToSeconds (beats) * sampleRate);
}

double TempoMapSnapshot::samplesToBeats (juce::int64 samples, double sampleRate) const noexcept
{
    return secondsToBeats ((double) samples / sampleRate);
}
} // namespace kavrodaw::model
