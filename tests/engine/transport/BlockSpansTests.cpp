#include "engine/transport/BlockSpans.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrodaw::test
{
namespace
{
    std::vector<BlockSpan> spansOf (const BlockSpans& block)
    {
        std::vector<BlockSpan> spans;
        block.forEach ([&] (const BlockSpan& s) { spans.push_back (s); });
        return spans;
    }
} // namespace

// Block after block through a loop (120 BPM, no tempo map: 24000 samples a beat at
// 48 kHz): the spans tile each block, every pass starts exactly at the loop start,
// and each block starts where the one before ended.
TEST (BlockSpans, SuccessiveBlocksTileTheLoopWithEveryPassFromTheLoopStart)
{
    struct Case
    {
        double loopStart, loopSamples;
        int blockSize;
        double fromBeat;
    };
    const Case cases[] = {
        { 1.0, 48000.0, 256, 1.0 },    // wraps on every other block boundary
        { 1.0, 24000.0, 480, 1.5 },    // wraps on every boundary
        { 0.0, 1000.5, 333, 0.0 },     // a loop that is not a whole number of samples
        { 2.0, 512.0, 512, 2.0 },      // one block
        { 2.0, 100.0, 512, 2.0 },      // five passes and a bit in a block
        { 2.0, 0.3, 64, 2.0 },         // shorter than a sample: a pass a sample
        { 1.0, 4800.0, 256, 9.0 },     // play from past the loop end
    };

    const TimeMapping mapping;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loopSamples);
        const double loopEnd = c.loopStart + c.loopSamples / 24000.0;
        double position = c.fromBeat;
        int wraps = 0;

        for (int block = 0; block < 400; ++block)
        {
            const auto spans = BlockSpans::looped (mapping, position, c.blockSize, 48000.0, c.loopStart, loopEnd);
            EXPECT_EQ (spans.getStartBeat(), position);

            int at = 0;
            for (const auto& s : spansOf (spans))
            {
                EXPECT_EQ (s.offset, at);
                EXPECT_GT (s.numSamples, 0);
                EXPECT_LT (s.startBeat, loopEnd);
                EXPECT_LE (s.endBeat, loopEnd);
                EXPECT_LT (s.startBeat, s.endBeat);
                if (s.afterWrap)
                {
                    ++wraps;
                    if (block > 0 || s.offset > 0)
                    {
                        EXPECT_EQ (s.startBeat, c.loopStart);
                    }
                }
                at += s.numSamples;
            }
            EXPECT_EQ (at, c.blockSize);

            const double next = spans.getEndBeat();
            EXPECT_GE (next, c.loopStart);
            EXPECT_LT (next, loopEnd);
            if (spans.endsOnWrap())
            {
                EXPECT_EQ (next, c.loopStart) << "a block ending on the loop end hands the loop start on";
                ++wraps;
            }
            position = next;
        }

        // Every pass is heard: as many wraps as the loop's length fits into the samples played.
        const double played = 400.0 * c.blockSize;
        EXPECT_NEAR (wraps, played / juce::jmax (1.0, std::round (c.loopSamples)), 2.0);
    }
}

TEST (BlockSpans, WithoutALoopTheBlockIsOneSpan)
{
    const auto spans = BlockSpans::looped (TimeMapping(), 3.0, 512, 48000.0, 2.0, 2.0);
    EXPECT_TRUE (spans.isSingleSpan());
    EXPECT_NEAR (spans.getEndBeat(), 3.0 + 512.0 / 24000.0, 1.0e-12);
    const auto straight = BlockSpans::straight (1.0, 1.5, 64);
    ASSERT_EQ (spansOf (straight).size(), 1u);
    EXPECT_EQ (spansOf (straight).front().endBeat, 1.5);
}
} // namespace kavrodaw::test
