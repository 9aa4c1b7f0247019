#include "ArrangementTestFixture.h"

#include "engine/transport/TransportController.h"
#include "model/AutomationLane.h"

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace
{
/** Tracks 80 | 40 + one 60 px lane | collapsed folder 60 (child hidden) | 50. */
struct BandsFixture : ArrangementFixture
{
    BandsFixture()
    {
        t0 = &addTrack ("Drums", model::TrackType::audio, 80);
        t1 = &addTrack ("Bass", model::TrackType::midi, 40);
        model::AutomationTarget target;
        target.trackOrBusId = t1->getId();
        t1->getOrCreateLane (target)->setVisible (true);
        folder = &addTrack ("Folder", model::TrackType::folder, 60);
        child = &addTrack ("Pad", model::TrackType::instrument, 70);
        t4 = &addTrack ("Vox", model::TrackType::audio, 50);
        project->addTrackToFolder (child->getId(), folder->getId());
        folder->setFolderCollapsed (true);
        for (int i = 0; i < 10; ++i)
            addTrack ("Filler " + juce::String (i), model::TrackType::audio, 80);
        view->layoutTimelineScrollbars();
    }

    int indexOf (const model::Track* track) const { return track->getIndex(); }

    model::Track *t0 = nullptr, *t1 = nullptr, *folder = nullptr, *child = nullptr, *t4 = nullptr;
};
} // namespace

