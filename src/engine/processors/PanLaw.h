#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kavrodaw
{
/** Constant-power pan: the left and right gains for a pan position in -1..1
    (values outside are clamped). Real-time safe.
*/
inline void panGains (float pan, float& left, float& right) noexcept
{
    const float theta = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
    left = std::cos (theta);
    right = std::sin (theta);
}
} // namespace kavrodaw
