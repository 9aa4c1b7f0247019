#pragma once

#include "engine/support/EngineFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::test
{
/** The largest absolute sample in [from, to). */
inline float peakOf (const std::vector<float>& s, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to && i < s.size(); ++i)
        p = std::max (p, std::abs (s[i]));
    return p;
}

/** Starts the transport at a beat. */
inline void play (EngineFixture& f, double fromBeat = 0.0)
{
    f.engine.getTransportController()->setPosition (fromBeat);
    f.engine.getTransportController()->play();
}
} // namespace kavrodaw::test
