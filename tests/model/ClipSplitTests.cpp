#include "model/ClipSplit.h"
#include "model/TempoMap.h"

#include <gtest/gtest.h>

namespace kavrodaw::model
{
namespace
{
model::Clip makeClip (model::ClipType type, double start, double end)
{
    model::TimeRange range;
    range.startBeat = start;
    range.endBeat = end;
    model::Clip clip ("Bass", type, range);
    clip.setColor (juce::Colours::orange);
    return clip;
}
} // namespace

TEST (ClipSplit, AudioSourceOffsetIsMeasuredAtTheClip)
{
    struct Case
    {
        const char* label;
        bool tempoChange;
        double start, end, offset, split, stretch, expectedOffset;
        int transpose = 0;
        bool keepPitch = false, reversed = false;
        double expectedLeftOffset = -1.0; // -1: the clip's own
    };
    const Case cases[] {
        { "120 BPM, two beats in", false, 0.0, 8.0, 1.5, 2.0, 1.0, 2.5 },
        { "stretched twice", false, 0.0, 8.0, 1.5, 2.0, 2.0, 3.5 },
        { "60 BPM from beat 8, cut at 10", true, 8.0, 16.0, 1.5, 10.0, 1.0, 3.5 },
        { "an octave up, resampled: the file plays twice as fast", false, 0.0, 8.0, 1.5, 2.0, 1.0, 3.5, 12 },
        { "an octave up keeping the pitch: the stretch alone sets the speed", false, 0.0, 8.0, 1.5, 2.0, 1.5, 3.0, 12, true },
        { "reversed: the right part plays the start of the played file", false, 0.0, 8.0, 1.5, 2.0, 2.0, 1.5, 0, false, true, 7.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        model::TempoMap tempo;
        tempo.setTempo (120.0);
        if (c.tempoChange)
            tempo.addTempoChange ({ 8.0, 60.0, 4, 4 });
        auto clip = makeClip (model::ClipType::audio, c.start, c.end);
        auto& audio = clip.getOrCreateAudioData();
        audio.sourceOffset = c.offset;
        audio.timeStretchRatio = c.stretch;
        audio.transposeSemitones = c.transpose;
        audio.preservePitch = c.keepPitch;
        audio.reversed = c.reversed;
        audio.gainDb = -3.0f;

        const auto right = model::buildRightSplitClip (clip, c.split, tempo);
        ASSERT_NE (right, nullptr);
        EXPECT_NEAR (right->getAudioData()->sourceOffset, c.expectedOffset, 1.0e-9);
        EXPECT_FLOAT_EQ (right->getAudioData()->gainDb, -3.0f);
        EXPECT_EQ (right->getName(), "Bass (R)");
        EXPECT_NE (right->getId(), clip.getId());
        EXPECT_EQ (right->getColor(), clip.getColor());
        EXPECT_DOUBLE_EQ (right->getRange().startBeat, c.split);
        EXPECT_DOUBLE_EQ (right->getRange().endBeat, c.end);
        EXPECT_DOUBLE_EQ (clip.getAudioData()->sourceOffset, c.offset); // the original is untouched
        const auto left = model::buildLeftSplitClip (clip, c.split, tempo);
        EXPECT_NEAR (left.getAudioData()->sourceOffset, c.expectedLeftOffset < 0.0 ? c.offset : c.expectedLeftOffset, 1.0e-9);
        EXPECT_DOUBLE_EQ (left.getRange().endBeat, c.split);
    }
}

TEST (ClipSplit, NotesAreRebasedToTheSplit)
{
    model::TempoMap tempo;
    auto clip = makeClip (model::ClipType::midi, 0.0, 8.0);
    auto& midi = clip.getOrCreateMidiData();
    midi.addNote ({ 60, 0.8f, 3.0, 3.0, 1 }); // across the split
    midi.addNote ({ 62, 0.8f, 0.0, 4.0, 1 }); // ends exactly at the split
    midi.addNote ({ 64, 0.8f, 5.0, 1.0, 1 }); // after it
    midi.addNote ({ 65, 0.8f, 3.0, 1.00005, 1 }); // a sliver past the split

    const auto right = model::buildRightSplitClip (clip, 4.0, tempo);
    ASSERT_NE (right, nullptr);
    const auto& notes = right->getMidiData()->notes;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].noteNumber, 60);
    EXPECT_DOUBLE_EQ (notes[0].startBeat, 0.0);
    EXPECT_DOUBLE_EQ (notes[0].lengthBeats, 2.0);
    EXPECT_EQ (notes[1].noteNumber, 64);
    EXPECT_DOUBLE_EQ (notes[1].startBeat, 1.0);
}

TEST (ClipSplit, SplitsAtTheEdgesYieldNothing)
{
    model::TempoMap tempo;
    const auto clip = makeClip (model::ClipType::midi, 2.0, 6.0);
    for (const auto beat : { 2.0, 2.00009, 5.99991, 6.0, 1.0, 7.0 })
        EXPECT_EQ (model::buildRightSplitClip (clip, beat, tempo), nullptr) << beat;
    EXPECT_NE (model::buildRightSplitClip (clip, 2.0002, tempo), nullptr);
}
} // namespace kavrodaw::model
