#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/ModelIds.h"
#include "model/TempoMap.h"
#include "model/VCAGroup.h"

#include <gtest/gtest.h>

#include <algorithm>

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
        { "less than a block", 400, 512 },
        { "the shortest loop the arrangement makes, 1/64 beat", 375, 64 },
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

namespace
{
    /** A loop given in beats, as set in the arrangement or as a file holds it. */
    struct BeatLoop
    {
        const char* name;
        double start, end;
        bool fromFile = false;
    };

    const BeatLoop beatLoops[] = {
        { "on a beat to on a beat", 1.0, 3.0 },
        { "off a beat to on a beat", 1.5, 3.0 },
        { "off a beat to off a beat", 1.5, 3.5 },
        { "on a beat to off a beat", 1.0, 2.5 },
        { "less than a block, from a beat", 1.0, 1.0 + 400.0 / samplesPerBeat },
        { "less than a block, off the beats", 1.5, 1.5 + 400.0 / samplesPerBeat },
        { "less than a block, a beat inside", 0.99, 1.01 },
        { "0.001 beat from a file", 4.0, 4.001, true },
        { "less than a sample from a file", 4.0, 4.00001, true },
    };

    // Passes of many blocks, and blocks that hold two wraps of the shortest loops.
    const int loopBlockSizes[] = { 64, 333, 1024 };

    /** Sets the loop as the case gives it: a file's loop goes through the project reader's repair. */
    void setLoop (EngineFixture& f, const BeatLoop& loop)
    {
        auto& state = f.project.getTransportState();
        if (loop.fromFile)
        {
            auto tree = state.toValueTree();
            tree.setProperty (model::ids::loopStartBeat, loop.start, nullptr);
            tree.setProperty (model::ids::loopEndBeat, loop.end, nullptr);
            state = model::TransportState::fromValueTree (tree);
        }
        else
        {
            state.setLoopStartBeat (loop.start);
            state.setLoopEndBeat (loop.end);
        }
        state.setLooping (true);
    }

    /** The loop as it plays: a file's loop no shorter than 1/64 beat. */
    double playedLoopEnd (const BeatLoop& loop)
    {
        return juce::jmax (loop.end, loop.start + 1.0 / 64.0);
    }

    struct Click
    {
        juce::int64 sample;
        bool accent;
    };

    /** Where clicks begin: a 30 ms decaying sine (1200 Hz at 0.7 on a bar's first beat,
        800 Hz at 0.5 on the others) starts from zero; a click already sounding, or one
        begun at another sample, does not fit its first samples. */
    std::vector<Click> clickOnsets (const std::vector<float>& out, size_t until)
    {
        std::vector<Click> found;
        for (size_t k = 0; k + 5 < out.size() && k < until; ++k)
        {
            if (std::abs (out[k]) > 1.0e-6f)
                continue;

            for (const bool accent : { true, false })
            {
                const double frequency = accent ? 1200.0 : 800.0, amplitude = accent ? 0.7 : 0.5;
                bool fits = true;
                for (int j = 1; j <= 4 && fits; ++j)
                {
                    const double t = j / 48000.0;
                    const double expected = amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * t) * std::exp (-5.0 * t / 0.03);
                    fits = std::abs (out[k + (size_t) j] - expected) < 2.0e-4;
                }
                if (fits)
                    found.push_back ({ (juce::int64) k, accent });
            }
        }
        return found;
    }
} // namespace

