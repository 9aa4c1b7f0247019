#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/TransportState.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

TEST (TransportState, ModeMachineFollowsEachOperation)
{
    using M = TransportMode;
    struct Case { M from; void (*op) (TransportState&); const char* name; M to; };
    const Case cases[] = {
        { M::stopped, [] (TransportState& s) { s.start(); }, "start", M::playing },
        { M::recording, [] (TransportState& s) { s.start(); }, "start", M::recording },
        { M::paused, [] (TransportState& s) { s.start(); }, "start", M::playing },
        { M::playing, [] (TransportState& s) { s.pause(); }, "pause", M::paused },
        { M::stopped, [] (TransportState& s) { s.pause(); }, "pause", M::stopped },
        { M::playing, [] (TransportState& s) { s.record(); }, "record", M::recording },
        { M::recording, [] (TransportState& s) { s.togglePlayPause(); }, "toggle", M::playing },
        { M::playing, [] (TransportState& s) { s.togglePlayPause(); }, "toggle", M::paused },
        { M::paused, [] (TransportState& s) { s.togglePlayPause(); }, "toggle", M::playing },
        { M::recording, [] (TransportState& s) { s.setPlaying (true); }, "setPlaying(true)", M::playing },
        { M::recording, [] (TransportState& s) { s.setRecording (false); }, "setRecording(false)", M::playing },
        { M::paused, [] (TransportState& s) { s.setRecording (false); }, "setRecording(false)", M::paused },
        { M::recording, [] (TransportState& s) { s.stop(); }, "stop", M::stopped },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " from " + juce::String ((int) c.from));
        TransportState s;
        s.setMode (c.from);
        c.op (s);
        EXPECT_EQ (s.getMode(), c.to);
    }
}

TEST (TransportState, PositionMovesAndStopDifferFromSetPlayingFalse)
{
    TransportState s;
    s.setPositionBeats (0.5);
    s.rewind();
    EXPECT_DOUBLE_EQ (s.getPositionBeats(), 0.0);
    s.goToEnd();
    EXPECT_DOUBLE_EQ (s.getPositionBeats(), 999999.0);

    s.setPositionSeconds (3.0, 44100.0);
    s.setPositionBeats (10.0);
    EXPECT_DOUBLE_EQ (s.getPositionSeconds(), 0.0);

    s.start();
    s.setPlaying (false);
    EXPECT_DOUBLE_EQ (s.getPositionBeats(), 10.0);
    s.start();
    s.stop();
    EXPECT_DOUBLE_EQ (s.getPositionBeats(), 0.0);

    s.startCountIn();
    EXPECT_FALSE (s.isCountingIn());
    s.setCountInBars (2);
    s.startCountIn();
    EXPECT_TRUE (s.isCountingIn());
}

