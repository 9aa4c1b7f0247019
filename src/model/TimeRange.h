#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::model
{
/** A clip's placement: start and end in beats, with two sample positions stored
    beside them. The sample fields are never derived from the beats; edits that
    give a clip a new range store 0 in them. */
struct TimeRange
{
    double startBeat = 0.0;
    juce::int64 startSample = 0;
    double endBeat = 0.0;
    juce::int64 endSample = 0;

    [[nodiscard]] double getLengthBeats() const noexcept { return endBeat - startBeat; }

    bool operator== (const TimeRange&) const = default;
};
} // namespace kavrodaw::model
