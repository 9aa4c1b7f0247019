#include "PianoRollTestSupport.h"

#include "support/MessagePump.h"

#include <thread>

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
struct PianoRollStepInput : public PianoRollFixture
{
    PianoRollStepInput()
    {
        makeView();
        view->setClock ([this] { return clockMs; });
    }

    /** Sends messages through the device registry from another thread, as a MIDI input would. */
    void play (std::vector<juce::MidiMessage> messages)
    {
        std::thread device ([this, messages]
                            {
                                for (const auto& m : messages)
                                    engine.getMidiDeviceManager().dispatchToListeners (m, "Test Keyboard");
                            });
        device.join();
        kavrodaw::test::pumpFor (30);
    }

    static juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    static juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

    double clockMs = 1000.0;
};
} // namespace

TEST_F (PianoRollStepInput, AChordPlayedTogetherIsOneStep)
{
    view->setStepInputEnabled (true);
    ASSERT_TRUE (engine.getMidiDeviceManager().hasListener (view->getMidiInputListener()));

    play ({ on (60), on (64), on (67), juce::MidiMessage::controllerEvent (1, 1, 64), off (60), off (64), off (67) });

    ASSERT_EQ (data().notes.size(), 3u);
    for (const auto& n : data().notes)
    {
        EXPECT_DOUBLE_EQ (n.startBeat, 0.0);
        EXPECT_DOUBLE_EQ (n.lengthBeats, 1.0);
        EXPECT_NEAR (n.velocity, 100.0f / 127.0f, 1.0e-6f);
    }
    EXPECT_DOUBLE_EQ (view->getStepCursorBeat(), 1.0);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollStepInput, AHeldChordIsWrittenWhenTheEightyMillisecondWindowCloses)
{
    view->setStepInputEnabled (true);
    play ({ on (60), on (64) });
    EXPECT_TRUE (data().notes.empty());

    clockMs += 79.0;
    view->timerCallback();
    EXPECT_TRUE (data().notes.empty());

    clockMs += 1.0;
    view->timerCallback();
    EXPECT_EQ (data().notes.size(), 2u);

    play ({ off (60), off (64) });
    EXPECT_EQ (data().notes.size(), 2u) << "the release changes nothing";
    EXPECT_DOUBLE_EQ (view->getStepCursorBeat(), 1.0);
}

TEST_F (PianoRollStepInput, RestsTabAndStepUndo)
{
    view->setStepInputEnabled (true);
    view->setStepVelocityMode (2, 0.5f);
    play ({ on (60), off (60) });
    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::tabKey)));
    play ({ on (62), off (62) });
    EXPECT_DOUBLE_EQ (view->getStepCursorBeat(), 3.0);
    ASSERT_EQ (data().notes.size(), 2u);
    EXPECT_DOUBLE_EQ (data().notes[1].startBeat, 2.0);
    EXPECT_FLOAT_EQ (data().notes[1].velocity, 1.0f);

    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (data().notes.size(), 1u);
    EXPECT_DOUBLE_EQ (view->getStepCursorBeat(), 2.0);
    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::backspaceKey))); // the rest
    EXPECT_EQ (data().notes.size(), 1u);
    EXPECT_DOUBLE_EQ (view->getStepCursorBeat(), 1.0);
    view->undoLastStep();
    view->undoLastStep();
    EXPECT_TRUE (data().notes.empty());
    EXPECT_DOUBLE_EQ (view->getStepCursorBeat(), 0.0);

    view->setStepInputEnabled (false);
    EXPECT_EQ (view->getMidiInputListener(), nullptr);
    EXPECT_EQ (engine.getMidiDeviceManager().getNumListeners(), 0);
}

TEST_F (PianoRollStepInput, EveryTakeIsOneUndoStep)
{
    auto& transport = *engine.getTransportController();
    view->setLiveRecordEnabled (true);

    for (int take = 0; take < 2; ++take)
    {
        SCOPED_TRACE (take);
        transport.setPosition (take * 4.0);
        transport.play();
        view->timerCallback();
        play ({ on (60 + take) });
        transport.setPosition (take * 4.0 + 1.0);
        play ({ off (60 + take), on (67) });
        transport.setPosition (take * 4.0 + 3.0);
        transport.stop();
        view->timerCallback();
        EXPECT_EQ (undoSteps().size(), take + 1);
    }

    ASSERT_EQ (data().notes.size(), 4u);
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 0.0);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[1].lengthBeats, 1.0) << "a key still held at the stop gets the note length";

    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (data().notes.size(), 2u);
}

TEST_F (PianoRollStepInput, LiveNotesAroundTheClipStartAndReplaceMode)
{
    clip->setRange ({ 4.0, 0, 12.0, 0 });
    addNotes ({ { 72, 0.8f, 1.0, 0.5, 1 }, { 74, 0.8f, 6.0, 0.5, 1 } });
    auto& transport = *engine.getTransportController();
    view->setLiveRecordOverdub (false);
    view->setLiveRecordEnabled (true);

    transport.setPosition (2.0);
    play ({ on (50) });
    transport.setPosition (3.0);
    play ({ off (50), on (52) }); // ended before the clip: dropped
    transport.setPosition (6.0);
    play ({ off (52) });           // began before the clip: starts at 0

    view->setLiveRecordEnabled (false);
    ASSERT_EQ (data().notes.size(), 2u);
    EXPECT_EQ (data().notes[0].noteNumber, 74) << "the older note inside the take's span was replaced";
    EXPECT_EQ (data().notes[1].noteNumber, 52);
    EXPECT_DOUBLE_EQ (data().notes[1].startBeat, 0.0);
    EXPECT_DOUBLE_EQ (data().notes[1].lengthBeats, 2.0);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollStepInput, MessagesAfterTheViewIsGoneDoNothing)
{
    view->setStepInputEnabled (true);
    auto* listener = view->getMidiInputListener();
    listener->midiMessageReceived (on (60), "Test Keyboard");
    view.reset();
    EXPECT_EQ (engine.getMidiDeviceManager().getNumListeners(), 0);
    kavrodaw::test::pumpFor (30);
    EXPECT_TRUE (data().notes.empty());
}
