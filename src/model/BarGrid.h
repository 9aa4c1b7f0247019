#pragma once

#include "model/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
/** The bar line nearest a beat, as the meter in force and its changes place the bars
    (a bar cut short by a change ends where the change stands); halfway goes to the later. */
[[nodiscard]] inline double nearestBarLine (const TempoMap& tempoMap, double beat)
{
    const auto position = tempoMap.barAt (beat);
    const double next = tempoMap.barStartBeat (position.bar + 1);
    return beat - position.startBeat < next - beat ? position.startBeat : next;
}

/** The grid step nearest a beat, the steps of stepBeats counted from the start of each bar
    (so that they meet the beat lines the bars' meters place, also after a meter change off a
    whole beat); a bar cut short by a change ends where the next one starts, which is a step
    too. Halfway goes to the later step, or with laterOnTies false to the earlier. A step of 0
    or less is no grid: the beat itself. */
[[nodiscard]] inline double nearestGridStep (const TempoMap& tempoMap, double beat, double stepBeats, bool laterOnTies = true)
{
    if (! (stepBeats > 0.0))
        return beat;
    constexpr double tie = 1.0e-12;
    const auto position = tempoMap.barAt (beat);
    const double next = tempoMap.barStartBeat (position.bar + 1);
    const double steps = position.beatInBar / stepBeats;
    double k = std::floor (steps);
    if (steps - k > 0.5 + tie || (std::abs (steps - k - 0.5) <= tie && laterOnTies))
        k += 1.0;
    const double step = position.startBeat + k * stepBeats;
    if (step >= next)
        return next;
    const double toNext = next - beat, toStep = std::abs (beat - step);
    return toNext < toStep - tie || (std::abs (toNext - toStep) <= tie && laterOnTies) ? next : step;
}

/** The beat a number of bars after (or, below 0, before) another, counted through the
    meter map: the same place in the bar that many bars away, each bar as long as its own
    meter makes it. A place beyond the end of a shorter bar is that bar's end. */
[[nodiscard]] inline double beatBarsLater (const TempoMap& tempoMap, double beat, juce::int64 bars)
{
    const auto position = tempoMap.barAt (beat);
    const double start = tempoMap.barStartBeat (position.bar + bars);
    const double end = tempoMap.barStartBeat (position.bar + bars + 1);
    return start + std::min (position.beatInBar, end - start);
}

/** The length of the fewest whole bars from start (at least one), counted through the
    meter map, that reach at least the given length. */
[[nodiscard]] inline double wholeBarsToHold (const TempoMap& tempoMap, double start, double length)
{
    const double target = start + length - 1.0e-9;
    const auto first = tempoMap.barAt (start).bar;
    auto bars = std::max<juce::int64> (1, tempoMap.barAt (target).bar - first);
    while (bars > 1 && beatBarsLater (tempoMap, start, bars - 1) >= target)
        --bars;
    // The map holds bar starts to the timeline's end: past it they stop growing.
    for (double end = beatBarsLater (tempoMap, start, bars); end < target; ++bars)
    {
        const double next = beatBarsLater (tempoMap, start, bars + 1);
        if (! (next > end))
            break;
        end = next;
    }
    return beatBarsLater (tempoMap, start, bars) - start;
}
} // namespace kavrodaw::model
