#include "ArrangementTestFixture.h"

#include "model/ClipActions.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace
{
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

/** Rows of 80 px from y 32, 20 px per beat, snapping to whole beats. */
struct GestureFixture : ArrangementFixture
{
    GestureFixture (model::TrackType type0 = model::TrackType::midi, model::TrackType type1 = model::TrackType::midi,
                    model::TrackType type2 = model::TrackType::midi)
    {
        tracks[0] = &addTrack ("One", type0);
        tracks[1] = &addTrack ("Two", type1);
        tracks[2] = &addTrack ("Three", type2);
        view->layoutTimelineScrollbars();
        ArrangementViewInspector (*view).setSnap (true, 1.0);
    }

    static int rowTop (int track) { return 32 + 80 * track; }
    static int xOf (double beat) { return (int) (beat * 20.0); }

    void select (std::initializer_list<model::Clip*> clips)
    {
        auto& selection = ArrangementViewInspector (*view).selection();
        selection.clear();
        for (auto* c : clips)
            selection.insert (c->getId().toString());
    }

    /** Undoes every step, checks the project is back, redoes them and checks again. */
    void expectUndoRedoRestores (const juce::String& before, const juce::String& after, int steps)
    {
        for (int i = 0; i < steps; ++i)
            ASSERT_TRUE (undo.undo());
        EXPECT_EQ (tracksXml(), before);
        for (int i = 0; i < steps; ++i)
            ASSERT_TRUE (undo.redo());
        EXPECT_EQ (tracksXml(), after);
    }

    model::Track* tracks[3] {};
};

model::Clip* addAudio (model::Track& track, const juce::String& name, double start, double end)
{
    return addClip (track, name, model::ClipType::audio, start, end);
}

model::Clip* addMidi (model::Track& track, const juce::String& name, double start, double end)
{
    return addClip (track, name, model::ClipType::midi, start, end);
}
} // namespace

TEST (ArrangementViewGestures, MovingThreeClipsDownATrackMakesThreeMoveSteps)
{
    GestureFixture f;
    auto* a = addMidi (*f.tracks[0], "a", 0.0, 2.0);
    auto* b = addMidi (*f.tracks[0], "b", 4.0, 6.0);
    auto* c = addMidi (*f.tracks[0], "c", 8.0, 10.0);
    f.select ({ a, b, c });
    const auto before = f.tracksXml();
    ArrangementFixture::LogCapture log;

    const auto y = GestureFixture::rowTop (0) + 60; // lower half: a move, not a resize
    f.gesture ({ { 20, y }, { 30, y + 40 }, { 40, y + 80 } });

    ASSERT_EQ (f.tracks[1]->getNumClips(), 3);
    EXPECT_EQ (f.tracks[0]->getNumClips(), 0);
    for (const auto& [name, start] : { std::pair { "a", 1.0 }, { "b", 5.0 }, { "c", 9.0 } })
    {
        bool found = false;
        for (const auto& clip : f.tracks[1]->getClips())
            if (clip->getName() == name)
            {
                found = true;
                EXPECT_DOUBLE_EQ (clip->getRange().startBeat, start) << name;
            }
        EXPECT_TRUE (found) << name;
    }

    const auto names = f.undoNames();
    ASSERT_EQ (names.size(), 3);
    for (const auto& n : names)
        EXPECT_EQ (n, "Move clip");
    EXPECT_TRUE (log.contains ("Multi-clip move: 3 clip(s) moved, deltaTrack=1"));

    // The clips themselves change track: whatever holds them still holds the live clip.
    const auto ids = std::vector { a->getId(), b->getId(), c->getId() };
    EXPECT_EQ (f.tracks[1]->getClip (ids[0]), a);
    EXPECT_EQ (f.tracks[1]->getClip (ids[1]), b);
    EXPECT_EQ (f.tracks[1]->getClip (ids[2]), c);

    f.expectUndoRedoRestores (before, f.tracksXml(), 3);
    EXPECT_EQ (f.tracks[1]->getClip (ids[0]), a);
}