TEST (LoopPlayback, TheMetronomeClicksOnExactlyTheBeatsEachPassPlays)
{
    for (const auto& loop : beatLoops)
        for (const int blockSize : loopBlockSizes)
        {
            SCOPED_TRACE (std::string (loop.name) + ", blocks of " + std::to_string (blockSize));
            EngineFixture f (48000.0, blockSize);
            f.project.getTransportState().setMetronomeEnabled (true);
            setLoop (f, loop);
            f.rebuild();
            play (f, loop.start);

            const double end = playedLoopEnd (loop);
            const auto passSamples = (juce::int64) std::llround ((end - loop.start) * samplesPerBeat);
            constexpr int checkedPasses = 4;
            const auto out = f.render ((int) passSamples * checkedPasses + blockSize + 8);

            // The beats each pass plays: from the loop start (a beat on it included) up to
            // the loop end (a beat on it is the next pass's loop start, not a click).
            std::vector<Click> expected;
            for (int pass = 0; pass < checkedPasses; ++pass)
                for (double beat = std::ceil (loop.start - 1.0e-9); beat < end - 1.0e-9; beat += 1.0)
                    expected.push_back ({ pass * passSamples + (juce::int64) std::llround ((beat - loop.start) * samplesPerBeat),
                                          (juce::int64) beat % 4 == 0 });

            const auto found = clickOnsets (out[0], (size_t) (passSamples * checkedPasses));
            ASSERT_EQ (found.size(), expected.size());
            for (size_t i = 0; i < found.size(); ++i)
            {
                SCOPED_TRACE ("click " + std::to_string (i + 1));
                EXPECT_NEAR ((double) found[i].sample, (double) expected[i].sample, 1.0);
                EXPECT_EQ (found[i].accent, expected[i].accent);
            }
        }
}

// A meter change that a file places off a bar line (4/4 at beat 9.5 after a bar of 7/8 from 6)
// stopped the metronome's accents for the rest of the song, and its clicks stayed on the whole
// beats: the change starts a bar where it stands, and its beats are counted from there.
TEST (LoopPlayback, TheMetronomeAccentsTheBarLinesOfEveryMeter)
{
    struct Meter
    {
        double beat;
        int numerator, denominator;
    };
    const struct
    {
        const char* label;
        std::vector<Meter> changes; // after the first meter, from 0
        std::vector<double> clicks, accents;
    } cases[] = {
        // 3/4 from 0, 7/8 from 6 (a bar of seven beats), 4/4 from 13.
        { "changes on bar lines", { { 0.0, 3, 4 }, { 6.0, 7, 8 }, { 13.0, 4, 4 } },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }, { 0, 3, 6, 13, 17 } },
        // 4/4 from 0, 7/8 from 6, 4/4 at 9.5: the bar of 7/8 is cut short there.
        { "a change off a whole beat", { { 0.0, 4, 4 }, { 6.0, 7, 8 }, { 9.5, 4, 4 } },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5, 16.5, 17.5, 18.5, 19.5 }, { 0, 4, 6, 9.5, 13.5, 17.5 } },
    };
    constexpr int beats = 20;

    for (const auto& c : cases)
        for (const int blockSize : loopBlockSizes)
        {
            SCOPED_TRACE (std::string (c.label) + ", blocks of " + std::to_string (blockSize));
            EngineFixture f (48000.0, blockSize);
            auto& tempo = f.project.getTempoMap();
            tempo.setTimeSignature (c.changes.front().numerator, c.changes.front().denominator);
            for (size_t k = 1; k < c.changes.size(); ++k)
                tempo.addTempoChange ({ c.changes[k].beat, 120.0, c.changes[k].numerator, c.changes[k].denominator });
            f.project.getTransportState().setMetronomeEnabled (true);
            f.rebuild();
            play (f, 0.0);

            const auto out = f.render (beats * (int) samplesPerBeat + blockSize);
            const auto found = clickOnsets (out[0], (size_t) (beats * samplesPerBeat));
            ASSERT_EQ (found.size(), c.clicks.size());
            for (size_t i = 0; i < found.size(); ++i)
            {
                const auto beat = c.clicks[i];
                SCOPED_TRACE ("beat " + std::to_string (beat));
                EXPECT_NEAR ((double) found[i].sample, beat * samplesPerBeat, 1.0);
                EXPECT_EQ (found[i].accent, std::find (c.accents.begin(), c.accents.end(), beat) != c.accents.end());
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

        // The mute is read where each block or pass begins: from the first block that begins
        // in the muted part, the rest of the pass is silent (when a block fits in it).
        const auto mutedFrom = (size_t) std::ceil (c.loopSamples * 0.55) + (size_t) c.blockSize;
        const auto mutedTo = (size_t) c.loopSamples - 1;
        for (int pass = 0; pass < passes; ++pass)
        {
            SCOPED_TRACE ("pass " + std::to_string (pass + 1));
            const auto start = (size_t) pass * (size_t) c.loopSamples;
            EXPECT_GT (lowestOf (out[0], start + 1, start + (size_t) c.loopSamples / 4), 0.3f) << "unmuted from the loop start";
            if (mutedFrom < mutedTo)
            {
                EXPECT_EQ (peakOf (out[0], start + mutedFrom, start + mutedTo), 0.0f) << "muted before the loop end";
            }
        }
    }
}

