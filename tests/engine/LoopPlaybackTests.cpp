#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/TempoMap.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    // 120 BPM at 48 kHz: 24000 samples a beat. Every loop starts at beat 1.
    constexpr double samplesPerBeat = 24000.0;
    constexpr double loopStartBeat = 1.0;
    constexpr int passes = 9;

    struct LoopCase
    {
        const char* name;
        int loopSamples;
        int blockSize;
    };

    // Wraps before, on and after block boundaries, loops of one block and less.
    const LoopCase loopCases[] = {
        { "two beats in 256-sample blocks: every other wrap on a block boundary", 48000, 256 },
        { "two beats in 512-sample blocks", 48000, 512 },
        { "one beat in 480-sample blocks: every wrap on a block boundary", 24000, 480 },
        { "a loop that wraps a little later in each block", 24100, 512 },
        { "an odd block size", 1000, 333 },
        { "a block and one sample", 513, 512 },
        { "exactly one block", 512, 512 },
        { "less than a block", 300, 512 },
        { "a few samples", 7, 64 },
    };

    void loopOver (EngineFixture& f, const LoopCase& c)
    {
        auto& state = f.project.getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (loopStartBeat);
        state.setLoopEndBeat (loopStartBeat + c.loopSamples / samplesPerBeat);
    }

    int noteOnsBetween (const std::vector<std::pair<juce::int64, juce::MidiMessage>>& log, juce::int64 from, juce::int64 to)
    {
        int n = 0;
        for (const auto& [sample, message] : log)
            n += message.isNoteOn() && sample >= from && sample < to ? 1 : 0;
        return n;
    }

    float lowestOf (const std::vector<float>& samples, size_t from, size_t to)
    {
        float low = 1.0f;
        for (size_t i = from; i < to && i < samples.size(); ++i)
            low = std::min (low, std::abs (samples[i]));
        return low;
    }
} // namespace

TEST (LoopPlayback, ANoteAtTheLoopStartSoundsOnEveryPass)
{
    for (const auto& c : loopCases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f (48000.0, c.blockSize);
        auto& track = f.addTrack (model::TrackType::instrument, "Synth");
        track.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
        const double loopBeats = c.loopSamples / samplesPerBeat;
        auto& clip = f.addMidiClip (track, loopStartBeat, loopStartBeat + loopBeats);
        clip.getMidiData()->addNote ({ 60, 0.8f, 0.0, loopBeats / 2.0, 1 });
        loopOver (f, c);
        f.rebuild();

        // Every MIDI message the instrument receives, at its sample in the output.
        std::vector<std::pair<juce::int64, juce::MidiMessage>> received;
        juce::int64 consumed = 0;
        f.engine.getProcessors().front()->onBlockMidiForTesting = [&] (const juce::MidiBuffer& midi, int numSamples)
        {
            for (const auto m : midi)
                received.emplace_back (consumed + m.samplePosition, m.getMessage());
            consumed += numSamples;
        };

        play (f, loopStartBeat);
        const auto out = f.render (passes * c.loopSamples + c.blockSize);

        // The note's held stretch, less a sample at each end for the wrap's rounding.
        const auto held = (size_t) juce::jmax (1, c.loopSamples / 2 - 2);
        for (int pass = 0; pass < passes; ++pass)
        {
            SCOPED_TRACE ("pass " + std::to_string (pass + 1));
            const auto start = (juce::int64) pass * c.loopSamples;
            EXPECT_EQ (noteOnsBetween (received, start - 1, start + 2), 1) << "the note-on reaches the instrument";
            EXPECT_EQ (noteOnsBetween (received, start + 2, start + c.loopSamples - 1), 0);
            EXPECT_GT (lowestOf (out[0], (size_t) start + 1, (size_t) start + 1 + held), 0.15f) << "the note sounds";
        }
    }
}

TEST (LoopPlayback, TheMetronomeClicksAtTheLoopStartOnEveryPass)
{
    for (const auto& c : loopCases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f (48000.0, c.blockSize);
        f.project.getTransportState().setMetronomeEnabled (true);
        loopOver (f, c);
        f.rebuild();
        play (f, loopStartBeat);
        const auto out = f.render (passes * c.loopSamples + c.blockSize);

        // A click rises to about its full height (0.5) within 15 samples; one begun a
        // pass earlier has decayed well below 0.3 by then (the shortest loop aside).
        const auto window = (size_t) juce::jmin (40, c.loopSamples);
        for (int pass = 0; pass < passes; ++pass)
        {
            SCOPED_TRACE ("pass " + std::to_string (pass + 1));
            const auto start = (size_t) pass * (size_t) c.loopSamples;
            if (c.loopSamples >= 40)
                EXPECT_GT (peakOf (out[0], start, start + window), 0.3f);
            else
                EXPECT_NEAR (out[0][start], 0.0f, 1.0e-6f) << "each pass starts a new click at its first sample";
        }
    }
}

TEST (LoopPlayback, AutomationAtTheLoopStartHoldsFromTheWrapOn)
{
    for (const auto& c : loopCases)
    {
        if (c.loopSamples < 40)
            continue; // the mute lane's points would crowd into a few samples

        SCOPED_TRACE (c.name);
        EngineFixture f (48000.0, c.blockSize);
        auto& track = f.addTrack (model::TrackType::audio);
        const double loopBeats = c.loopSamples / samplesPerBeat;
        const auto path = f.writeSamples ("dc", std::vector<float> ((size_t) c.loopSamples + 48000, 0.5f));
        f.addAudioClip (track, path, loopStartBeat, loopStartBeat + loopBeats);

        // Heard in the loop's first half, muted in its second.
        model::AutomationTarget target;
        target.targetType = model::AutomationTargetType::mute;
        auto* lane = track.getOrCreateLane (target);
        lane->addPoint (loopStartBeat, 0.0f);
        lane->addPoint (loopStartBeat + loopBeats * 0.5, 0.0f);
        lane->addPoint (loopStartBeat + loopBeats * 0.55, 1.0f);
        lane->addPoint (loopStartBeat + loopBeats, 1.0f);
        loopOver (f, c);
        f.rebuild();
        play (f, loopStartBeat);
        const auto out = f.render (passes * c.loopSamples + c.blockSize);

        for (int pass = 0; pass < passes; ++pass)
        {
            SCOPED_TRACE ("pass " + std::to_string (pass + 1));
            const auto start = (size_t) pass * (size_t) c.loopSamples;
            EXPECT_GT (lowestOf (out[0], start + 1, start + (size_t) c.loopSamples / 4), 0.3f) << "unmuted from the loop start";
        }
    }
}
} // namespace kavrodaw::test
