#include "engine/transport/BlockSpans.h"

#include <cmath>

namespace kavrodaw
{
BlockSpans BlockSpans::straight (double startBeat, double endBeat, int numSamples) noexcept
{
    BlockSpans spans;
    spans.startBeat = spans.firstBeat = startBeat;
    spans.endBeat = endBeat;
    spans.loopStart = spans.loopEnd = endBeat;
    spans.numSamples = juce::jmax (0, numSamples);
    spans.firstSamples = spans.numSamples;
    return spans;
}

BlockSpans BlockSpans::looped (const TimeMapping& mapping, double startBeat, int numSamples, double sampleRate,
                               double loopStart, double loopEnd) noexcept
{
    if (numSamples <= 0 || ! (sampleRate > 0.0) || ! (loopEnd > loopStart) || ! std::isfinite (startBeat))
        return straight (startBeat, mapping.advance (startBeat, juce::jmax (0, numSamples), sampleRate), numSamples);

    BlockSpans spans;
    spans.startBeat = startBeat;
    spans.loopStart = loopStart;
    spans.loopEnd = loopEnd;
    spans.numSamples = numSamples;

    // A playhead at or past the loop end (a locate, or play from there) enters the
    // loop at once, at the same place in it as before.
    spans.firstBeat = startBeat;
    if (startBeat >= loopEnd)
    {
        spans.firstBeat = loopStart + std::fmod (startBeat - loopStart, loopEnd - loopStart);
        spans.beginsWithWrap = true;
    }

    const double endSeconds = mapping.beatsToSeconds (loopEnd);
    const double toEnd = (endSeconds - mapping.beatsToSeconds (spans.firstBeat)) * sampleRate;

    // The loop end is reached where its time rounds to: a block that ends within half
    // a sample of it wraps at its end.
    if (! (toEnd < (double) numSamples + 0.5))
    {
        spans.firstSamples = numSamples;
        spans.endBeat = mapping.advance (spans.firstBeat, numSamples, sampleRate);
        return spans;
    }

    // Whatever lies before the loop end gets at least one sample.
    spans.firstSamples = juce::jlimit (1, numSamples, (int) std::round (toEnd));

    const double passLength = (endSeconds - mapping.beatsToSeconds (loopStart)) * sampleRate;
    spans.passSamples = passLength < (double) numSamples + 1.0 ? juce::jmax (1, (int) std::round (passLength)) : numSamples + 1;

    if (spans.firstSamples == numSamples)
    {
        spans.wrapsAtEnd = true;
        spans.endBeat = loopStart;
        return spans;
    }

    // The passes after the first wrap: whole ones, then the last, which may end on a wrap.
    const int rest = numSamples - spans.firstSamples;
    const int last = (rest - 1) % spans.passSamples + 1;
    if (last == spans.passSamples)
    {
        spans.wrapsAtEnd = true;
        spans.endBeat = loopStart;
    }
    else
    {
        spans.endBeat = mapping.advance (loopStart, last, sampleRate);
    }
    return spans;
}
} // namespace kavrodaw