TEST (ArrangementViewGestures, SelectedClipBoundsFollowEveryChangeOfTheSelection)
{
    GestureFixture f;
    auto* a = addMidi (*f.tracks[0], "a", 0.0, 2.0);
    auto* b = addMidi (*f.tracks[1], "b", 4.0, 6.0);
    ArrangementViewInspector inspector (*f.view);
    auto& selection = inspector.selection();
    const auto boundsOf = [&] (std::initializer_list<model::Clip*> clips)
    {
        f.select (clips);
        return inspector.selectedClipsBounds();
    };

    const auto onlyA = boundsOf ({ a });
    const auto onlyB = boundsOf ({ b }); // the same size of selection, another clip
    EXPECT_EQ (onlyA, juce::Rectangle<int> (0, GestureFixture::rowTop (0), 40, f.tracks[0]->getHeight()));
    EXPECT_EQ (onlyB, juce::Rectangle<int> (80, GestureFixture::rowTop (1), 40, f.tracks[1]->getHeight()));
    EXPECT_EQ (boundsOf ({ b }), onlyB); // equal ids in new strings
    EXPECT_EQ (boundsOf ({ a, b }), onlyA.getUnion (onlyB));

    selection.erase (a->getId().toString());
    EXPECT_EQ (inspector.selectedClipsBounds(), onlyB);
    selection.clear();
    EXPECT_TRUE (inspector.selectedClipsBounds().isEmpty());
    selection.insert (a->getId().toString());
    EXPECT_EQ (inspector.selectedClipsBounds(), onlyA);
    selection.insert ("not an id");
    EXPECT_EQ (inspector.selectedClipsBounds(), onlyA);
}

TEST (ArrangementViewGestures, MovesStayOnTheirRowsOutsideTheTracksAndClickingMakesNoStep)
{
    GestureFixture f;
    auto* a = addMidi (*f.tracks[2], "a", 4.0, 6.0);
    const auto y = GestureFixture::rowTop (2) + 60;

    f.project->markClean();
    f.gesture ({ { GestureFixture::xOf (5.0), y } }); // a click
    EXPECT_EQ (f.undoNames().size(), 0);
    EXPECT_FALSE (f.project->isDirty()) << "a click changes nothing";

    // Nor does the double-click that opens the piano roll.
    int opened = 0;
    f.view->onOpenPianoRoll = [&] (model::Track&, model::Clip&) { ++opened; };
    f.gesture ({ { GestureFixture::xOf (5.0), y } });
    f.view->mouseDown (f.event ({ GestureFixture::xOf (5.0), y }, left, 2));
    f.view->mouseUp (f.event ({ GestureFixture::xOf (5.0), y }, {}, 2));
    EXPECT_EQ (opened, 1);
    EXPECT_FALSE (f.project->isDirty());

    // Below the last track the row offset is 0; the grab offset keeps the start on the grid.
    f.gesture ({ { GestureFixture::xOf (4.3), y }, { GestureFixture::xOf (6.5), 590 } });
    EXPECT_EQ (f.tracks[2]->getClip (a->getId()), a);
    EXPECT_DOUBLE_EQ (a->getRange().startBeat, 6.0);
    EXPECT_DOUBLE_EQ (a->getRange().endBeat, 8.0);
    EXPECT_EQ (f.undoNames().size(), 1);
}

TEST (ArrangementViewGestures, FadesOfThreeSelectedClipsFollowThePressedOne)
{
    GestureFixture f (model::TrackType::audio, model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 0.0, 8.0);
    auto* b = addAudio (*f.tracks[0], "b", 10.0, 12.0);
    auto* c = addAudio (*f.tracks[1], "c", 0.0, 4.0);
    f.select ({ a, b, c });
    const auto before = f.tracksXml();
    ArrangementFixture::LogCapture log;

    const auto y = GestureFixture::rowTop (0) + 5; // the fade handle band
    f.gesture ({ { 3, y }, { 40, y }, { 60, y } });

    EXPECT_DOUBLE_EQ (a->getAudioData()->fadeInLength, 3.0);
    EXPECT_NEAR (b->getAudioData()->fadeInLength, 1.9999, 1.0e-9);
    EXPECT_DOUBLE_EQ (c->getAudioData()->fadeInLength, 3.0);
    EXPECT_EQ (a->getAudioData()->fadeInType, model::ClipFadeType::linear);

    const auto names = f.undoNames();
    ASSERT_EQ (names.size(), 3);
    for (const auto& n : names)
        EXPECT_EQ (n, "Edit clip");
    EXPECT_TRUE (log.contains ("Multi-clip fade: 3 clip(s) modified"));
    f.expectUndoRedoRestores (before, f.tracksXml(), 3);
}

TEST (ArrangementViewGestures, AFadeInStopsBeforeTheFadeOut)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 0.0, 4.0);
    a->getOrCreateAudioData().fadeOutLength = 1.0;
    const auto y = GestureFixture::rowTop (0) + 5;
    f.gesture ({ { 3, y }, { 79, y } });
    EXPECT_NEAR (a->getAudioData()->fadeInLength, 2.9999, 1.0e-9);
}

