#include "engine/midi/ControlSurfaceRouter.h"

#include "model/Project.h"
#include "model/Track.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kavrodaw;
using namespace kavrodaw::control;
using A = ControlSurfaceAction;

namespace
{
Assignment bind (A action, MidiBindingType type, int number, int channel = 1, EncoderMode encoder = EncoderMode::absolute,
                 bool invert = false, int trackIndex = -1)
{
    Assignment a;
    a.action = action;
    a.trackIndex = trackIndex;
    a.binding = { "20:0", channel, type, number, encoder, invert };
    return a;
}

/** A router over a fresh store whose events the test collects directly. */
struct RouterFixture : public ::testing::Test
{
    RouterFixture()
    {
        router.setEventSinkForTesting ([this] (const ControlEvent& e) { events.push_back (e); });
    }

    std::vector<ControlEvent> take()
    {
        auto copy = events;
        events.clear();
        return copy;
    }

    test::TempAppData appData;
    MidiMappingStore store;
    ControlSurfaceTarget target;
    ControlSurfaceRouter router { store, target };
    std::vector<ControlEvent> events;
};

const auto cc = [] (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); };
} // namespace

TEST_F (RouterFixture, UnclassifiedMessagesAndUnmappedDevicesPassThrough)
{
    store.setAssignments ("20:0", { bind (A::transportPlay, MidiBindingType::controller, 7) });

    EXPECT_FALSE (router.dispatchMidi ("20:0", juce::MidiMessage::channelPressureChange (1, 40)));
    EXPECT_FALSE (router.dispatchMidi ("20:0", juce::MidiMessage::aftertouchChange (1, 60, 40)));
    EXPECT_FALSE (router.dispatchMidi ("20:0", juce::MidiMessage::midiClock()));
    EXPECT_FALSE (router.dispatchMidi ("24:0", cc (1, 7, 127)));
    EXPECT_FALSE (router.dispatchMidi ("20:0", cc (1, 8, 127)));

    // Truncated channel messages are not read past their end.
    const juce::uint8 shortCc[] = { 0xb0, 7 };
    const juce::uint8 shortNote[] = { 0x90 };
    EXPECT_FALSE (router.dispatchMidi ("20:0", juce::MidiMessage (shortCc, 2)));
    EXPECT_FALSE (router.dispatchMidi ("20:0", juce::MidiMessage (shortNote, 1)));
    EXPECT_TRUE (take().empty());
}

TEST_F (RouterFixture, EventsFollowTheActionKindAndTheBindingsCoding)
{
    store.setAssignments ("20:0", {
        bind (A::transportPlay, MidiBindingType::controller, 20),
        bind (A::trackVolume, MidiBindingType::note, 60, 1, EncoderMode::absolute, false, 2),
        bind (A::playheadScrub, MidiBindingType::controller, 21),
        bind (A::masterVolume, MidiBindingType::controller, 22),
        bind (A::selectedVolume, MidiBindingType::controller, 23, 0, EncoderMode::absolute, true),
        bind (A::trackPan, MidiBindingType::controller, 24, 1, EncoderMode::binaryOffset, true, 5),
        bind (A::trackVolume, MidiBindingType::pitchBend, 0, 9, EncoderMode::absolute, false, 1),
        bind (A::transportStop, MidiBindingType::programChange, 4),
    });

    struct Row { juce::MidiMessage message; A action; char kind; bool pressed; int delta; float value; int trackIndex; };
    const Row rows[] = {
        { cc (1, 20, 127), A::transportPlay, 'b', true, 0, 0, -1 },
        { cc (1, 20, 0), A::transportPlay, 'b', false, 0, 0, -1 },  // consumed, the target ignores it
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), A::trackVolume, 'b', true, 0, 0, 2 },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), A::trackVolume, 'b', false, 0, 0, 2 },
        { juce::MidiMessage::noteOff (1, 60), A::trackVolume, 'b', false, 0, 0, 2 },
        { cc (1, 21, 1), A::playheadScrub, 'r', false, 1, 0, -1 },  // absolute coding read as signedBit
        { cc (1, 21, 65), A::playheadScrub, 'r', false, -1, 0, -1 },
        { cc (1, 22, 127), A::masterVolume, 'a', false, 0, 1.0f, -1 },
        { cc (1, 22, 0), A::masterVolume, 'a', false, 0, 0.0f, -1 },
        { cc (16, 23, 127), A::selectedVolume, 'a', false, 0, 0.0f, -1 },  // inverted, any channel
        { cc (1, 24, 65), A::trackPan, 'r', false, -1, 0, 5 },       // binaryOffset +1, inverted
        { juce::MidiMessage::pitchWheel (9, 16383), A::trackVolume, 'a', false, 0, 1.0f, 1 },
        { juce::MidiMessage::pitchWheel (9, 8192), A::trackVolume, 'a', false, 0, 8192.0f / 16383.0f, 1 },
        { juce::MidiMessage::programChange (1, 4), A::transportStop, 'b', false, 0, 0, -1 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.message.getDescription());
        EXPECT_TRUE (router.dispatchMidi ("20:0", r.message));
        const auto got = take();
        ASSERT_EQ (got.size(), 1u);
        const auto& e = got[0];
        EXPECT_EQ (e.action, r.action);
        EXPECT_EQ (e.trackIndex, r.trackIndex);
        EXPECT_EQ ((int) e.isButton + (int) e.isRelative + (int) e.isAbsolute, 1);
        EXPECT_EQ (e.isButton, r.kind == 'b');
        EXPECT_EQ (e.isRelative, r.kind == 'r');
        EXPECT_EQ (e.isAbsolute, r.kind == 'a');
        EXPECT_EQ (e.pressed, r.kind == 'b' && r.pressed);
        EXPECT_EQ (e.delta, r.kind == 'r' ? r.delta : 0);
        EXPECT_FLOAT_EQ (e.value, r.kind == 'a' ? r.value : 0.0f);
    }

    EXPECT_FALSE (router.dispatchMidi ("20:0", juce::MidiMessage::pitchWheel (8, 16383)));
}

