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

/** Balance: both gains 1 at the centre; towards one side the other side's gain falls
    linearly to 0 at the end (values outside -1..1 are clamped). Real-time safe.
*/
inline void balanceGains (float pan, float& left, float& right) noexcept
{
    const float p = juce::jlimit (-1.0f, 1.0f, std::isfinite (pan) ? pan : 0.0f);
    left = p > 0.0f ? 1.0f - p : 1.0f;
    right = p < 0.0f ? 1.0f + p : 1.0f;
}
} // namespace kavrodaw