TEST (ArrangementViewGestures, StretchAndResizeOfTwoClipsLogTheirKind)
{
    struct Case
    {
        const char* label;
        juce::ModifierKeys mods;
        const char* logLine;
        double aRatio, bLength;
    };
    const Case cases[] {
        { "Alt: time-stretch", alt, "Multi-clip resize: stretch, 2 clip(s) modified", 2.0, 2.0 },
        { "plain: geometry", left, "Multi-clip resize: geometry, 2 clip(s) modified", 1.0, 0.125 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        GestureFixture f (model::TrackType::audio, model::TrackType::audio);
        ArrangementViewInspector (*f.view).setSnap (false, 1.0);
        auto* a = addAudio (*f.tracks[0], "a", 0.0, 8.0);
        auto* b = addAudio (*f.tracks[1], "b", 0.0, 4.0);
        a->getOrCreateAudioData().sourceFilePath = {};
        f.select ({ a, b });
        const auto before = f.tracksXml();
        ArrangementFixture::LogCapture log;

        // Right edge of a (x 160), below the fade band and away from the gain line.
        const auto y = GestureFixture::rowTop (0) + 28;
        f.view->mouseDown (f.event ({ 158, y }, c.mods));
        ASSERT_TRUE (ArrangementViewInspector (*f.view).resizeArmed());
        f.view->mouseDrag (f.event ({ 80, y }, c.mods, 1, { 158, y }));
        f.view->mouseUp (f.event ({ 80, y }, c.mods.withoutMouseButtons(), 1, { 158, y }));

        // Both shorten a to 4 beats; a stretch scales b with it, a plain resize takes
        // the same 4 beats off b, which stops at the 0.125-beat minimum.
        EXPECT_DOUBLE_EQ (a->getRange().getLengthBeats(), 4.0);
        EXPECT_NEAR (a->getAudioData()->timeStretchRatio, c.aRatio, 1.0e-9);
        EXPECT_NEAR (b->getRange().getLengthBeats(), c.bLength, 1.0e-9);
        EXPECT_TRUE (log.contains (c.logLine));
        EXPECT_EQ (f.undoNames().size(), 2);
        f.expectUndoRedoRestores (before, f.tracksXml(), 2);
    }
}

TEST (ArrangementViewGestures, LeftTrimMovesTheSourceOffsetAndARightTrimDoesNot)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 4.0, 8.0); // x 80 .. 160
    const auto y = GestureFixture::rowTop (0) + 28;

    // At offset 0 the start cannot move left.
    f.gesture ({ { 81, y }, { 40, y } });
    EXPECT_DOUBLE_EQ (a->getRange().startBeat, 4.0);
    EXPECT_EQ (f.undoNames().size(), 0);

    f.gesture ({ { 81, y }, { 100, y } }); // one beat right at 120 BPM
    EXPECT_DOUBLE_EQ (a->getRange().startBeat, 5.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 0.5);
    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Resize clip");

    ASSERT_TRUE (f.undo.undo());
    EXPECT_DOUBLE_EQ (a->getRange().startBeat, 4.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 0.0);

    // The file moves at the speed the clip plays it: an octave up without keeping the
    // pitch twice as fast, keeping it at the stretch ratio alone.
    for (const bool keepPitch : { false, true })
    {
        auto data = *a->getAudioData();
        data.transposeSemitones = 12;
        data.preservePitch = keepPitch;
        a->setAudioData (data);
        f.gesture ({ { 81, y }, { 100, y } });
        EXPECT_DOUBLE_EQ (a->getRange().startBeat, 5.0);
        EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, keepPitch ? 0.5 : 1.0) << "keeping the pitch: " << keepPitch;
        ASSERT_TRUE (f.undo.undo());
    }
}

// A reversed clip is the mirror of its forward read: its end plays the offset and its start
// the far end of the stretch, so a trim moves the offset at the edge that plays it.
TEST (ArrangementViewGestures, AReversedClipsTrimsKeepWhatPlaysElsewhereInPlace)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 4.0, 8.0); // x 80 .. 160
    auto data = *a->getAudioData();
    data.reversed = true;
    data.sourceOffset = 1.0;
    a->setAudioData (data);
    const auto y = GestureFixture::rowTop (0) + 28;

    f.gesture ({ { 81, y }, { 100, y } }); // the start one beat right
    EXPECT_DOUBLE_EQ (a->getRange().startBeat, 5.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 1.0);
    ASSERT_TRUE (f.undo.undo());

    f.gesture ({ { 158, y }, { 140, y } }); // the end one beat left: half a second of the file
    EXPECT_DOUBLE_EQ (a->getRange().endBeat, 7.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 1.5);
    ASSERT_TRUE (f.undo.undo());
    EXPECT_DOUBLE_EQ (a->getRange().endBeat, 8.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 1.0);

    // Lengthened at its end, it reaches the file's start and no further.
    f.gesture ({ { 158, y }, { 260, y } });
    EXPECT_DOUBLE_EQ (a->getRange().endBeat, 10.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 0.0);
}

