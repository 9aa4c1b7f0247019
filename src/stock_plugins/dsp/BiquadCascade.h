#pragma once

#include "stock_plugins/StockDsp.h"

namespace kavrodaw::stock::dsp
{
/** The most stages runBiquadCascade takes. */
inline constexpr int maxCascadeStages = 9;

/** Runs count biquads (1 to maxCascadeStages) in series over n samples of a stereo pair,
    in place: the first stage takes left[i] and right[i], the last one's output goes back
    to left (and to right when writeRight). Each stage keeps its own coefficients and its
    state per channel (index 0 left, 1 right). Every stage does the same operations in the
    same order as Biquad::process, so the result is the same bit for bit as running the
    stages one after another; right may be the same array as left. Each output is multiplied
    by outputGain as it is written (the same product as multiplying the output afterwards).
*/
void runBiquadCascade (Biquad* const* stages, int count, float* left, float* right, bool writeRight, int n,
                       float outputGain = 1.0f) noexcept;
} // namespace kavrodaw::stock::dsp