TEST (ArrangementViewGeometry, TrackBandsIncludeLanesAndSkipCollapsedChildren)
{
    BandsFixture f;
    ArrangementViewInspector inspect (*f.view);
    const auto folderIndex = f.indexOf (f.folder);
    const auto t4Index = f.indexOf (f.t4);

    EXPECT_EQ (f.view->totalTrackHeight (*f.t1), 100);
    EXPECT_EQ (f.view->totalTrackHeight (*f.child), 0);
    EXPECT_EQ (f.view->trackYStart (t4Index), 240);

    struct Case
    {
        const char* label;
        int offset, y, expected;
    };
    const Case cases[] {
        { "ruler above the first row", 0, 31, -1 },
        { "first pixel of the first row", 0, 32, 0 },
        { "last pixel of the first row", 0, 111, 0 },
        { "clip row of the lane track", 0, 112, 1 },
        { "automation lane belongs to its track", 0, 200, 1 },
        { "collapsed folder row", 0, 212, folderIndex },
        { "row after the hidden child", 0, 272, t4Index },
        { "scrolled: y inside the ruler maps to the band holding 78", 100, 10, 0 },
        { "scrolled: 100 px down lands in the lane track", 100, 60, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        inspect.setVerticalOffsetRaw (c.offset);
        EXPECT_EQ (f.view->trackIndexAtY (c.y), c.expected);
    }
}

TEST (ArrangementViewGeometry, ClipLookupHonoursEdgesRowsAndDrawingOrder)
{
    BandsFixture f;
    auto* a = addClip (*f.t0, "A", model::ClipType::audio, 2.0, 4.0);
    auto* lane = addClip (*f.t1, "Lane", model::ClipType::midi, 0.0, 4.0);
    addClip (*f.t4, "First", model::ClipType::audio, 0.0, 4.0);
    auto* second = addClip (*f.t4, "Second", model::ClipType::audio, 1.0, 5.0);

    struct Case
    {
        const char* label;
        int x, y;
        int track;
        model::Clip* clip;
    };
    const Case cases[] {
        { "left edge pixel", 40, 40, 0, a },
        { "last pixel inside", 79, 40, 0, a },
        { "right edge pixel misses", 80, 40, 0, nullptr },
        { "left of the clip", 39, 111, 0, nullptr },
        { "lane track clip row", 10, 112, 1, lane },
        { "automation lane is not a hit area", 10, 160, -1, nullptr },
        { "overlap resolved by the clip drawn on top (the later in the list)", 30, 280, f.t4->getIndex(), second },
        { "above every row", 10, 20, -1, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto [track, clip] = f.view->clipAtPosition (c.x, c.y);
        EXPECT_EQ (track, c.track);
        EXPECT_EQ (clip, c.clip);
    }
}

TEST (ArrangementViewGeometry, FadeGainAndResizeZones)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 80);
    auto* clip = addClip (track, "Loop", model::ClipType::audio, 2.0, 10.0); // x 40, width 160
    f.view->layoutTimelineScrollbars();
    const int top = 32 + 2; // clip rectangle top inside the first row
    bool fadeIn = false;

    struct FadeCase
    {
        const char* label;
        int x, y;
        bool hit, fadeIn;
    };
    const FadeCase fades[] {
        { "fade-in handle at x + 3", 43, top + 3, true, true },
        { "6 px away still grabs", 49, top + 3, true, true },
        { "7 px away misses", 50, top + 3, false, false },
        { "below the 11 px band", 43, top + 11, false, false },
        { "fade-out handle", 197, top, true, false },
    };
    for (const auto& c : fades)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (f.view->pickAudioFadeHandle (c.x, c.y, 0, *clip, fadeIn), c.hit);
        if (c.hit)
        {
            EXPECT_EQ (fadeIn, c.fadeIn);
        }
    }

    // Handles 10 px apart: the pointer between them goes to the fade-in.
    auto& audio = clip->getOrCreateAudioData();
    audio.fadeInLength = 1.0;  // x 60
    audio.fadeOutLength = 6.5; // x 70
    EXPECT_TRUE (f.view->pickAudioFadeHandle (65, top + 2, 0, *clip, fadeIn));
    EXPECT_TRUE (fadeIn);
    audio.fadeInLength = 20.0; // longer than the clip: clamped to x + width - 3
    int inX = 0, outX = 0;
    f.view->audioFadeHandleXPositions (*clip, 40, 160, inX, outX);
    EXPECT_EQ (inX, 197);
    audio.fadeInLength = audio.fadeOutLength = 0.0;

    // Gain line at 0 dB sits 18.75 px below the rectangle top (75 px tall).
    struct GainCase
    {
        const char* label;
        int x, y;
        bool hit;
    };
    const GainCase gains[] {
        { "on the line", 100, top + 19, true },
        { "3.25 px away", 100, top + 22, true },
        { "4.25 px away", 100, top + 23, false },
        { "inside the 4 px margin", 43, top + 19, false },
    };
    for (const auto& c : gains)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (f.view->pickAudioGainHandle (c.x, c.y, 0, *clip), c.hit);
    }
    EXPECT_FLOAT_EQ (ArrangementView::gainDbToNormY (-50.0f, 0.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ (ArrangementView::gainDbToNormY (20.0f, 0.0f, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ (ArrangementView::normYToGainDb (150.0f, 0.0f, 100.0f), -36.0f);
    EXPECT_FLOAT_EQ (ArrangementView::normYToGainDb (-10.0f, 0.0f, 100.0f), 12.0f);

    // Resize zones: 8 px wide at most, upper half of the row only.
    struct ResizeCase
    {
        const char* label;
        int x, y;
        bool hit, right;
    };
    const ResizeCase resizes[] {
        { "right zone inner edge", 192, 40, true, true },
        { "right zone 2 px outside", 202, 40, false, false }, // past the clip: no clip under the point
        { "left zone", 48, 40, true, false },
        { "inside the clip beyond the zone", 49, 40, false, false },
        { "lower half never resizes", 195, 72, false, false },
    };
    for (const auto& c : resizes)
    {
        SCOPED_TRACE (c.label);
        model::Clip* hit = nullptr;
        int index = -1;
        bool right = false;
        EXPECT_EQ (f.view->isOverClipResizeHandle (c.x, c.y, hit, index, right), c.hit);
        if (c.hit)
        {
            EXPECT_EQ (right, c.right);
        }
    }

    // A clip 8 px wide has 2 px zones.
    auto* narrow = addClip (track, "Narrow", model::ClipType::midi, 20.0, 20.5); // x 400 .. 410
    model::Clip* hit = nullptr;
    int index = -1;
    bool right = false;
    EXPECT_TRUE (f.view->isOverClipResizeHandle (409, 40, hit, index, right));
    EXPECT_EQ (hit, narrow);
    EXPECT_FALSE (f.view->isOverClipResizeHandle (405, 40, hit, index, right));
}

TEST (ArrangementViewGeometry, SnappingRoundsHalvesUp)
{
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    struct Case
    {
        bool on;
        double grid, beat, expected;
    };
    const Case cases[] {
        { true, 0.25, 1.125, 1.25 }, { false, 0.25, 1.125, 1.125 }, { true, 1.0, 2.5, 3.0 },
        { true, 1.0, 2.49, 2.0 },    { true, 4.0, 5.9, 4.0 },       { true, 1.0, -0.5, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beat) + " on grid " + juce::String (c.grid));
        inspect.setSnap (c.on, c.grid);
        EXPECT_DOUBLE_EQ (f.view->snapToGrid (c.beat), c.expected);
    }

    for (int i = 0; i < 3; ++i)
        f.view->cycleSnapGrid(); // 2 -> 5
    f.view->cycleSnapGrid();
    EXPECT_EQ (f.view->getSnapGridIndex(), 0);
    EXPECT_DOUBLE_EQ (f.view->getSnapGridBeats(), 4.0);
}

// The "1 bar" grid is the bar lines of the meter in force, not every fourth beat.
TEST (ArrangementViewGeometry, TheBarGridSnapsToTheBarLinesOfEveryMeter)
{
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    inspect.setSnapIndex (0);
    inspect.setSnap (true, f.view->getSnapGridBeats());

    // 3/4 from 0, 7/8 from 6 (seven beats a bar), 4/4 from 13: bar lines 0, 3, 6, 13, 17, 21.
    auto& tempo = f.project->getTempoMap();
    tempo.setTimeSignature (3, 4);
    const std::pair<double, double> inThree[] { { 4.0, 3.0 }, { 4.6, 6.0 }, { 8.0, 9.0 }, { 1.5, 3.0 }, { 1.4, 0.0 } };
    for (const auto& [beat, expected] : inThree)
        EXPECT_DOUBLE_EQ (f.view->snapToGrid (beat), expected) << "3/4 only, beat " << beat;

    tempo.addTempoChange ({ 6.0, 120.0, 7, 8 });
    tempo.addTempoChange ({ 13.0, 120.0, 4, 4 });
    const std::pair<double, double> cases[] { { 4.4, 3.0 }, { 4.6, 6.0 }, { 9.4, 6.0 }, { 9.5, 13.0 }, { 12.0, 13.0 },
                                              { 14.9, 13.0 }, { 15.0, 17.0 }, { 20.0, 21.0 }, { 0.2, 0.0 } };
    for (const auto& [beat, expected] : cases)
        EXPECT_DOUBLE_EQ (f.view->snapToGrid (beat), expected) << "meter map, beat " << beat;

    // Off, nothing moves; a finer grid keeps its own beats.
    inspect.setSnap (false, 4.0);
    EXPECT_DOUBLE_EQ (f.view->snapToGrid (4.4), 4.4);
    inspect.setSnapIndex (2);
    inspect.setSnap (true, 1.0);
    EXPECT_DOUBLE_EQ (f.view->snapToGrid (4.4), 4.0);
}

TEST (ArrangementViewGeometry, NewViewStartsAtBeatZeroWithQuarterGridAfterTheFirstLoopTurn)
{
    ArrangementFixture f;
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 0.0);
    EXPECT_DOUBLE_EQ (f.view->getPixelsPerBeat(), 20.0);
    EXPECT_TRUE (f.view->isSnapEnabled());
    EXPECT_EQ (f.view->getToolMode(), ArrangementView::ToolMode::Select);
    EXPECT_FALSE (f.view->isMarkerLaneVisible());
    kavrodaw::test::pumpUntil ([&] { return f.view->getSnapGridBeats() == 1.0; });
    EXPECT_DOUBLE_EQ (f.view->getSnapGridBeats(), 1.0);
}

TEST (ArrangementViewLayout, ScrollBarsFollowTheContent)
{
    ArrangementFixture f;
    for (int i = 0; i < 3; ++i)
        f.addTrack ("T" + juce::String (i), model::TrackType::audio, 80);
    ArrangementViewInspector inspect (*f.view);
    f.view->layoutTimelineScrollbars();

    const auto thickness = juce::jmax (f.view->getLookAndFeel().getDefaultScrollbarWidth(), 12) + 8;
    EXPECT_TRUE (inspect.verticalBar().getBounds().isEmpty());
    EXPECT_FALSE (inspect.horizontalBar().getBounds().isEmpty());
    EXPECT_EQ (f.view->getViewportWidth(), 1000);
    EXPECT_EQ (f.view->getViewportHeight(), 600 - 32 - thickness);

    // 1100 px at 4 px per beat shows all 256 beats: the bar goes and the offset is 0.
    f.view->setSize (1100, 600);
    f.view->setPixelsPerBeatKeepingReference (4.0, 0);
    f.view->layoutTimelineScrollbars();
    EXPECT_TRUE (inspect.horizontalBar().getBounds().isEmpty());
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 0.0);

    f.view->setSize (1000, 600);
    f.view->layoutTimelineScrollbars();
    EXPECT_FALSE (inspect.horizontalBar().getBounds().isEmpty());
}