TEST (ArrangementViewGestures, LeftTrimMeasuresSecondsAtTheClipAfterATempoChange)
{
    GestureFixture f (model::TrackType::audio);
    f.project->getTempoMap().setTempo (120.0);
    f.project->getTempoMap().addTempoChange ({ 8.0, 60.0, 4, 4 });
    auto* a = addAudio (*f.tracks[0], "a", 8.0, 16.0); // x 160 .. 320
    const auto y = GestureFixture::rowTop (0) + 28;
    f.gesture ({ { 161, y }, { 200, y } }); // to beat 10: two beats at 60 BPM
    EXPECT_DOUBLE_EQ (a->getRange().startBeat, 10.0);
    EXPECT_DOUBLE_EQ (a->getAudioData()->sourceOffset, 2.0);
}

TEST (ArrangementViewGestures, CuttingAMidiClipSplitsItsNotesInOneUndoStep)
{
    GestureFixture f;
    auto* clip = addMidi (*f.tracks[0], "Keys", 0.0, 8.0);
    clip->getOrCreateMidiData().addNote ({ 60, 0.8f, 3.0, 3.0, 1 });
    const auto id = clip->getId();
    const auto before = f.tracksXml();

    f.view->setToolMode (ArrangementView::ToolMode::Cut);
    f.gesture ({ { 80, GestureFixture::rowTop (0) + 40 } });

    ASSERT_EQ (f.tracks[0]->getNumClips(), 2);
    const auto* leftPart = f.tracks[0]->getClip (id);
    ASSERT_NE (leftPart, nullptr);
    EXPECT_DOUBLE_EQ (leftPart->getRange().endBeat, 4.0);
    ASSERT_EQ (leftPart->getMidiData()->notes.size(), 1u);
    EXPECT_DOUBLE_EQ (leftPart->getMidiData()->notes[0].startBeat, 3.0);
    EXPECT_DOUBLE_EQ (leftPart->getMidiData()->notes[0].lengthBeats, 1.0);

    const auto* rightPart = f.tracks[0]->getClips()[1].get();
    EXPECT_EQ (rightPart->getName(), "Keys (R)");
    EXPECT_DOUBLE_EQ (rightPart->getRange().startBeat, 4.0);
    ASSERT_EQ (rightPart->getMidiData()->notes.size(), 1u);
    EXPECT_DOUBLE_EQ (rightPart->getMidiData()->notes[0].startBeat, 0.0);
    EXPECT_DOUBLE_EQ (rightPart->getMidiData()->notes[0].lengthBeats, 2.0);

    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Cut clip");
    f.expectUndoRedoRestores (before, f.tracksXml(), 1);

    // A cut within 0.0001 beats of an end does nothing.
    ArrangementViewInspector (*f.view).setSnap (false, 1.0);
    ArrangementViewInspector (*f.view).setZoom (400.0, 0.0);
    f.gesture ({ { 0, GestureFixture::rowTop (0) + 40 } });
    EXPECT_EQ (f.tracks[0]->getNumClips(), 2);
}

TEST (ArrangementViewGestures, AltCopiesStartNoEarlierThanBeatZeroAndKeepTrackKinds)
{
    GestureFixture f (model::TrackType::midi, model::TrackType::audio);
    auto* four = addMidi (*f.tracks[0], "four", 4.0, 6.0);
    auto* eight = addMidi (*f.tracks[0], "eight", 8.0, 10.0);
    f.select ({ four, eight });
    const auto before = f.tracksXml();
    const auto y = GestureFixture::rowTop (0) + 60;

    // Grab the clip at 8 and drop its copy at 2: the other copy would start at -2.
    f.gesture ({ { GestureFixture::xOf (8.0), y }, { GestureFixture::xOf (2.0), y } }, alt);

    ASSERT_EQ (f.tracks[0]->getNumClips(), 4);
    std::vector<double> starts;
    for (const auto& c : f.tracks[0]->getClips())
        starts.push_back (c->getRange().startBeat);
    std::sort (starts.begin(), starts.end());
    EXPECT_EQ (starts, (std::vector<double> { 0.0, 2.0, 4.0, 8.0 }));
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 2u);
    EXPECT_EQ (f.view->getSelectedClipIds().count (four->getId().toString()), 0u);
    EXPECT_EQ (f.undoNames().size(), 2);
    f.expectUndoRedoRestores (before, f.tracksXml(), 2);

    // A MIDI clip copied onto the audio track is left out.
    f.select ({ four });
    f.gesture ({ { GestureFixture::xOf (4.5), y }, { GestureFixture::xOf (4.5), GestureFixture::rowTop (1) + 60 } }, alt);
    EXPECT_EQ (f.tracks[1]->getNumClips(), 0);
}

