#include "PianoRollTestSupport.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollPreview = PianoRollFixture;
}

TEST_F (PianoRollPreview, AKeyClickedTwiceRestartsItsNoteAndTimesOutOnTheMonotonicClock)
{
    makeView();
    double nowMs = 5000.0;
    view->setClock ([&nowMs] { return nowMs; });
    std::vector<juce::MidiMessage> sent;
    view->onPreviewMessage = [&sent] (int index, const juce::MidiMessage& m)
    {
        EXPECT_EQ (index, 0);
        sent.push_back (m);
    };

    const juce::Point<int> key (40, view->noteNumberToScreenY (60));
    click (key);
    click (key);
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_TRUE (sent[0].isNoteOn());
    EXPECT_EQ (sent[0].getVelocity(), 102);
    EXPECT_EQ (sent[0].getChannel(), 1);
    EXPECT_TRUE (sent[1].isNoteOff());
    EXPECT_TRUE (sent[2].isNoteOn());
    EXPECT_EQ (view->getPreviewNotes().size(), 1u);
    EXPECT_TRUE (data().notes.empty());

    nowMs += 124.0;
    view->timerCallback();
    EXPECT_EQ (view->getPreviewNotes().size(), 1u);
    nowMs += 1.0;
    view->timerCallback();
    EXPECT_TRUE (view->getPreviewNotes().empty());
    EXPECT_TRUE (sent.back().isNoteOff());
}

TEST_F (PianoRollPreview, TheClockRunsOnlyWhileTheViewShowsAndHidingEndsThePreview)
{
    makeView();
    std::vector<juce::MidiMessage> sent;
    view->onPreviewMessage = [&sent] (int, const juce::MidiMessage& m) { sent.push_back (m); };
    EXPECT_FALSE (view->isClockRunning()) << "built hidden";

    view->addToDesktop (0);
    view->setVisible (true);
    EXPECT_TRUE (view->isClockRunning());
    click ({ 40, view->noteNumberToScreenY (60) });
    ASSERT_EQ (view->getPreviewNotes().size(), 1u);

    view->setVisible (false);
    EXPECT_FALSE (view->isClockRunning()) << "a hidden view does not tick";
    EXPECT_TRUE (view->getPreviewNotes().empty()) << "and leaves no note for a stopped clock to end";
    ASSERT_FALSE (sent.empty());
    EXPECT_TRUE (sent.back().isNoteOff());

    view->setVisible (true);
    EXPECT_TRUE (view->isClockRunning());
    view->removeFromDesktop();
}

TEST_F (PianoRollPreview, IntervalAndNoteNames)
{
    const struct
    {
        int semitones;
        const char* expected;
    } intervals[] { { 0, "unison" }, { 7, "+P5" }, { -3, "-m3" }, { 12, "+oct" }, { 19, "+P5+oct" },
                    { -26, "-M2+2oct" }, { 25, "+m2+2oct" }, { 24, "+2oct" } };
    for (const auto& i : intervals)
        EXPECT_EQ (PianoRollView::getIntervalName (i.semitones), i.expected) << i.semitones;

    makeView();
    EXPECT_EQ (view->getNoteNameForNumber (-5), "C-1");
    EXPECT_EQ (view->getNoteNameForNumber (60), "C4");
    EXPECT_EQ (view->getNoteNameForNumber (200), "G9");
    EXPECT_TRUE (view->isBlackKey (61));
    EXPECT_FALSE (view->isBlackKey (64));
}

TEST_F (PianoRollPreview, MultiClipViewEditsOneAndSwitchesOnAPassiveNote)
{
    auto* second = track->addClip (std::make_unique<model::Clip> ("B", model::ClipType::midi, model::TimeRange { 8.0, 0, 16.0, 0 }));
    second->getOrCreateMidiData().addNote ({ 62, 0.8f, 0.0, 1.0, 1 });
    auto* other = project.addTrack ("Other", model::TrackType::instrument);
    auto* third = other->addClip (std::make_unique<model::Clip> ("C", model::ClipType::midi, model::TimeRange { 4.0, 0, 8.0, 0 }));
    third->getOrCreateMidiData().addNote ({ 64, 0.8f, 1.0, 1.0, 1 });

    view = std::make_unique<PianoRollView> (project,
                                            std::vector<PianoRollClipRef> { { track->getId(), clip->getId(), {}, false },
                                                                            { track->getId(), second->getId(), {}, true },
                                                                            { other->getId(), third->getId(), {}, true } },
                                            project.getTempoMap(), engine);
    view->actionExecutor_ = &executor;
    view->setSize (1000, 600);
    view->setViewport (30.0, 0.0, 14, 60);

    EXPECT_EQ (view->activeClipIndex(), 1);
    EXPECT_FALSE (view->getClipRefs()[2].active);
    EXPECT_DOUBLE_EQ (view->clipBeatOffset (2), -4.0);

    // The third clip's note sits at its offset: beat -4 + 1 on the second clip's axis; scroll it into view.
    view->setActiveClip (0);
    EXPECT_EQ (view->activeClipIndex(), 0);
    int clipIndex = -1;
    const auto p = at (5.5, 64);
    EXPECT_EQ (view->findNoteInPassiveClips (p, clipIndex), 0);
    click (p);
    EXPECT_EQ (view->activeClipIndex(), 2);
    EXPECT_TRUE (view->getSelectedNotes().empty());
    EXPECT_TRUE (undoSteps().isEmpty());
}

TEST_F (PianoRollPreview, ChordStampIsOneStepWithItsLengthDrag)
{
    makeView();
    view->setTool (PianoRollView::Draw);
    view->setChordMode (true);
    view->setVoicingComboId (2); // Drop 2
    const auto start = at (1.0, 60);
    drag ({ start, start.translated (60, 0), start.translated (120, 0) });

    ASSERT_EQ (data().notes.size(), 3u);
    std::vector<int> pitches;
    for (const auto& n : data().notes)
    {
        pitches.push_back (n.noteNumber);
        EXPECT_DOUBLE_EQ (n.lengthBeats, 2.0);
    }
    EXPECT_EQ (pitches, std::vector<int> ({ 52, 60, 67 }));
    EXPECT_EQ (undoSteps(), juce::StringArray ("Edit MIDI notes"));

    // Stamping again at the same beat adds nothing and commits nothing.
    view->insertChordAt (start);
    EXPECT_EQ (data().notes.size(), 3u);
    EXPECT_EQ (undoSteps().size(), 1);

    view->selectAllNotes();
    EXPECT_EQ (view->detectChordFromSelection(), "C");
}
