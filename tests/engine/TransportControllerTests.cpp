#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/TempoMap.h"
#include "model/TransportState.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    struct Transport
    {
        model::TransportState state;
        model::TempoMap tempo;
        TransportController controller { state, tempo };

        /** Advances by whole blocks of 480 samples at 48 kHz (0.02 beats at 120 BPM). */
        void run (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
                controller.advance (480, 48000.0);
        }
    };
} // namespace

TEST (TransportController, StopReturnsToWhereItStartedThenToZero)
{
    Transport t;
    t.controller.setPosition (8.0);
    t.controller.play();
    t.run (10);
    EXPECT_NEAR (t.controller.getPositionBeats(), 8.2, 1.0e-9);

    t.controller.stop();
    EXPECT_EQ (t.controller.getPositionBeats(), 8.0);
    EXPECT_EQ (t.state.getMode(), model::TransportMode::stopped);

    t.controller.stop();
    EXPECT_EQ (t.controller.getPositionBeats(), 0.0);
}

TEST (TransportController, LocatingWhilePausedMovesTheReturnPosition)
{
    Transport t;
    t.controller.play();
    t.run (5);
    t.controller.pause();
    t.controller.setPosition (20.0);
    t.controller.play();
    t.run (5);
    t.controller.stop();
    EXPECT_EQ (t.controller.getPositionBeats(), 20.0);
}

TEST (TransportController, PauseWhileNotRunningChangesNothing)
{
    Transport t;
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    t.controller.addChangeListener (&counter);
    t.controller.pause();
    t.controller.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (t.state.getMode(), model::TransportMode::stopped);
    t.controller.removeChangeListener (&counter);
}

