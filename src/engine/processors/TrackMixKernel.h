#pragma once

#include "engine/processors/MeterSet.h"

namespace kavrodaw::trackmix
{
/** dest[i] += (source[i] × clipGain) × outGain for n samples, rounded as separate passes
    round them (the clip's gain, then the fader and pan gain, then the add). With readings,
    also the peak and Σx² of the samples before outGain (into pre) and after it (into post:
    the peak times |outGain|, Σx² times outGain²), added to what the readings already hold.
    Real-time safe.
*/
void addCopy (const float* source, float clipGain, float outGain, float* dest, int n, MeterSet::Reading* pre,
              MeterSet::Reading* post) noexcept;
} // namespace kavrodaw::trackmix
