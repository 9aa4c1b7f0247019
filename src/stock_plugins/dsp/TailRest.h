#pragma once

#include <algorithm>
#include <atomic>

namespace kavrodaw::stock::dsp
{
/** Decides when an effect with a memory (a reverb, a delay) may stop working: once its input has been
    exactly silent, and its output below an inaudible floor, for long enough that nothing it still
    holds can come back above the floor. The effect then clears its memory and skips its blocks until
    sound comes in again, when it starts from the cleared state as a freshly prepared one would.
    Used on the audio thread; whether it rests may be read from any thread. */
class TailRest
{
public:
    /** -120 dBFS. */
    static constexpr float floor = 1.0e-6f;

    /** quietSamples: how long input and output must stay quiet before the effect rests, at least
        the longest way a sample can take through the effect's memory.

        residueCeiling, residueWindow: for an effect whose tail does not die away but ends in a
        residue that holds its level for ever (juce::Reverb's denormal guard rounds its lines to
        steps of 2^-27, and a few steps go round its combs unchanged, about -106 dBFS at the
        output). With silent input, once the output's peak over a window is below the ceiling
        and has fallen less than 4 dB since the window before, what sounds is that residue, not a
        tail (a tail of the longest room falls more than 8 dB a second): the effect rests. Zero:
        only the floor counts. */
    void prepare (int quietSamples, float residueCeiling = 0.0f, int residueWindow = 0) noexcept
    {
        needed = std::max (1, quietSamples);
        ceiling = residueCeiling;
        window = std::max (1, residueWindow);
        quiet = 0;
        windowFill = 0;
        windowPeak = 0.0f;
        lastWindowPeak = -1.0f;
        resting.store (false, std::memory_order_relaxed);
    }

    bool isResting() const noexcept { return resting.load (std::memory_order_relaxed); }

    /** True when the effect, resting, may skip a block whose input is silent. */
    bool maySkip (bool inputSilent) const noexcept { return inputSilent && isResting(); }

    /** Called before a block the effect runs: it is awake from here on. */
    void wake() noexcept
    {
        if (isResting())
        {
            resting.store (false, std::memory_order_relaxed);
            quiet = 0;
            windowFill = 0;
            windowPeak = 0.0f;
            lastWindowPeak = -1.0f;
        }
    }

    /** Called after a block the effect ran, with the peak of what came out. True when the effect
        goes to rest now and must clear its memory. */
    bool settle (bool inputSilent, float outputPeak, int numSamples) noexcept
    {
        if (! inputSilent || ! (outputPeak < 1.0f))
        {
            quiet = 0;
            windowFill = 0;
            windowPeak = 0.0f;
            lastWindowPeak = -1.0f;
            return false;
        }

        quiet = outputPeak < floor ? quiet + numSamples : 0;
        bool rest = quiet >= needed;

        if (ceiling > 0.0f)
        {
            windowPeak = std::max (windowPeak, outputPeak);
            windowFill += numSamples;

            if (windowFill >= window)
            {
                rest = rest || (lastWindowPeak >= 0.0f && windowPeak < ceiling && windowPeak >= 0.63f * lastWindowPeak);
                lastWindowPeak = windowPeak;
                windowPeak = 0.0f;
                windowFill = 0;
            }
        }

        if (rest)
            resting.store (true, std::memory_order_relaxed);

        return rest;
    }

private:
    int needed = 1, window = 1;
    float ceiling = 0.0f;
    long long quiet = 0, windowFill = 0;
    float windowPeak = 0.0f, lastWindowPeak = -1.0f;
    std::atomic<bool> resting { false };
};

/** True when every sample is exactly zero. */
inline bool isSilent (const float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (x[i] != 0.0f)
            return false;

    return true;
}

/** Sets the count entries of a ring buffer that come before position end (wrapping) to zero. */
inline void clearRingBehind (float* ring, int ringSize, int end, int count) noexcept
{
    count = std::clamp (count, 0, ringSize);
    const auto first = end - count;

    if (first >= 0)
    {
        std::fill (ring + first, ring + end, 0.0f);
    }
    else
    {
        std::fill (ring, ring + end, 0.0f);
        std::fill (ring + ringSize + first, ring + ringSize, 0.0f);
    }
}

/** Clears a resting effect's ring buffer a chunk at a time, so that no one block pays for all of it:
    clears [from, from + count) within the ring and returns where the next chunk starts. */
inline int clearRingAhead (float* ring, int ringSize, int from, int count) noexcept
{
    const auto to = std::clamp (from + std::max (0, count), 0, ringSize);

    if (from < to)
        std::fill (ring + from, ring + to, 0.0f);

    return std::max (from, to);
}
} // namespace kavrodaw::stock::dsp