TEST (ArrangementViewGestures, AMoveCommitsCrossfadesInTheSameUndoStep)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 0.0, 4.0);
    auto* b = addAudio (*f.tracks[0], "b", 8.0, 12.0);
    const auto before = f.tracksXml();
    const auto y = GestureFixture::rowTop (0) + 60;

    f.gesture ({ { GestureFixture::xOf (9.0), y }, { GestureFixture::xOf (4.0), y } }); // b to 3 .. 7
    EXPECT_DOUBLE_EQ (b->getRange().startBeat, 3.0);
    EXPECT_TRUE (a->getAudioData()->hasActiveCrossfade() || b->getAudioData()->hasActiveCrossfade());
    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Move clip");

    // One undo takes the move and its crossfade links back.
    f.expectUndoRedoRestores (before, f.tracksXml(), 1);
    ASSERT_TRUE (f.undo.undo());
    EXPECT_FALSE (a->getAudioData()->hasActiveCrossfade());
    EXPECT_FALSE (b->getAudioData()->hasActiveCrossfade());
}

TEST (ArrangementViewGestures, GainMovesInHalfDecibelSteps)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 0.0, 8.0);
    const auto top = GestureFixture::rowTop (0) + 2; // rectangle 75 px tall, 0 dB at top + 18.75
    const auto before = f.tracksXml();
    f.gesture ({ { 80, top + 19 }, { 80, top + 30 } });

    const auto gain = a->getAudioData()->gainDb;
    EXPECT_FLOAT_EQ (gain * 2.0f, std::round (gain * 2.0f));
    EXPECT_LT (gain, 0.0f);
    f.gesture ({ { 80, (int) ArrangementView::gainDbToNormY (gain, (float) top, 75.0f) }, { 80, top - 500 } });
    EXPECT_FLOAT_EQ (a->getAudioData()->gainDb, 12.0f);
    EXPECT_EQ (f.undoNames().size(), 2);
    f.expectUndoRedoRestores (before, f.tracksXml(), 2);
}

TEST (ArrangementViewGestures, AClipDeletedMidGestureIsSkipped)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 0.0, 8.0);
    const auto id = a->getId();
    const auto y = GestureFixture::rowTop (0) + 60;

    struct Case
    {
        const char* label;
        juce::Point<int> press;
    };
    const Case cases[] { { "move", { 80, y } }, { "resize", { 158, GestureFixture::rowTop (0) + 28 } },
                         { "fade", { 3, GestureFixture::rowTop (0) + 5 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        if (f.tracks[0]->getClip (id) == nullptr)
        {
            ASSERT_TRUE (f.undo.undo());
        }
        ASSERT_NE (f.tracks[0]->getClip (id), nullptr);
        const auto steps = f.undoNames().size();
        f.view->mouseDown (f.event (c.press));
        ASSERT_TRUE (f.executor.perform (std::make_unique<model::DeleteClipAction> (*f.project, id)));
        f.view->mouseDrag (f.event ({ 120, c.press.y }, left, 1, c.press));
        f.view->mouseUp (f.event ({ 120, c.press.y }, {}, 1, c.press));
        EXPECT_EQ (f.undoNames().size(), steps + 1); // only the deletion
    }
}

TEST (ArrangementViewGestures, SelectionRectangleReplacesTheSelectionEvenWithShift)
{
    GestureFixture f;
    auto* a = addMidi (*f.tracks[0], "a", 0.0, 2.0);
    auto* b = addMidi (*f.tracks[1], "b", 4.0, 6.0);
    auto* far = addMidi (*f.tracks[2], "far", 30.0, 32.0);
    f.select ({ far });

    f.gesture ({ { 200, 40 }, { 100, 100 }, { 50, 130 } }, shift);
    const auto& selected = f.view->getSelectedClipIds();
    EXPECT_EQ (selected.count (b->getId().toString()), 1u);
    EXPECT_EQ (selected.count (far->getId().toString()), 0u);
    EXPECT_EQ (selected.count (a->getId().toString()), 0u);
    EXPECT_FALSE (ArrangementViewInspector (*f.view).rubberBandActive());
}

TEST (ArrangementViewGestures, PressesChooseSelectionAndDoubleClicksOpenEditors)
{
    GestureFixture f (model::TrackType::midi, model::TrackType::audio, model::TrackType::instrument);
    auto* a = addMidi (*f.tracks[0], "a", 0.0, 4.0);
    auto* b = addMidi (*f.tracks[0], "b", 6.0, 8.0);
    std::set<juce::Uuid> selectedTracks;
    f.view->setSelectedTrackIds (&selectedTracks);
    int trackSelectionChanges = 0;
    f.view->onTrackSelectionChanged = [&] { ++trackSelectionChanges; };
    model::Clip* opened = nullptr;
    f.view->onOpenPianoRoll = [&] (model::Track&, model::Clip& clip) { opened = &clip; };
    const auto y = GestureFixture::rowTop (0) + 60;

    f.select ({ a, b });
    f.gesture ({ { 40, y } }); // a plain press on a selected clip keeps the selection
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 2u);
    f.gesture ({ { 40, y } }, shift); // Shift toggles it out
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 1u);

    f.view->mouseDown (f.event ({ 40, y }, left, 2));
    f.view->mouseUp (f.event ({ 40, y }, {}, 2));
    EXPECT_EQ (opened, a);

    // Empty part of the instrument track: the track is selected; a double-click makes a clip.
    const auto y2 = GestureFixture::rowTop (2) + 40;
    f.gesture ({ { GestureFixture::xOf (10.3), y2 } });
    EXPECT_EQ (selectedTracks, (std::set<juce::Uuid> { f.tracks[2]->getId() }));
    EXPECT_EQ (trackSelectionChanges, 1);
    EXPECT_TRUE (f.view->getSelectedClipIds().empty());
    f.view->mouseDown (f.event ({ GestureFixture::xOf (10.3), y2 }, left, 2));
    f.view->mouseUp (f.event ({ GestureFixture::xOf (10.3), y2 }, {}, 2));
    ASSERT_EQ (f.tracks[2]->getNumClips(), 1);
    EXPECT_DOUBLE_EQ (f.tracks[2]->getClips()[0]->getRange().startBeat, 10.0);
    EXPECT_EQ (f.tracks[2]->getClips()[0]->getName(), "MIDI Clip 1");
    EXPECT_EQ (f.undoNames()[0], "Add clip");

    // Command double-click opens the prompt bar instead; an audio track does nothing more.
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    f.view->mouseDown (f.event ({ GestureFixture::xOf (20.0), y2 }, cmd, 2));
    EXPECT_TRUE (ArrangementViewInspector (*f.view).promptBarVisible());
    f.view->mouseDown (f.event ({ 300, GestureFixture::rowTop (1) + 40 }, left, 2));
    EXPECT_EQ (f.tracks[1]->getNumClips(), 0);
}