TEST (LoopPlayback, EveryAutomatedLevelHoldsItsValueAcrossEachWrap)
{
    // Each level sits at -60 dB over the loop's first half, -20 dB over its second and
    // jumps to 0 dB on the loop end, which is never played: a pass that reads the loop
    // end lets a burst of the full level through, and one that keeps the level from
    // before the wrap plays its first half at -20 dB.
    enum class Level { trackVolume, vca, vcaThroughABus };
    const std::pair<Level, const char*> levels[] = {
        { Level::trackVolume, "the track's volume lane" },
        { Level::vca, "the VCA group's lane" },
        { Level::vcaThroughABus, "the VCA group's lane, the track routed to a bus" },
    };

    for (const auto& [level, levelName] : levels)
        for (const auto& loop : beatLoops)
            for (const int blockSize : { 256, 1024 })
            {
                SCOPED_TRACE (std::string (levelName) + ", " + loop.name + ", blocks of " + std::to_string (blockSize));
                EngineFixture f (48000.0, blockSize);
                const double end = playedLoopEnd (loop), middle = (loop.start + end) / 2.0;
                auto& track = f.addTrack (model::TrackType::audio);
                const auto path = f.writeSamples ("dc", std::vector<float> ((size_t) ((end + 1.0) * samplesPerBeat), 0.5f));
                f.addAudioClip (track, path, 0.0, end + 1.0);

                if (level == Level::trackVolume)
                {
                    model::AutomationTarget target;
                    target.targetType = model::AutomationTargetType::volume;
                    target.minValue = -60.0f;
                    target.maxValue = 0.0f;
                    auto* lane = track.getOrCreateLane (target);
                    lane->addPoint (loop.start, 0.0f, model::AutomationCurveType::step);
                    lane->addPoint (middle, 40.0f / 60.0f, model::AutomationCurveType::step);
                    lane->addPoint (end, 1.0f);
                }
                else
                {
                    auto* group = f.project.addVCAGroup ("VCA");
                    group->addLinkedTrack (track.getId());
                    auto* lane = group->getOrCreateVolumeLane(); // -60 to +12 dB
                    lane->addPoint (loop.start, 0.0f, model::AutomationCurveType::step);
                    lane->addPoint (middle, 40.0f / 72.0f, model::AutomationCurveType::step);
                    lane->addPoint (end, 60.0f / 72.0f);
                    if (level == Level::vcaThroughABus)
                        track.getRouting().setOutputBusId (f.addBus ("Group").getId());
                }

                setLoop (f, loop);
                f.rebuild();
                play (f, loop.start);
                const auto passSamples = (size_t) std::llround ((end - loop.start) * samplesPerBeat);
                const auto out = f.render ((int) passSamples * 4 + blockSize);

                // 0.5 at the centre pan: 0.00035 at -60 dB, 0.035 at -20 dB, 0.35 at 0 dB (the
                // bus's own centre pan takes a further 3 dB off).
                EXPECT_LT (peakOf (out[0], 0, out[0].size()), 0.05f) << "the loop end's level is never heard";
                EXPECT_GT (peakOf (out[0], 0, out[0].size()), 0.02f) << "the second half plays";

                // A level holds over a block or a pass: the first half is quiet from the
                // wrap on up to the last block that may reach into the second half.
                const auto quietTo = passSamples / 2 > (size_t) blockSize ? passSamples / 2 - (size_t) blockSize : 0;
                for (size_t pass = 0; pass < 4 && quietTo > 1; ++pass)
                {
                    SCOPED_TRACE ("pass " + std::to_string (pass + 1));
                    EXPECT_LT (peakOf (out[0], pass * passSamples + 1, pass * passSamples + quietTo), 0.001f);
                }
            }
}
} // namespace kavrodaw::test