TEST (TransportController, AdvanceWrapsAtTheLoopEndOnlyWhenItCan)
{
    struct Case
    {
        const char* label;
        bool looping;
        double loopStart, loopEnd, from;
        int samples;
        double expected;
    };
    const Case cases[] = {
        { "half a beat past the end", true, 4.0, 8.0, 7.75, 18000, 4.5 },
        { "end before start never wraps", true, 8.0, 4.0, 7.75, 18000, 8.5 },
        { "loop off", false, 4.0, 8.0, 7.75, 18000, 8.5 },
        { "one second is two beats", false, 0.0, 0.0, 0.0, 48000, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Transport t;
        t.state.setLooping (c.looping);
        t.state.setLoopStartBeat (c.loopStart);
        t.state.setLoopEndBeat (c.loopEnd);
        t.controller.setPosition (c.from);
        t.controller.play();
        t.controller.advance (c.samples, 48000.0);
        EXPECT_NEAR (t.controller.getPositionBeats(), c.expected, 1.0e-9);
    }
}

TEST (TransportController, AdvanceFollowsTheTempoAtThePlayhead)
{
    Transport t;
    t.tempo.addTempoChange ({ 4.0, 60.0, 4, 4 });
    t.controller.setPosition (4.0);
    t.controller.play();
    t.controller.advance (48000, 48000.0);
    EXPECT_NEAR (t.controller.getPositionBeats(), 5.0, 1.0e-9); // one second at 60 BPM

    t.controller.advance (0, 48000.0);
    EXPECT_NEAR (t.controller.getPositionBeats(), 5.0, 1.0e-9);

    t.controller.stop();
    t.controller.advance (48000, 48000.0);
    EXPECT_EQ (t.controller.getPositionBeats(), 4.0);
}

TEST (TransportController, CountInStopsOnItsTargetAndThePollStartsRecording)
{
    EngineFixture f;
    f.addTrack (model::TrackType::midi).setArmed (true);
    const auto& recorder = f.engine.getRecordingManager();

    f.project.getTempoMap().setTimeSignature (3, 4);
    auto& state = f.project.getTransportState();
    state.setCountInBars (2);
    state.setLooping (true);
    state.setLoopStartBeat (0.0);
    state.setLoopEndBeat (1.0);

    auto& transport = *f.engine.getTransportController();
    transport.setPosition (4.0);
    transport.record();
    EXPECT_EQ (transport.getPositionBeats(), 0.0); // 4 - 2 x 3 is clamped
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_FALSE (transport.isRecording());

    double highest = 0.0;
    int blocks = 0;
    for (; blocks < 200 && transport.isCountInActive(); ++blocks)
    {
        highest = std::max (highest, transport.getPositionBeats());
        transport.advance (512, 48000.0);
    }

    // The loop (0 to 1) does not wrap while counting in; the count-in ends exactly on
    // its target, to which the loop then applies.
    EXPECT_GT (highest, 3.9);
    EXPECT_EQ (blocks, 188);
    EXPECT_EQ (transport.getPositionBeats(), 0.0);

    // The takes were made at record(), so the audio thread can start them on the target beat.
    EXPECT_TRUE (recorder.isRecording());
    EXPECT_EQ (recorder.getNumMidiTakes(), 1);

    transport.pollMessageThread();
    EXPECT_TRUE (transport.isRecording());
    EXPECT_EQ (state.getMode(), model::TransportMode::recording);
}

TEST (TransportController, TheCountInLastsTheBarsBeforeTheRecordPositionInTheirOwnMeters)
{
    struct Case
    {
        const char* name;
        double position;
        int bars;
        double start;
    };
    // 3/4 from 0, 7/8 from 6 (seven beats a bar), 4/4 from 13: bars start on 0, 3, 6, 13, 17.
    const Case cases[] = {
        { "one 7/8 bar before the 4/4", 13.0, 1, 6.0 },
        { "a 7/8 bar and a 3/4 bar", 13.0, 2, 3.0 },
        { "one 4/4 bar", 21.0, 1, 17.0 },
        { "a 4/4 bar and the 7/8 bar", 17.0, 2, 6.0 },
        { "one 3/4 bar before the 7/8", 6.0, 1, 3.0 },
        { "a beat into a bar: the same beat of the bar before", 14.0, 1, 7.0 },
        { "more bars than the song has before it: from 0", 6.0, 5, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f;
        auto& tempo = f.project.getTempoMap();
        tempo.setTimeSignature (3, 4);
        tempo.addTempoChange ({ 6.0, 120.0, 7, 8 });
        tempo.addTempoChange ({ 13.0, 120.0, 4, 4 });
        f.project.getTransportState().setCountInBars (c.bars);

        auto& transport = *f.engine.getTransportController();
        transport.setPosition (c.position);
        transport.record();
        EXPECT_TRUE (transport.isCountInActive());
        EXPECT_EQ (transport.getCountInTarget(), c.position);
        EXPECT_DOUBLE_EQ (transport.getPositionBeats(), c.start);
        transport.stop();
    }
}

TEST (TransportController, StoppingDuringTheCountInDropsThePreparedTakes)
{
    EngineFixture f;
    f.addTrack (model::TrackType::midi).setArmed (true);
    f.project.getTransportState().setCountInBars (1);

    auto& transport = *f.engine.getTransportController();
    transport.setPosition (8.0);
    transport.record();
    EXPECT_TRUE (transport.isCountInActive());
    EXPECT_TRUE (f.engine.getRecordingManager().isRecording());

    transport.stop();
    EXPECT_FALSE (f.engine.getRecordingManager().isRecording());
    EXPECT_EQ (f.engine.getRecordingManager().getNumMidiTakes(), 0);
}

TEST (TransportController, PlayWhileRecordingKeepsTheTake)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::midi);
    track.setArmed (true);
    f.rebuild();
    const auto& recorder = f.engine.getRecordingManager();

    auto& transport = *f.engine.getTransportController();
    transport.record();
    EXPECT_TRUE (recorder.isRecording());
    EXPECT_TRUE (transport.isRecording());
    f.engine.sendMidiToTrack (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    f.device.runBlock();
    f.engine.sendMidiToTrack (0, juce::MidiMessage::noteOff (1, 60));
    f.device.runBlock();

    transport.play();
    EXPECT_FALSE (transport.isRecording());
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_FALSE (recorder.isRecording());
    EXPECT_EQ (track.getClips().size(), 1u); // committed, not dropped

    transport.stop();
    EXPECT_EQ (track.getClips().size(), 1u); // nothing left to commit
}

TEST (TransportController, ALocateDuringABlockSurvivesThatBlocksAdvance)
{
    Transport t;
    t.controller.play();
    t.controller.advance (480, 48000.0);

    // A locate that lands between the block's read and its store wins; here the
    // locate happens first and the advance moves on from it.
    t.controller.setPosition (16.0);
    t.controller.advance (480, 48000.0);
    EXPECT_NEAR (t.controller.getPositionBeats(), 16.02, 1.0e-9);
}
} // namespace kavrodaw::test