TEST (ArrangementViewLayout, MarkerLaneMovesTheClipAreaAndNotTheToolStrip)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    int headerChanges = 0;
    f.view->onHeaderLayoutChanged = [&] { ++headerChanges; };
    f.view->layoutTimelineScrollbars();
    EXPECT_EQ (f.view->headerHeight(), 32);
    EXPECT_EQ (inspect.control (0).getY(), 4);

    f.view->setMarkerLaneVisible (true);
    EXPECT_EQ (f.view->markerLaneHeight(), 26);
    EXPECT_EQ (f.view->headerHeight(), 58);
    EXPECT_EQ (inspect.control (0).getY(), 4) << "the tools stay in the ruler's row";
    EXPECT_EQ (headerChanges, 1);
    f.view->setMarkerLaneVisible (true);
    EXPECT_EQ (headerChanges, 1);
}

// The tools sit in the ruler's row, in order and apart, right-aligned to the clip area,
// sized by the UI scale; none reaches down into the tracks. Narrow views drop the zoom slider first.
TEST (ArrangementViewLayout, TheToolStripSitsInTheRulerRowAtEveryScaleAndWidth)
{
    const struct
    {
        float scale;
        int width;
        int ruler;
        bool slider, zoomButtons;
    } cases[] = { { 1.0f, 1000, 32, true, true },  { 1.5f, 1000, 48, true, true },  { 2.0f, 1000, 64, false, true },
                  { 1.0f, 500, 32, false, true },  { 1.5f, 500, 48, false, false }, { 1.5f, 2400, 48, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " x " + juce::String (c.width));
        test::ScopedTheme theme ("dark", c.scale);
        ArrangementFixture f;
        ArrangementViewInspector inspect (*f.view);
        f.view->setSize (c.width, 600);
        f.view->layoutTimelineScrollbars();
        EXPECT_EQ (f.view->rulerHeight(), c.ruler);
        EXPECT_EQ (f.view->headerHeight(), c.ruler);

        int right = -1;
        juce::Rectangle<int> last;
        for (int i = 0; i < 7; ++i)
        {
            const auto& control = inspect.control (i);
            const bool expected = i == 5 ? c.slider : (i == 4 || i == 6) ? c.zoomButtons : true;
            EXPECT_EQ (control.isVisible(), expected) << "control " << i;
            if (! control.isVisible())
                continue;
            const auto b = control.getBounds();
            EXPECT_GE (b.getY(), 0) << i;
            EXPECT_LE (b.getBottom(), c.ruler) << i;
            EXPECT_GE (b.getHeight(), juce::roundToInt (c.scale * 20)) << i;
            EXPECT_GT (b.getX(), last.getRight() - 1) << i;
            last = b;
            right = b.getRight();
        }
        EXPECT_LE (right, f.view->getViewportWidth());
        EXPECT_GE (right, f.view->getViewportWidth() - juce::roundToInt (8 * c.scale) - 1);
        EXPECT_GE (inspect.control (0).getX(), c.zoomButtons ? f.view->getViewportWidth() / 3 : 0)
            << "a third of the ruler keeps its numbers while anything can give way";
    }
}