TEST (ArrangementViewGestures, RightClickRecordsTheContextAndOpensTheMenu)
{
    GestureFixture f;
    auto* a = addMidi (*f.tracks[1], "a", 0.0, 4.0);
    f.select ({ a });
    int menusShown = 0;
    f.view->showPopupMenu = [&] (const juce::PopupMenu&, juce::Rectangle<int>, std::function<void (int)>) { ++menusShown; };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    f.view->mouseDown (f.event ({ GestureFixture::xOf (7.4), GestureFixture::rowTop (1) + 10 }, right));
    ArrangementViewInspector inspect (*f.view);
    EXPECT_EQ (inspect.contextTrack(), 1);
    EXPECT_DOUBLE_EQ (inspect.contextBeat(), 7.0);
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 1u);
    EXPECT_FALSE (inspect.clipDragArmed());
    EXPECT_EQ (menusShown, 1);
}

TEST (ArrangementViewGestures, RulerHandlesLoopAndSongEnd)
{
    GestureFixture f;
    auto& loop = f.project->getTransportState();
    loop.setLoopStartBeat (4.0);  // x 80
    loop.setLoopEndBeat (8.0);    // x 160
    f.view->ensureSongEndMarker(); // "End" at 128: off screen at x 2560
    ArrangementViewInspector inspect (*f.view);

    struct Case
    {
        const char* label;
        int x, mode;
    };
    const Case cases[] { { "near the loop start", 85, 2 }, { "near the loop end", 152, 3 }, { "elsewhere scrubs", 300, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        f.view->mouseDown (f.event ({ c.x, 10 }));
        EXPECT_EQ (inspect.rulerDragMode(), c.mode);
        f.view->mouseUp (f.event ({ c.x, 10 }, {}));
    }
    EXPECT_DOUBLE_EQ (f.engine.getTransportController()->getPositionBeats(), 15.0);

    // Dragging the start past the end pushes the end 1/64 beat after the pointer.
    f.gesture ({ { 80, 10 }, { 240, 10 } });
    EXPECT_DOUBLE_EQ (loop.getLoopStartBeat(), 12.0);
    EXPECT_DOUBLE_EQ (loop.getLoopEndBeat(), 12.0 + 1.0 / 64.0);
    EXPECT_EQ (f.undoNames().size(), 0);
}

TEST (ArrangementViewGestures, WheelScrollsAndZoomsWithinRange)
{
    GestureFixture f;
    for (int i = 0; i < 10; ++i)
        f.addTrack ("More", model::TrackType::midi);
    f.view->layoutTimelineScrollbars();
    ArrangementViewInspector inspect (*f.view);
    std::vector<int> reported;
    f.view->onVerticalScroll = [&] (int offset) { reported.push_back (offset); };

    juce::MouseWheelDetails wheel {};
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);

    wheel.deltaY = 0.5f;
    f.view->mouseWheelMove (f.event ({ 200, 200 }, cmd), wheel);
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 23.0, 1.0e-9);
    EXPECT_EQ (f.view->getZoomHistorySize(), 1u);

    inspect.setZoom (20.0, 10.0);
    wheel.deltaX = 0.3f;
    wheel.deltaY = 0.2f;
    f.view->mouseWheelMove (f.event ({ 200, 200 }, {}), wheel); // 48 px towards the start
    EXPECT_NEAR (f.view->getHorizontalOffsetBeats(), 10.0 - 48.0 / 20.0, 1.0e-6);

    wheel.deltaX = 0.0f;
    wheel.deltaY = -10.0f;
    f.view->mouseWheelMove (f.event ({ 200, 200 }, {}), wheel); // far down: clamped
    EXPECT_EQ (f.view->getVerticalOffset(), f.view->maxVerticalOffset());
    EXPECT_EQ (reported.back(), f.view->maxVerticalOffset());

    wheel.deltaY = 10.0f;
    f.view->mouseWheelMove (f.event ({ 200, 200 }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), wheel);
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 0.0);
}

