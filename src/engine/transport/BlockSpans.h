#pragma once

#include "engine/transport/TimeMapping.h"

namespace kavrodaw
{
/** One stretch of a block that plays without a jump: the beats from startBeat up
    to (not including) endBeat, at the block's samples offset .. offset + numSamples.
*/
struct BlockSpan
{
    double startBeat = 0.0, endBeat = 0.0;
    int offset = 0, numSamples = 0;
    bool afterWrap = false;  // the playhead jumped to startBeat at this span's first sample
    bool beforeWrap = false; // the playhead jumps away after this span's last sample (endBeat is the loop end)
};

/** Where one block of playback goes. Without a loop it is one span. With the loop
    on, the block plays up to the loop end, then on from the loop start, as many
    times as the loop fits in it: every pass starts exactly at the loop start, on a
    whole sample, and lasts at least one sample, so what lies at the loop start is
    heard on every pass, whatever the loop's length, the block size or where the
    wrap falls. A block whose samples reach the loop end exactly wraps at its end:
    its one span ends at the loop end and the next block begins at the loop start.

    A small value, worked out once per block; forEach() hands out the spans in
    order without storing them. Real-time safe.
*/
class BlockSpans final
{
public:
    BlockSpans() = default;

    /** A block that runs from startBeat to endBeat without a jump. */
    static BlockSpans straight (double startBeat, double endBeat, int numSamples) noexcept;

    /** A block from startBeat under the loop [loopStart, loopEnd). A start at or past
        the loop end wraps into the loop at the first sample. A loop that is empty
        (end not after start) plays the block straight.
    */
    static BlockSpans looped (const TimeMapping& mapping, double startBeat, int numSamples, double sampleRate,
                              double loopStart, double loopEnd) noexcept;

    /** Calls visit (const BlockSpan&) for each span, in order. */
    template <typename Visit>
    void forEach (Visit&& visit) const
    {
        if (numSamples <= 0)
            return;

        if (firstSamples >= numSamples && ! wrapsAtEnd)
        {
            visit (BlockSpan { firstBeat, endBeat, 0, numSamples, beginsWithWrap, false });
            return;
        }

        visit (BlockSpan { firstBeat, loopEnd, 0, firstSamples, beginsWithWrap, true });
        for (int at = firstSamples; at < numSamples;)
        {
            const int length = juce::jmin (passSamples, numSamples - at);
            const bool whole = length == passSamples;
            visit (BlockSpan { loopStart, whole ? loopEnd : endBeat, at, length, true, whole });
            at += length;
        }
    }

    /** The playhead where the block begins (before any wrap at its first sample). */
    double getStartBeat() const noexcept { return startBeat; }
    /** The playhead after the block: the loop start when the block ends on a wrap. */
    double getEndBeat() const noexcept { return endBeat; }
    /** The beat the first span starts from. */
    double getFirstBeat() const noexcept { return firstBeat; }
    /** Where the first span ends: the loop end when the block wraps. */
    double getFirstSpanEndBeat() const noexcept { return firstSamples >= numSamples && ! wrapsAtEnd ? endBeat : loopEnd; }
    /** True when the first span ends at the loop end and the playhead jumps after it. */
    bool firstSpanEndsOnWrap() const noexcept { return firstSamples < numSamples || wrapsAtEnd; }
    /** Where the last span ends: the loop end when the block ends on a wrap. */
    double getLastSpanEndBeat() const noexcept { return wrapsAtEnd ? loopEnd : endBeat; }
    int getNumSamples() const noexcept { return numSamples; }

    /** True when the block is one span that starts where the last block ended. */
    bool isSingleSpan() const noexcept { return firstSamples >= numSamples && ! beginsWithWrap; }
    /** True when the block plays up to the loop end and the next block starts at the loop start. */
    bool endsOnWrap() const noexcept { return wrapsAtEnd; }
    bool startsWithWrap() const noexcept { return beginsWithWrap; }

    /** The sample of the first wrap inside the block (after its first sample), or -1. */
    int getFirstWrapSample() const noexcept { return firstSamples < numSamples ? firstSamples : -1; }
    /** The samples of one whole pass of the loop: after the first wrap, the playhead wraps
        again every so many samples (while inside the block). */
    int getPassSamples() const noexcept { return passSamples; }

    double getLoopStartBeat() const noexcept { return loopStart; }
    double getLoopEndBeat() const noexcept { return loopEnd; }

private:
    double startBeat = 0.0, endBeat = 0.0, firstBeat = 0.0;
    double loopStart = 0.0, loopEnd = 0.0;
    int numSamples = 0;
    int firstSamples = 0; // samples before the first wrap (all of them without one)
    int passSamples = 1;  // the samples of one whole pass of the loop
    bool beginsWithWrap = false, wrapsAtEnd = false;
};
} // namespace kavrodaw