TEST (ArrangementViewLayout, ZoomKeepsTheReferenceBeatAndStaysInRange)
{
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    f.view->layoutTimelineScrollbars();

    inspect.setZoom (20.0, 10.0);
    f.view->setPixelsPerBeatKeepingReference (40.0, 500);
    EXPECT_DOUBLE_EQ (f.view->getPixelsPerBeat(), 40.0);
    EXPECT_DOUBLE_EQ (f.view->beatAtX (500), 35.0);

    inspect.setZoom (20.0, 0.0);
    f.view->setPixelsPerBeatKeepingReference (10.0, 100); // the beat would need a negative offset
    EXPECT_DOUBLE_EQ (f.view->getHorizontalOffsetBeats(), 0.0);

    struct Case
    {
        const char* label;
        double start;
        std::function<void()> act;
        double expected;
    };
    const Case cases[] {
        { "slider at 0.5", 20.0, [&] { inspect.zoomSlider().setValue (0.5, juce::sendNotificationSync); }, 40.0 },
        { "+ at the top", 400.0, [&] { inspect.zoomInButton().triggerClick(); }, 400.0 },
        { "- at the bottom", 4.0, [&] { inspect.zoomOutButton().triggerClick(); }, 4.0 },
        { "+ from 20", 20.0, [&] { inspect.zoomInButton().triggerClick(); }, 24.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        inspect.setZoom (c.start, 0.0);
        f.view->updateZoomControlsFromState();
        c.act();
        kavrodaw::test::pumpFor (20);
        EXPECT_NEAR (f.view->getPixelsPerBeat(), c.expected, 1.0e-9);
    }

    // The middle of the clip area stays put under "+".
    inspect.setZoom (20.0, 40.0);
    const auto middle = f.view->beatAtX (f.view->getViewportWidth() / 2);
    inspect.zoomInButton().triggerClick();
    kavrodaw::test::pumpFor (20);
    EXPECT_NEAR (f.view->beatAtX (f.view->getViewportWidth() / 2), middle, 1.0e-9);
}

TEST (ArrangementViewLayout, ZoomHistoryKeepsSixteenStates)
{
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    f.view->layoutTimelineScrollbars();
    f.view->popZoomHistory(); // empty: nothing happens
    EXPECT_DOUBLE_EQ (f.view->getPixelsPerBeat(), 20.0);

    for (int i = 0; i < 17; ++i)
    {
        inspect.setZoom (10.0 + i, 0.0);
        f.view->pushZoomHistory();
    }
    EXPECT_EQ (f.view->getZoomHistorySize(), 16u);
    for (int i = 0; i < 16; ++i)
        f.view->popZoomHistory();
    EXPECT_DOUBLE_EQ (f.view->getPixelsPerBeat(), 11.0); // the oldest (10) was dropped
}

TEST (ArrangementViewLayout, ScrollBarDragReportsTheClampedOffsetAndOwnUpdatesDoNot)
{
    ArrangementFixture f;
    for (int i = 0; i < 12; ++i)
        f.addTrack ("T" + juce::String (i), model::TrackType::audio, 80);
    ArrangementViewInspector inspect (*f.view);
    std::vector<int> reported;
    f.view->onVerticalScroll = [&] (int offset) { reported.push_back (offset); };
    f.view->layoutTimelineScrollbars();
    EXPECT_TRUE (reported.empty());

    f.view->scrollBarMoved (&inspect.verticalBar(), 123.6);
    f.view->scrollBarMoved (&inspect.verticalBar(), 5000.0);
    ASSERT_EQ (reported.size(), 2u);
    EXPECT_EQ (reported[0], 124);
    EXPECT_EQ (reported[1], f.view->maxVerticalOffset());

    f.view->setVerticalOffset (99999); // the editor's echo is clamped, not reported
    EXPECT_EQ (f.view->getVerticalOffset(), f.view->maxVerticalOffset());
    EXPECT_EQ (reported.size(), 2u);
}

TEST (ArrangementViewGeometry, SongEndMarkerFollowsTheContent)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("A", model::TrackType::midi);
    auto* clip = addClip (track, "Clip", model::ClipType::midi, 0.0, 16.0);
    f.view->ensureSongEndMarker();
    ArrangementViewInspector inspect (*f.view);
    const auto* end = f.view->findMarkerByName ("end");
    ASSERT_NE (end, nullptr);
    EXPECT_DOUBLE_EQ (end->getPositionInBeats(), 128.0);

    auto range = clip->getRange();
    range.endBeat = 200.0;
    clip->setRange (range);
    for (int i = 0; i < 15; ++i)
        f.view->timerCallback();
    EXPECT_DOUBLE_EQ (f.view->findMarkerByName ("End")->getPositionInBeats(), 232.0);
    EXPECT_DOUBLE_EQ (inspect.songEndBeat(), 232.0);
    for (int i = 0; i < 30; ++i)
        f.view->timerCallback();
    EXPECT_DOUBLE_EQ (f.view->findMarkerByName ("End")->getPositionInBeats(), 232.0);
}