TEST (ArrangementViewGestures, AltDragOnEmptySpaceChoosesAnAxisThenZoomsOrPans)
{
    GestureFixture f;
    ArrangementViewInspector inspect (*f.view);
    const juce::Point<int> start { 400, 300 };

    f.view->mouseDown (f.event (start, alt));
    f.view->mouseDrag (f.event (start + juce::Point<int> (2, 2), alt, 1, start));
    EXPECT_EQ (inspect.zoomDragMode(), 0);
    f.view->mouseDrag (f.event (start + juce::Point<int> (0, -200), alt, 1, start));
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 20.0 * std::exp (1.8), 1.0e-6);
    f.view->mouseUp (f.event (start + juce::Point<int> (0, -200), juce::ModifierKeys::altModifier, 1, start));
    EXPECT_EQ (inspect.zoomDragMode(), 0);

    inspect.setZoom (20.0, 20.0);
    f.view->mouseDown (f.event (start, alt));
    f.view->mouseDrag (f.event (start + juce::Point<int> (5, 4), alt, 1, start));
    EXPECT_EQ (inspect.zoomDragMode(), 2);
    f.view->mouseDrag (f.event (start + juce::Point<int> (100, 300), alt, 1, start));
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 15.0);
    EXPECT_DOUBLE_EQ (f.view->getPixelsPerBeat(), 20.0);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST (ArrangementViewGestures, AudioDoubleClicksOpenTheCrossfadeEditorOrTheInspector)
{
    GestureFixture f (model::TrackType::audio);
    auto* a = addAudio (*f.tracks[0], "a", 0.0, 4.0);
    addAudio (*f.tracks[0], "b", 3.0, 8.0);
    model::Clip* inspected = nullptr;
    f.view->onOpenAudioInspector = [&] (model::Track&, model::Clip& c) { inspected = &c; };
    int editors = 0;
    f.view->createCrossfadeEditor = [&] (const model::CrossfadeRegion&, std::function<void()>)
    {
        ++editors;
        return std::make_unique<juce::Component>();
    };
    const auto y = GestureFixture::rowTop (0) + 60;

    f.view->mouseDown (f.event ({ 30, y }, left, 2));
    f.view->mouseUp (f.event ({ 30, y }, {}, 2));
    EXPECT_EQ (inspected, a);
    EXPECT_EQ (editors, 0);

    f.view->mouseDown (f.event ({ 70, y }, left, 2)); // beat 3.5: inside the overlap
    f.view->mouseUp (f.event ({ 70, y }, {}, 2));
    EXPECT_EQ (editors, 1);
    EXPECT_NE (f.view->getCrossfadeEditor(), nullptr);
}

