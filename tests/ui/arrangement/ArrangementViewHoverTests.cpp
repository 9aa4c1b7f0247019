#include "ArrangementTestFixture.h"

#include "engine/transport/TransportController.h"

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace
{
/** Restores the process-wide modifier state after a test sets it. */
struct ScopedModifiers
{
    explicit ScopedModifiers (juce::ModifierKeys mods) { juce::ModifierKeys::currentModifiers = mods; }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = {}; }
};

bool cursorIs (juce::Component& c, juce::MouseCursor::StandardCursorType type)
{
    return c.getMouseCursor() == juce::MouseCursor (type);
}
} // namespace

TEST (ArrangementViewHover, CursorsFollowTheZoneUnderThePointer)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 80);
    addClip (track, "Loop", model::ClipType::audio, 2.0, 10.0); // x 40 .. 200, row 32 .. 112
    f.project->getTransportState().setLoopStartBeat (20.0);     // x 400
    f.project->getTransportState().setLoopEndBeat (30.0);
    f.view->layoutTimelineScrollbars();

    struct Case
    {
        const char* label;
        int x, y;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Case cases[] {
        { "ruler near the loop start", 405, 10, juce::MouseCursor::LeftRightResizeCursor },
        { "ruler elsewhere", 300, 10, juce::MouseCursor::NormalCursor },
        { "fade-in handle", 43, 38, juce::MouseCursor::CrosshairCursor },
        { "gain line", 120, 53, juce::MouseCursor::UpDownResizeCursor },
        { "right edge, upper half", 196, 62, juce::MouseCursor::LeftRightResizeCursor },
        { "middle, upper half", 120, 66, juce::MouseCursor::NormalCursor },
        { "lower half drags", 120, 100, juce::MouseCursor::DraggingHandCursor },
        { "empty row", 600, 60, juce::MouseCursor::NormalCursor },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        f.view->mouseMove (f.event ({ c.x, c.y }, {}));
        EXPECT_TRUE (cursorIs (*f.view, c.cursor));
    }

    f.view->setToolMode (ArrangementView::ToolMode::Cut);
    ArrangementViewInspector inspect (*f.view);
    inspect.setSnap (true, 1.0);
    f.view->mouseMove (f.event ({ 131, 90 }, {}));
    EXPECT_TRUE (cursorIs (*f.view, juce::MouseCursor::CrosshairCursor));
    EXPECT_EQ (inspect.cutPreviewX(), f.view->xAtBeat (7.0)); // snapped to the grid
    f.view->mouseMove (f.event ({ 600, 90 }, {}));
    EXPECT_EQ (inspect.cutPreviewX(), -1);
}

TEST (ArrangementViewHover, AltOverTheRightEdgeMarksTheStretchHandle)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 80);
    auto* audio = addClip (track, "Loop", model::ClipType::audio, 2.0, 10.0);
    auto& midiTrack = f.addTrack ("Midi", model::TrackType::midi, 80);
    addClip (midiTrack, "Notes", model::ClipType::midi, 2.0, 10.0);
    f.view->layoutTimelineScrollbars();
    ArrangementViewInspector inspect (*f.view);

    f.view->mouseMove (f.event ({ 196, 62 }, {}));
    EXPECT_TRUE (inspect.stretchHover().isNull());
    {
        ScopedModifiers altHeld (juce::ModifierKeys::altModifier);
        f.view->mouseMove (f.event ({ 196, 62 }, juce::ModifierKeys::altModifier));
        EXPECT_EQ (inspect.stretchHover(), audio->getId());
        f.view->mouseMove (f.event ({ 196, 142 }, juce::ModifierKeys::altModifier)); // a MIDI clip never stretches
        EXPECT_TRUE (inspect.stretchHover().isNull());
    }
}

TEST (ArrangementViewHover, FollowPagesOnlyWhenThePlayheadLeavesTheView)
{
    ArrangementFixture f;
    f.view->layoutTimelineScrollbars();
    auto* transport = f.engine.getTransportController();
    bool follow = true;
    f.view->shouldFollowPlayhead = [&] { return follow; };
    transport->play();

    transport->setPosition (40.0); // x 800: inside
    f.view->timerCallback();
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 0.0);

    transport->setPosition (60.0); // x 1200: outside a 1000 px view
    f.view->timerCallback();
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 60.0 - 0.15 * 1000.0 / 20.0);
    EXPECT_EQ (ArrangementViewInspector (*f.view).playheadPixel(), 150);

    follow = false;
    transport->setPosition (200.0);
    f.view->timerCallback();
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 52.5);
    transport->stop();
}

TEST (ArrangementViewHover, ClickingARunningTranscriptionCancelsIt)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 80);
    auto* clip = addClip (track, "Loop", model::ClipType::audio, 2.0, 10.0);
    f.view->layoutTimelineScrollbars();
    juce::StringArray cancelled;
    f.view->onCancelTranscription = [&] (const juce::String& id) { cancelled.add (id); };

    const auto id = clip->getId().toString();
    f.view->setClipTranscriptionProgress (id, 1.0f, "Done");
    f.gesture ({ { 100, 60 } });
    EXPECT_TRUE (cancelled.isEmpty());

    f.view->setClipTranscriptionProgress (id, 0.4f, "Transcribing");
    f.gesture ({ { 100, 60 } });
    EXPECT_EQ (cancelled, juce::StringArray (id));
    f.gesture ({ { 300, 60 } });
    EXPECT_EQ (cancelled.size(), 1);
}

TEST (ArrangementViewHover, ATrackRemovedMidGestureLeavesTheMoveOnItsOwnTracks)
{
    ArrangementFixture f;
    auto& first = f.addTrack ("First", model::TrackType::midi, 80);
    auto& second = f.addTrack ("Second", model::TrackType::midi, 80);
    auto& third = f.addTrack ("Third", model::TrackType::midi, 80);
    const auto id = addClip (second, "Riff", model::ClipType::midi, 4.0, 6.0)->getId();
    f.view->layoutTimelineScrollbars();
    ArrangementViewInspector (*f.view).setSnap (true, 1.0);

    const juce::Point<int> down { 100, 32 + 80 + 60 };
    f.view->mouseDown (f.event (down));
    ASSERT_TRUE (f.project->removeTrack (first.getId())); // the rows shift up under the gesture
    f.view->mouseDrag (f.event ({ 140, 32 + 60 + 80 }, juce::ModifierKeys::leftButtonModifier, 1, down));
    f.view->mouseUp (f.event ({ 140, 32 + 60 + 80 }, {}, 1, down));

    // The pointer ended on the row now holding Third: one track down from Second.
    EXPECT_NE (third.getClip (id), nullptr);
    const auto names = f.undoNames();
    ASSERT_EQ (names.size(), 1);
    ASSERT_TRUE (f.undo.undo());
    const auto* back = second.getClip (id);
    ASSERT_NE (back, nullptr); // undo returns it to the track it came from
    EXPECT_DOUBLE_EQ (back->getRange().startBeat, 4.0);
}

TEST (ArrangementViewHover, AZeroSizeViewLaysOutAndPaints)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 80);
    addClip (track, "Loop", model::ClipType::audio, 2.0, 10.0);
    f.view->setSize (0, 0);
    f.view->layoutTimelineScrollbars();
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (image);
    f.view->paintEntireComponent (g, true);
    EXPECT_GE (f.view->getViewportWidth(), 1);
    EXPECT_EQ (f.view->clipAtPosition (0, 0).second, nullptr);
}
} // namespace kavrodaw::ui