TEST (ArrangementViewGeometry, PlayheadMovesOnlyByAQuarterPixelOrMore)
{
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    auto* transport = f.engine.getTransportController();
    ASSERT_NE (transport, nullptr);

    transport->setPosition (1.0); // x 20
    f.view->timerCallback();
    EXPECT_FLOAT_EQ (inspect.playheadX(), 20.0f);

    transport->setPosition (1.0 + 0.2 / 20.0); // 0.2 px
    f.view->timerCallback();
    EXPECT_FLOAT_EQ (inspect.playheadX(), 20.0f);

    transport->setPosition (1.0 + 0.25 / 20.0); // 0.25 px, same whole pixel
    f.view->timerCallback();
    EXPECT_NEAR (inspect.playheadX(), 20.25f, 1.0e-4f);
    EXPECT_EQ (inspect.playheadPixel(), 20);
}

// Stopped, with the playhead drawn where the transport is, the view lets its frame callback go
// (nothing wakes while nothing changes); the transport or the project bring it back.
TEST (ArrangementViewGeometry, AnIdleViewStopsItsFrameCallbackUntilTheTransportOrProjectChanges)
{
    ArrangementFixture f;
    ArrangementViewInspector inspect (*f.view);
    auto* transport = f.engine.getTransportController();
    ASSERT_NE (transport, nullptr);
    const auto idleFrames = [&] (int frames)
    {
        for (int i = 0; i < frames && inspect.frameCallbackAttached(); ++i)
            f.view->timerCallback();
        return ! inspect.frameCallbackAttached();
    };
    ASSERT_TRUE (inspect.frameCallbackAttached());
    EXPECT_TRUE (idleFrames (30));

    transport->setPosition (2.0);
    transport->dispatchPendingMessages();
    ASSERT_TRUE (inspect.frameCallbackAttached());
    f.view->timerCallback();
    EXPECT_FLOAT_EQ (inspect.playheadX(), 40.0f) << "the move is drawn first";
    EXPECT_TRUE (idleFrames (30));

    transport->play();
    transport->dispatchPendingMessages();
    EXPECT_FALSE (idleFrames (60)) << "a playing transport keeps it";
    transport->stop();
    transport->dispatchPendingMessages();
    EXPECT_TRUE (idleFrames (30));

    f.project->sendChangeMessage();
    f.project->dispatchPendingMessages();
    EXPECT_TRUE (inspect.frameCallbackAttached());
}