TEST (ArrangementViewGestures, RulerPicksTheNearerHandleAndTheSongEnd)
{
    GestureFixture f;
    ArrangementViewInspector inspect (*f.view);
    auto& loop = f.project->getTransportState();
    loop.setLoopStartBeat (4.0); // x 80
    loop.setLoopEndBeat (4.8125); // x 96: both handles within reach
    inspect.setSnap (false, 1.0);

    struct Case
    {
        const char* label;
        int x, mode;
    };
    const Case cases[] { { "only the start within 9 px", 87, 2 },
                         { "equal distances at the middle take the start", 88, 2 },
                         { "only the end within 9 px", 89, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        f.view->mouseDown (f.event ({ c.x, 10 }));
        EXPECT_EQ (inspect.rulerDragMode(), c.mode);
        f.view->mouseUp (f.event ({ c.x, 10 }, {}));
    }

    // The song end marker at beat 128 is grabbed 8 px away and dragged to beat 150.
    f.view->ensureSongEndMarker();
    inspect.setZoom (20.0, 100.0); // beat 128 at x 560
    f.gesture ({ { 568, 10 }, { 1000, 10 } });
    EXPECT_DOUBLE_EQ (f.view->findMarkerByName ("End")->getPositionInBeats(), 150.0);
    EXPECT_DOUBLE_EQ (inspect.songEndBeat(), 150.0);
    EXPECT_EQ (f.undoNames().size(), 0);

    // Dragging the loop end before the start pushes the start back, never below 0.
    inspect.setZoom (20.0, 0.0);
    f.gesture ({ { 96, 10 }, { 0, 10 } });
    EXPECT_DOUBLE_EQ (loop.getLoopStartBeat(), 0.0);
    EXPECT_DOUBLE_EQ (loop.getLoopEndBeat(), 1.0 / 64.0);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST (ArrangementViewGestures, AltClickCopiesInPlaceAndPlainMovesIgnoreTrackKinds)
{
    GestureFixture f (model::TrackType::audio, model::TrackType::midi);
    auto* a = addAudio (*f.tracks[0], "a", 2.0, 4.0);
    auto* b = addAudio (*f.tracks[0], "b", 6.0, 8.0);
    f.select ({ a, b });
    const auto y = GestureFixture::rowTop (0) + 60;

    f.gesture ({ { GestureFixture::xOf (3.0), y } }, alt); // no movement
    ASSERT_EQ (f.tracks[0]->getNumClips(), 4);
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 2u);
    EXPECT_EQ (f.view->getSelectedClipIds().count (a->getId().toString()), 0u);
    int onA = 0, onB = 0;
    for (const auto& c : f.tracks[0]->getClips())
    {
        onA += c->getRange().startBeat == 2.0 ? 1 : 0;
        onB += c->getRange().startBeat == 6.0 ? 1 : 0;
    }
    EXPECT_EQ (onA, 2);
    EXPECT_EQ (onB, 2);

    // A plain move takes an audio clip onto the MIDI track: the copy of b, drawn over b, is
    // the one the press meets.
    model::Clip* copy = nullptr;
    for (const auto& c : f.tracks[0]->getClips())
        if (c->getRange().startBeat == 6.0 && c->getId() != b->getId())
            copy = c.get();
    ASSERT_NE (copy, nullptr);
    const auto id = copy->getId();
    f.select ({ copy });
    f.gesture ({ { GestureFixture::xOf (7.0), y }, { GestureFixture::xOf (7.0), GestureFixture::rowTop (1) + 60 } });
    EXPECT_NE (f.tracks[1]->getClip (id), nullptr);
}
// A section dragged far out pushed End after it; the drag's undo left End there, so every
// "Entire Project" bounce stayed that long. End now comes back with the content that pushed
// it, to where it stood; where the user drags End it stays.
TEST (ArrangementViewGestures, EndComesBackWhenTheContentThatPushedItOutIsUndone)
{
    GestureFixture f;
    f.view->ensureSongEndMarker();
    const auto endAt = [&] { return f.view->findMarkerByName ("End")->getPositionInBeats(); };
    ASSERT_DOUBLE_EQ (endAt(), 128.0);

    model::Marker section ("Far", 16.0, 8.0, juce::Colours::red);
    section.setId (juce::Uuid());
    ASSERT_TRUE (f.executor.perform (std::make_unique<model::AddMarkerAction> (*f.project, section.toValueTree())));
    const auto id = section.getId();
    f.undo.beginNewTransaction();
    ASSERT_TRUE (f.executor.perform (std::make_unique<model::MoveMarkerAction> (*f.project, id, 16.0, 300.0)));
    f.view->ensureSongEndMarker();
    EXPECT_DOUBLE_EQ (endAt(), 332.0);

    ASSERT_TRUE (f.undo.undo());
    f.view->ensureSongEndMarker();
    EXPECT_DOUBLE_EQ (endAt(), 128.0) << "End stood there before the drag pushed it";
    ASSERT_TRUE (f.undo.redo());
    f.view->ensureSongEndMarker();
    EXPECT_DOUBLE_EQ (endAt(), 332.0);

    // Put by the user (as the ruler's drag does), End stays where it was put, also after the content goes.
    f.project->getMarkerTrack()->moveMarker (f.view->findMarkerByName ("End")->getId(), 400.0);
    f.view->ensureSongEndMarker();
    ASSERT_TRUE (f.undo.undo());
    f.view->ensureSongEndMarker();
    EXPECT_DOUBLE_EQ (endAt(), 400.0);
}
} // namespace kavrodaw::ui