TEST (TransportState, LoopAndPunchDecisionsFollowTheLoopMode)
{
    TransportState s;
    s.setLoopRange ({ 4.0, 0, 20.0, 0 });
    EXPECT_TRUE (s.isInLoopRange (4.0));
    EXPECT_TRUE (s.isInLoopRange (20.0));
    EXPECT_FALSE (s.isInLoopRange (20.0001));

    s.setLoopMode (LoopMode::loopAtEnd);
    EXPECT_FALSE (s.shouldLoop (25.0)); // looping off
    s.setLooping (true);

    struct Case { LoopMode mode; double beat; bool loop; bool punchIn; bool punchOut; };
    const Case cases[] = {
        { LoopMode::normal, 100.0, false, false, false },
        { LoopMode::loopAtEnd, 20.0, true, false, false },
        { LoopMode::loopAtEnd, 19.0, false, false, false },
        { LoopMode::loopAtPunchInPunchIn, 4.0, true, true, false },
        { LoopMode::loopAtEndPunchOut, 12.0, false, false, true },
        { LoopMode::loopAtPunchOut, 12.0, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        s.setLoopMode (c.mode);
        EXPECT_EQ (s.shouldLoop (c.beat), c.loop);
        EXPECT_EQ (s.shouldPunchIn (c.beat), c.punchIn);
        EXPECT_EQ (s.shouldPunchOut (c.beat), c.punchOut);
    }
}

TEST (TransportState, ElementRoundTripsWithReadingDefaults)
{
    TransportState s;
    s.setMode (TransportMode::recording);
    s.setPositionBeats (12.25);
    s.setPositionSeconds (6.125, 48000.0);
    s.setLooping (true);
    s.setLoopMode (LoopMode::loopAtEndPunchOut);
    s.setLoopRange ({ 8.0, 0, 24.0, 0 });
    s.setPunchRange ({ 9.0, 0, 13.0, 0 });
    s.setMetronomeEnabled (true);
    s.setCountInBars (2);
    s.setPunchEnabled (true);

    auto back = TransportState::fromValueTree (kavrodaw::test::throughXml (s.toValueTree()));
    EXPECT_FALSE (back.isPunchEnabled()); // not saved
    back.setPunchEnabled (true);
    EXPECT_EQ (back, s);

    const auto empty = TransportState::fromValueTree (kavrodaw::test::tree ("<TransportState/>"));
    EXPECT_DOUBLE_EQ (empty.getLoopStartBeat(), 0.0);
    EXPECT_DOUBLE_EQ (empty.getLoopEndBeat(), 16.0);
    EXPECT_DOUBLE_EQ (empty.getPunchInBeat(), 4.0);
    EXPECT_DOUBLE_EQ (empty.getPunchOutBeat(), 12.0);

    const auto damaged = TransportState::fromValueTree (
        kavrodaw::test::tree ("<TransportState mode='9' loopMode='-3' positionBeats='nan' loopEndBeat='inf'/>"));
    EXPECT_EQ (damaged.getMode(), TransportMode::paused);
    EXPECT_EQ (damaged.getLoopMode(), LoopMode::normal);
    EXPECT_DOUBLE_EQ (damaged.getPositionBeats(), 0.0);
    EXPECT_DOUBLE_EQ (damaged.getLoopEndBeat(), 16.0);
}

TEST (TransportState, ALoopFromAFileIsNoShorterThanTheArrangementMakes)
{
    // 1/64 beat is the shortest loop a drag or a menu makes; a loop whose end lies at or
    // before its start never wraps and is kept as it is.
    struct Case { const char* xml; double start, end; };
    const Case cases[] = {
        { "<TransportState loopStartBeat='4' loopEndBeat='4.001'/>", 4.0, 4.015625 },
        { "<TransportState loopStartBeat='4' loopEndBeat='4.00001'/>", 4.0, 4.015625 },
        { "<TransportState loopStartBeat='4' loopEndBeat='4.015625'/>", 4.0, 4.015625 },
        { "<TransportState loopStartBeat='4' loopEndBeat='8'/>", 4.0, 8.0 },
        { "<TransportState loopStartBeat='4' loopEndBeat='4'/>", 4.0, 4.0 },
        { "<TransportState loopStartBeat='8' loopEndBeat='4'/>", 8.0, 4.0 },
        { "<TransportState loopStartBeat='-3' loopEndBeat='0.001'/>", 0.0, 0.015625 },
        { "<TransportState loopStartBeat='nan' loopEndBeat='1e300'/>", 0.0, 1.0e6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        const auto s = TransportState::fromValueTree (kavrodaw::test::tree (c.xml));
        EXPECT_DOUBLE_EQ (s.getLoopStartBeat(), c.start);
        EXPECT_DOUBLE_EQ (s.getLoopEndBeat(), c.end);
    }

    TransportState s;
    s.setLoopRange ({ 2.0, 0, 2.0001, 0 });
    EXPECT_DOUBLE_EQ (s.getLoopEndBeat(), 2.015625);
}