TEST (ArrangementViewGeometry, SelectedClipsAreSortedAndSkipDeletedIds)
{
    ArrangementFixture f;
    auto& a = f.addTrack ("A", model::TrackType::midi);
    auto& b = f.addTrack ("B", model::TrackType::midi);
    auto* late = addClip (a, "late", model::ClipType::midi, 8.0, 9.0);
    auto* early = addClip (a, "early", model::ClipType::midi, 1.0, 2.0);
    auto* other = addClip (b, "other", model::ClipType::midi, 0.0, 1.0);
    ArrangementViewInspector inspect (*f.view);
    for (auto* c : { other, late, early })
        inspect.selection().insert (c->getId().toString());
    inspect.selection().insert (juce::Uuid().toString()); // deleted by someone else

    const auto selected = f.view->getSelectedClips();
    ASSERT_EQ (selected.size(), 3u);
    EXPECT_EQ (selected[0].second, early);
    EXPECT_EQ (selected[1].second, late);
    EXPECT_EQ (selected[2].second, other);
}

TEST (ArrangementViewGeometry, TranscriptionOverlaysComeAndGo)
{
    ArrangementFixture f;
    EXPECT_FALSE (f.view->hasTranscriptionOverlay ("x"));
    f.view->setClipTranscriptionProgress ("x", 0.5f, "Transcribing");
    EXPECT_TRUE (f.view->hasTranscriptionOverlay ("x"));
    f.view->clearClipTranscriptionOverlay ("x");
    EXPECT_FALSE (f.view->hasTranscriptionOverlay ("x"));
    f.view->clearClipTranscriptionOverlay ("never set");
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST (ArrangementViewLayout, LaneViewsSitUnderTheirTracksAndFollowVisibility)
{
    test::ArrangementFixture f;
    auto& a = f.addTrack ("A", model::TrackType::audio, 80);
    auto& b = f.addTrack ("B", model::TrackType::audio, 40);
    model::AutomationTarget volume, pan;
    volume.trackOrBusId = a.getId();
    pan = volume;
    pan.targetType = model::AutomationTargetType::pan;
    auto* laneA1 = a.getOrCreateLane (volume);
    auto* laneA2 = a.getOrCreateLane (pan);
    laneA1->setVisible (true);
    laneA2->setVisible (true);
    volume.trackOrBusId = b.getId();
    b.getOrCreateLane (volume)->setVisible (true);

    int made = 0;
    std::vector<double> zooms;
    f.view->createAutomationLaneView = [&] (model::AutomationLane&, const juce::Uuid&)
    {
        ++made;
        return std::make_unique<juce::Component>();
    };
    f.view->updateAutomationLaneView = [&] (juce::Component&, double ppb, double) { zooms.push_back (ppb); };
    f.view->layoutTimelineScrollbars();

    const auto& views = f.view->getAutomationLaneViews();
    ASSERT_EQ (views.size(), 3u);
    EXPECT_EQ (views[0]->getBounds(), juce::Rectangle<int> (0, 32 + 80, f.view->getViewportWidth(), 60));
    EXPECT_EQ (views[1]->getY(), 32 + 140);
    EXPECT_EQ (views[2]->getY(), 32 + 200 + 40);
    for (const auto& view : views)
        EXPECT_TRUE (view->isVisible()) << "shown once placed";
    EXPECT_EQ (made, 3);

    // Scrolling and zooming only move and update them.
    f.view->setPixelsPerBeatKeepingReference (40.0, 0);
    f.view->layoutTimelineScrollbars();
    EXPECT_EQ (made, 3);
    EXPECT_DOUBLE_EQ (zooms.back(), 40.0);

    // Hiding a lane removes a view and moves the rows below up by 60.
    laneA2->setVisible (false);
    f.view->layoutTimelineScrollbars();
    ASSERT_EQ (views.size(), 2u);
    EXPECT_EQ (views[1]->getY(), 32 + 140 + 40);
    EXPECT_EQ (f.view->trackYStart (1), 140);
}
} // namespace kavrodaw::ui
