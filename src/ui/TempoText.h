#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kavrodaw::ui
{
/** A tempo's number as every badge, menu and panel shows it: the nearest whole BPM
    ("120" for 119.8), so that one clip reads the same everywhere. */
inline juce::String wholeBpm (double bpm)
{
    return juce::String ((juce::int64) std::llround (std::isfinite (bpm) ? bpm : 0.0));
}

/** wholeBpm with its unit: "120 BPM". */
inline juce::String tempoText (double bpm)
{
    return wholeBpm (bpm) + " BPM";
}
} // namespace kavrodaw::ui