TEST_F (RouterFixture, DuplicateBindingsPostInListOrderAndStoreChangesApplyAtTheNextMessage)
{
    store.setAssignments ("20:0", { bind (A::transportPlay, MidiBindingType::controller, 30),
                                    bind (A::metronome, MidiBindingType::controller, 30) });
    EXPECT_TRUE (router.dispatchMidi ("20:0", cc (1, 30, 127)));
    const auto both = take();
    ASSERT_EQ (both.size(), 2u);
    EXPECT_EQ (both[0].action, A::transportPlay);
    EXPECT_EQ (both[1].action, A::metronome);

    store.upsertAssignment ("20:0", bind (A::transportPlay, MidiBindingType::controller, 31));
    EXPECT_TRUE (router.dispatchMidi ("20:0", cc (1, 31, 127)));
    ASSERT_EQ (take().size(), 1u);

    // A device first seen without assignments is remembered, and learns of later ones.
    EXPECT_FALSE (router.dispatchMidi ("24:0", cc (1, 30, 127)));
    store.setAssignments ("24:0", { bind (A::undo, MidiBindingType::controller, 30) });
    EXPECT_TRUE (router.dispatchMidi ("24:0", cc (1, 30, 127)));
    ASSERT_EQ (take().size(), 1u);
}

TEST (ControlSurfaceRouterPosting, EventsReachTheTargetOnTheMessageThreadOnlyWhileTheOwnerLives)
{
    test::TempAppData appData;
    model::Project project;
    project.addTrack ("One", model::TrackType::midi);
    MidiMappingStore store;
    ControlSurfaceTarget target;
    target.setProject (&project);
    auto alive = std::make_shared<std::atomic<bool>> (true);
    ControlSurfaceRouter router (store, target);
    router.setAliveFlag (alive);
    store.setAssignments ("20:0", { bind (A::trackMute, MidiBindingType::note, 16, 1, EncoderMode::absolute, false, 0) });

    std::thread input ([&] { EXPECT_TRUE (router.dispatchMidi ("20:0", juce::MidiMessage::noteOn (1, 16, (juce::uint8) 127))); });
    input.join();
    EXPECT_FALSE (project.getTrackByIndex (0)->isMuted());
    ASSERT_TRUE (test::pumpUntil ([&] { return project.getTrackByIndex (0)->isMuted(); }));

    EXPECT_TRUE (router.dispatchMidi ("20:0", juce::MidiMessage::noteOn (1, 16, (juce::uint8) 127)));
    alive->store (false);
    test::pumpFor (50);
    EXPECT_TRUE (project.getTrackByIndex (0)->isMuted());
}

TEST (ControlSurfaceRouterThreads, InputThreadsDispatchWhileTheStoreChanges)
{
    test::TempAppData appData;
    MidiMappingStore store;
    ControlSurfaceTarget target;
    ControlSurfaceRouter router (store, target);
    std::atomic<int> events { 0 };
    router.setEventSinkForTesting ([&] (const ControlEvent&) { events.fetch_add (1); });
    store.applyProfile ("20:0", makeMcuProfile());

    std::atomic<bool> stop { false };
    std::atomic<int> consumed { 0 };
    auto input = [&] (const juce::String& device)
    {
        while (! stop.load())
            if (router.dispatchMidi (device, juce::MidiMessage::pitchWheel (1, 9000)))
                consumed.fetch_add (1);
    };
    std::thread a (input, "20:0"), b (input, "24:0");

    for (int i = 0; i < 50; ++i)
    {
        store.upsertAssignment ("24:0", bind (A::trackVolume, MidiBindingType::pitchBend, 0, 1, EncoderMode::absolute, false, i % 4));
        store.clearAssignment ("24:0", A::trackVolume, (i + 2) % 4);
        router.invalidate();
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_GT (consumed.load(), 0);
    EXPECT_GE (events.load(), consumed.load()); // 24:0 may hold several track-volume bindings at once
    EXPECT_EQ (store.getAssignments ("20:0").size(), 58u);
}
