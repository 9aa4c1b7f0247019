#include "ArrangementTestFixture.h"
#include "engine/support/EngineFixture.h"

#include "model/ClipActions.h"
#include "model/CrossfadeManager.h"
#include "model/InsertActions.h"
#include "model/InsertChain.h"
#include "model/ProjectNotify.h"
#include "model/TempoActions.h"
#include "model/TrackActions.h"
#include "support/DemoProject.h"
#include "support/DirtyAreas.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/FadeEnvelopes.h"
#include "ui/arrangement/TimelineRuler.h"

#include <functional>

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace
{
juce::Image paintView (ArrangementView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}
} // namespace

TEST (ArrangementViewPaint, BeatLinesAppearFromTenPixelsPerBeat)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ArrangementFixture f;
    f.project->getTransportState().setLoopStartBeat (40.0);
    f.project->getTransportState().setLoopEndBeat (44.0);
    f.view->layoutTimelineScrollbars();
    ArrangementViewInspector inspect (*f.view);
    const auto background = theme.get().windowBackground;

    inspect.setZoom (9.9, 0.0);
    auto image = paintView (*f.view);
    EXPECT_TRUE (test::pixelIs (image, f.view->xAtBeat (5.0), 300, background));
    EXPECT_FALSE (test::pixelIs (image, f.view->xAtBeat (4.0), 300, background, 0)); // bar line

    inspect.setZoom (10.0, 0.0);
    image = paintView (*f.view);
    EXPECT_FALSE (test::pixelIs (image, 50, 300, background, 0));
    EXPECT_TRUE (test::pixelIs (image, 55, 300, background));
}

TEST (ArrangementViewPaint, ReadoutsAndBadgesReadAsMusiciansExpect)
{
    struct Readout
    {
        double beats;
        int perBar;
        const char* text;
    };
    const Readout readouts[] { { 9.5, 4, "2.1.5 bars" }, { 4.0, 4, "1 bar" },   { 4.005, 4, "1 bar" },
                               { 6.0, 4, "1.2.0 bars" }, { 8.0, 4, "2 bars" }, { 7.0, 3, "2.1.0 bars" } };
    for (const auto& r : readouts)
        EXPECT_EQ (ArrangementView::formatLengthReadout (r.beats, r.perBar), r.text) << r.beats;

    EXPECT_EQ (ArrangementView::formatTransposeBadge (true, 12), "REV +12st");
    EXPECT_EQ (ArrangementView::formatTransposeBadge (false, -2), "-2st");
    EXPECT_EQ (ArrangementView::formatTransposeBadge (true, 0), "REV");
    EXPECT_EQ (ArrangementView::formatTransposeBadge (false, 0), "");
    EXPECT_EQ (ArrangementView::formatTempoBadge (120.5f), "121 BPM");
    EXPECT_EQ (ArrangementView::formatTempoBadge (120.4f), "120 BPM");

    EXPECT_EQ (detail::fadeEnvelopeSteps (4), 8);
    EXPECT_EQ (detail::fadeEnvelopeSteps (200), 96);
}

TEST (ArrangementViewPaint, BadgesAndLongNamesPaintInsideTheClip)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 80);
    auto* clip = addClip (track, juce::String::repeatedString ("x", 101), model::ClipType::audio, 1.0, 9.0);
    auto& audio = clip->getOrCreateAudioData();
    audio.reversed = true;
    audio.transposeSemitones = 12;
    audio.detectedBpm = 120.5f;
    audio.timeStretchRatio = 1.006;
    f.view->layoutTimelineScrollbars();

    const auto image = paintView (*f.view);
    // The reverse badge sits in the top-right corner in the warning colour.
    const auto x = f.view->xAtBeat (9.0) - 6;
    const auto badge = image.getPixelAt (x, 32 + 9);
    EXPECT_GT (badge.getRed(), badge.getBlue() + 60) << badge.toDisplayString (true);
}

TEST (ArrangementViewPaint, RulerNumbersBarsAndTicksBeats)
{
    test::ScopedTheme theme ("dark", 1.0f);
    TimelineRuler ruler;
    ruler.setSize (400, 32);
    ruler.setRange (0.0, 20.0, 4, 4);
    bool clicks = true, childClicks = true;
    ruler.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    auto image = test::paintComponent (ruler);
    const auto inset = theme.get().insetBackground;
    for (const auto x : { 0, 80, 160, 240, 320 })
        EXPECT_FALSE (test::pixelIs (image, x, 8, inset, 0)) << x; // bar lines run the full height
    EXPECT_TRUE (test::pixelIs (image, 20, 8, inset)); // beat ticks only in the lower half
    EXPECT_FALSE (test::pixelIs (image, 20, 24, inset, 0));

    ruler.setRange (0.0, 20.0, 3, 8);
    image = test::paintComponent (ruler);
    EXPECT_FALSE (test::pixelIs (image, 60, 8, inset, 0));
    EXPECT_TRUE (test::pixelIs (image, 80, 8, inset));

    // A meter change off a whole beat (4/4 at 9.5 after a bar of 7/8 from 6) starts a bar where
    // it stands: the bar lines and ticks go on from it (there were none after it).
    ruler.setMeter (std::make_shared<const model::TempoMapSnapshot> (
        std::vector<model::TempoEvent> { { 0.0, 120.0, 4, 4 }, { 6.0, 120.0, 7, 8 }, { 9.5, 120.0, 4, 4 } }));
    image = test::paintComponent (ruler);
    for (const auto beat : { 4.0, 6.0, 9.5, 13.5, 17.5 })
        EXPECT_FALSE (test::pixelIs (image, (int) (beat * 20.0), 8, inset, 0)) << "a bar line at " << beat;
    for (const auto beat : { 8.0, 12.0, 16.0, 10.5, 14.5, 18.5 })
        EXPECT_TRUE (test::pixelIs (image, (int) (beat * 20.0), 8, inset)) << "no bar line at " << beat;
    for (const auto beat : { 9.0, 10.5, 14.5, 18.5 })
        EXPECT_FALSE (test::pixelIs (image, (int) (beat * 20.0), 24, inset, 0)) << "a beat tick at " << beat;
    EXPECT_TRUE (test::pixelIs (image, 220, 24, inset)) << "no tick on the whole beat 11, which no bar counts";
    ruler.setMeter (nullptr);

    // Under the tool strip the row is left to the tools: no bar line, no tick.
    ruler.setToolStripStart (200);
    image = test::paintComponent (ruler);
    EXPECT_FALSE (test::pixelIs (image, 180, 8, inset, 0)) << "bar 4 before the strip";
    const auto strip = theme.get().controlBackground;
    for (const auto x : { 240, 300, 360 })
    {
        EXPECT_TRUE (test::pixelIs (image, x, 8, strip)) << x;
        EXPECT_TRUE (test::pixelIs (image, x, 24, strip)) << x;
    }
}

TEST (ArrangementViewPaint, TransientsNeedARiseAboveTheEnvelope)
{
    constexpr double rate = 1000.0; // 5-sample hops, 10-sample windows
    const auto buffer = [] (float floor, std::initializer_list<int> clicks)
    {
        juce::AudioBuffer<float> b (1, 2000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, floor);
        for (const auto c : clicks)
            b.setSample (0, c, 0.5f);
        return b;
    };

    struct Case
    {
        const char* label;
        juce::AudioBuffer<float> audio;
        size_t count;
    };
    const Case cases[] {
        { "silence", buffer (0.0f, {}), 0 },
        { "never above 0.02", buffer (0.001f, { 500 }), 0 },
        { "two clicks 8 hops apart", buffer (0.01f, { 200, 240 }), 1 },
        { "two clicks 40 hops apart", buffer (0.01f, { 200, 400 }), 2 },
        { "a click on the first window", buffer (0.01f, { 0 }), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto times = ArrangementView::detectTransients (c.audio, rate);
        EXPECT_EQ (times.size(), c.count);
        if (! times.empty())
        {
            EXPECT_NEAR (times.front(), 0.195f, 1.0e-6f);
        }
    }
    EXPECT_TRUE (ArrangementView::detectTransients (buffer (0.01f, { 200 }), 0.0).empty());
}

TEST (ArrangementViewPaint, ThumbnailsFollowTheSetOfAudioClips)
{
    test::ScopedTheme theme ("dark", 1.0f);
    kavrodaw::test::DemoProjectInfo info;
    ArrangementFixture f (kavrodaw::test::makeDemoProject (&info));
    ArrangementViewInspector inspect (*f.view);
    f.view->rebuildClipThumbnails();
    ASSERT_EQ (inspect.thumbnails().size(), 5u);
    for (const auto& [id, entry] : inspect.thumbnails())
    {
        EXPECT_TRUE (entry.ready);
        EXPECT_GT (entry.thumbnail->getTotalLength(), 1.9);
        EXPECT_FALSE (entry.transientTimes.empty()); // the loop clicks on every beat
    }
    EXPECT_FALSE (inspect.thumbnailReaderRunning()) << "waveforms made from memory leave the cache's reader asleep";

    auto* vocals = f.project->getTrack (info.vocalsTrack);
    const auto id = vocals->getClips()[0]->getId();
    const auto* before = inspect.thumbnails().at (id.toString()).thumbnail.get();
    vocals->getClips()[0]->setName ("Renamed");
    f.view->rebuildClipThumbnails();
    EXPECT_EQ (inspect.thumbnails().at (id.toString()).thumbnail.get(), before);

    vocals->removeClip (id);
    f.view->rebuildClipThumbnails();
    EXPECT_EQ (inspect.thumbnails().count (id.toString()), 0u);
    const auto image = f.view->buildClipDragImage (*f.project->getTrack (info.drumsTrack)->getClips()[0]);
    EXPECT_EQ (image.getWidth(), 200);
    EXPECT_EQ (image.getHeight(), 52);
}

/** Paints the view over the demo song in two themes and writes the PNGs to the folder
    named by KAVRO_SHOTS_DIR (a temporary folder otherwise). */
TEST (ArrangementViewPaint, DemoSongSnapshotInTwoThemes)
{
    const auto shotsDir = juce::SystemStats::getEnvironmentVariable ("KAVRO_SHOTS_DIR", {});
    const auto folder = shotsDir.isNotEmpty() && juce::File::isAbsolutePath (shotsDir)
                            ? juce::File (shotsDir)
                            : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-arrangement-shots");
    folder.createDirectory();

    for (const auto* themeName : { "dark", "light" })
    {
        SCOPED_TRACE (themeName);
        test::ScopedTheme theme (themeName, 1.0f);
        kavrodaw::test::DemoProjectInfo info;
        ArrangementFixture f (kavrodaw::test::makeDemoProject (&info));
        std::set<juce::Uuid> selectedTracks { info.keysTrack };
        f.view->setSelectedTrackIds (&selectedTracks);
        f.view->setSize (1400, 620);
        ArrangementViewInspector inspect (*f.view);
        inspect.setZoom (48.0, 0.0);
        f.view->layoutTimelineScrollbars();
        f.view->rebuildClipThumbnails();
        f.engine.getTransportController()->setPosition (6.5);
        f.view->timerCallback();

        // A selected chord clip, and a drum loop that is reversed and transposed.
        auto* keys = f.project->getTrack (info.keysTrack);
        inspect.selection().insert (keys->getClips()[0]->getId().toString());
        if (juce::String (themeName) == "light") // the other shot shows the folder open
        {
            f.project->getTrack (info.folderTrack)->setFolderCollapsed (true);
            f.project->sendSynchronousChangeMessage();
        }
        auto& loop = f.project->getTrack (info.drumsTrack)->getClips()[3]->getOrCreateAudioData();
        loop.reversed = true;
        loop.transposeSemitones = 12;
        loop.detectedBpm = 120.0f;

        // The first shot draws every row, the second copies the rows from their layers:
        // the two are the same pixels, and the second is the one written.
        const auto drawn = f.view->createComponentSnapshot (f.view->getLocalBounds(), true, 1.0f);
        auto image = f.view->createComponentSnapshot (f.view->getLocalBounds(), true, 1.0f);
        ASSERT_GT (inspect.rowLayerRenders(), 0);
        for (int y = 0; y < image.getHeight(); y += 1)
            for (int x = 0; x < image.getWidth(); x += 1)
                ASSERT_EQ (image.getPixelAt (x, y), drawn.getPixelAt (x, y)) << x << "," << y;
        const auto file = folder.getChildFile (juce::String ("arrangement-") + themeName + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        out.flush();
        std::cout << "wrote " << file.getFullPathName() << std::endl;

        // The drum loop row shows its clip colour somewhere along it.
        bool sawDrums = false;
        const auto drumsColour = juce::Colour (0xffe0564b);
        for (int x = 10; x < 700 && ! sawDrums; x += 3)
        {
            const auto p = image.getPixelAt (x, 32 + 40);
            sawDrums = std::abs ((int) p.getRed() - (int) drumsColour.getRed()) < 80 && p.getRed() > p.getBlue() + 40;
        }
        EXPECT_TRUE (sawDrums);
    }
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST (ArrangementViewPaint, CollapsedFolderSummarisesEightLanesAndAnOverflow)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    auto& folder = f.addTrack ("Folder", model::TrackType::folder, 80);
    folder.setColor (juce::Colour (0xff0000ff));
    for (int i = 0; i < 9; ++i)
    {
        auto& child = f.addTrack ("Child " + juce::String (i), model::TrackType::midi, 40);
        child.setColor (juce::Colour (0xffff0000));
        test::addClip (child, "c", model::ClipType::midi, 0.0, 8.0);
        f.project->addTrackToFolder (child.getId(), folder.getId());
    }
    folder.setFolderCollapsed (true);
    f.view->layoutTimelineScrollbars();

    juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
    {
        juce::Graphics g (image);
        f.view->paint (g);
    }
    // Lanes are (80 - 5) / 9 px, limited to 8: lane 0 at y 34, the overflow lane at y 98.
    const auto lane0 = image.getPixelAt (30, 32 + 2 + 3);
    const auto overflow = image.getPixelAt (30, 32 + 2 + 64 + 3);
    EXPECT_GT (lane0.getRed(), lane0.getBlue() + 50) << lane0.toDisplayString (true);
    EXPECT_GT (overflow.getBlue(), overflow.getRed() + 50) << overflow.toDisplayString (true);
    EXPECT_EQ (f.view->trackIndexAtY (32 + 85), -1); // the children take no rows

    folder.setFolderCollapsed (false);
    f.project->sendSynchronousChangeMessage();
    {
        juce::Graphics g (image);
        f.view->paint (g);
    }
    const auto expanded = image.getPixelAt (30, 32 + 2 + 64 + 3);
    EXPECT_FALSE (expanded.getBlue() > expanded.getRed() + 50);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST (ArrangementViewPaint, ClipsOfOneLookPaintAlikeWhereverTheyAre)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::midi, 80);
    for (const auto start : { 1.0, 9.0, 17.0 })
        test::addClip (track, "", model::ClipType::midi, start, start + 4.0)->setColor (juce::Colour (0xffe0564b));
    f.project->getTransportState().setLoopStartBeat (100.0);
    f.project->getTransportState().setLoopEndBeat (104.0);
    f.view->layoutTimelineScrollbars();

    juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
    juce::Graphics g (image);
    f.view->paint (g);
    // Grid lines avoided: 30 px into each clip (beats 2.5, 10.5, 18.5).
    for (const auto dy : { 8, 30, 60 })
    {
        const auto first = image.getPixelAt (50, 32 + dy);
        EXPECT_TRUE (test::pixelIs (image, 210, 32 + dy, first, 0)) << dy;
        EXPECT_TRUE (test::pixelIs (image, 370, 32 + dy, first, 0)) << dy;
        EXPECT_GT (first.getRed(), first.getBlue() + 40) << dy; // the clip colour, not the background
    }
}

// Two heard clips that overlapped without a crossfade link were drawn under a crossfade's
// mark, while both played at full level there (a new take over part of an earlier one). The
// mark is drawn only where a crossfade plays: over the overlap of a heard clip and the heard
// clip it is linked to. Nothing else of a clip's look depends on the link, so the row looks
// the same linked and unlinked except where the mark is.
TEST (ArrangementViewPaint, ACrossfadeMarkIsDrawnOnlyWhereACrossfadePlays)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    auto& track = f.addTrack ("Takes", model::TrackType::audio, 80);
    for (const auto start : { 1.0, 5.0 })
        test::addClip (track, "", model::ClipType::audio, start, start + 8.0)->setColor (juce::Colour (0xff4b8be0));
    f.project->getTransportState().setLoopStartBeat (100.0); // the loop's shading away from both
    f.project->getTransportState().setLoopEndBeat (104.0);
    f.view->layoutTimelineScrollbars();

    const auto paintRow = [&]
    {
        juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
        juce::Graphics g (image);
        f.view->paint (g);
        return image;
    };
    // Pixels of the row that differ between two paintings, inside the overlap (beats 5-9, and
    // the soft edges of its lines) and outside it.
    const auto differing = [&] (const juce::Image& a, const juce::Image& b)
    {
        std::pair<int, int> counts;
        for (int x = f.view->xAtBeat (0.5); x < f.view->xAtBeat (13.5); ++x)
            for (int y = 32; y < 32 + 80; ++y)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++(x >= f.view->xAtBeat (5.0) - 2 && x <= f.view->xAtBeat (9.0) + 2 ? counts.first : counts.second);
        return counts;
    };

    const auto unlinked = paintRow();
    model::CrossfadeManager::updateCrossfadesForTrack (track);
    const auto linked = paintRow();
    const auto marked = differing (unlinked, linked);
    EXPECT_GT (marked.first, 100) << "unlinked, both play whole: no mark; linked, the crossfade that plays is marked";
    EXPECT_EQ (marked.second, 0) << "the mark covers the overlap alone";

    // Over a muted take the heard one plays whole, linked or not: no mark.
    track.getClips().front()->setMuted (true);
    const auto mutedLinked = paintRow();
    model::CrossfadeManager::removeAutoCrossfade (track, model::CrossfadeManager::findOverlaps (track).front());
    EXPECT_EQ (differing (mutedLinked, paintRow()), std::make_pair (0, 0));
}

// With Punch on, only the punch range records, and nothing showed where it lies: the
// arrangement shows it over the rows while Punch is on, and nothing of it when off.
TEST (ArrangementViewPaint, ThePunchRangeIsShownWhilePunchIsOn)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    f.addTrack ("Vox", model::TrackType::audio, 80);
    auto& state = f.project->getTransportState();
    state.setLoopStartBeat (100.0); // the loop's shading away from it
    state.setLoopEndBeat (104.0);
    state.setPunchInBeat (5.0);
    state.setPunchOutBeat (9.0);
    f.view->layoutTimelineScrollbars();

    const auto off = paintView (*f.view);
    state.setPunchEnabled (true);
    const auto on = paintView (*f.view);
    int inside = 0, outside = 0;
    for (int x = 0; x < f.view->getWidth(); ++x)
        for (int y = 40; y < 300; y += 7)
            if (on.getPixelAt (x, y) != off.getPixelAt (x, y))
                ++(x >= f.view->xAtBeat (5.0) && x <= f.view->xAtBeat (9.0) ? inside : outside);
    EXPECT_GT (inside, 100);
    EXPECT_EQ (outside, 0);
}

// A muted MIDI clip shows that it is silent: its notes fade, as a muted audio clip's waveform does.
// A muted clip, audio or MIDI, is drawn plainly muted: in a stack of takes the one heard must
// stand out from the muted ones, which looked almost the same (an audio body averaged rgb
// 169,166,223 muted against 175,169,217 heard).
TEST (ArrangementViewPaint, AMutedClipLooksPlainlyApartFromItsHeardTwin)
{
    for (const auto type : { model::ClipType::midi, model::ClipType::audio })
    {
        SCOPED_TRACE (type == model::ClipType::midi ? "MIDI" : "audio");
        test::ScopedTheme theme ("dark", 1.0f);
        test::ArrangementFixture f;
        auto& track = f.addTrack ("Takes", type == model::ClipType::midi ? model::TrackType::midi : model::TrackType::audio, 80);
        model::Clip* clips[2] {};
        for (int i = 0; i < 2; ++i)
        {
            const auto start = 1.0 + 8.0 * i;
            clips[i] = test::addClip (track, "Take", type, start, start + 4.0);
            clips[i]->setColor (juce::Colour (0xff4b8be0));
            if (type == model::ClipType::midi)
                for (int n = 0; n < 4; ++n)
                    clips[i]->getOrCreateMidiData().notes.push_back ({ 60 + 2 * n, 0.8f, (double) n, 1.0, 1 });
        }
        f.project->getTransportState().setLoopStartBeat (100.0); // the loop's shading away from both
        f.project->getTransportState().setLoopEndBeat (104.0);
        f.view->layoutTimelineScrollbars();

        const auto paintedPairs = [&]
        {
            juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
            juce::Graphics g (image);
            f.view->paint (g);
            // Each pixel of the first clip beside the same pixel of the second, 8 beats on.
            std::vector<std::pair<juce::Colour, juce::Colour>> pairs;
            const auto ppb = f.view->getPixelsPerBeat();
            for (int x = f.view->xAtBeat (1.0) + 4; x < f.view->xAtBeat (5.0) - 4; ++x)
                for (int y = 32 + 4; y < 32 + 76; ++y)
                    pairs.emplace_back (image.getPixelAt (x, y), image.getPixelAt (x + (int) std::lround (8.0 * ppb), y));
            return pairs;
        };
        int differing = 0;
        for (const auto& [a, b] : paintedPairs())
            differing += a != b ? 1 : 0;
        ASSERT_EQ (differing, 0) << "twins paint alike";

        clips[1]->setMuted (true);
        // The mean colour of each body: the muted one darker and greyer, far from the heard one.
        float heard[3] {}, muted[3] {};
        const auto pairs = paintedPairs();
        for (const auto& [a, b] : pairs)
        {
            heard[0] += a.getFloatRed(), heard[1] += a.getFloatGreen(), heard[2] += a.getFloatBlue();
            muted[0] += b.getFloatRed(), muted[1] += b.getFloatGreen(), muted[2] += b.getFloatBlue();
        }
        const auto mean = [&] (const float (&sum)[3])
        { return juce::Colour::fromFloatRGBA (sum[0] / (float) pairs.size(), sum[1] / (float) pairs.size(), sum[2] / (float) pairs.size(), 1.0f); };
        const auto h = mean (heard), m = mean (muted);
        const auto distance = std::sqrt (juce::square ((float) h.getRed() - m.getRed()) + juce::square ((float) h.getGreen() - m.getGreen())
                                         + juce::square ((float) h.getBlue() - m.getBlue()));
        EXPECT_GT (distance, 40.0f) << "heard " << h.toDisplayString (false) << ", muted " << m.toDisplayString (false);
        EXPECT_LT (m.getBrightness(), h.getBrightness() * 0.8f);
        EXPECT_LT (m.getSaturation(), h.getSaturation() * 0.6f);
    }
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
/** The feedback of a few gestures over the demo song: a resize read-out, an Alt-copy
    ghost, a running transcription and the clip prompt; written like the other shots. */
TEST (ArrangementViewPaint, DemoSongGestureFeedbackSnapshot)
{
    const auto shotsDir = juce::SystemStats::getEnvironmentVariable ("KAVRO_SHOTS_DIR", {});
    const auto folder = shotsDir.isNotEmpty() && juce::File::isAbsolutePath (shotsDir)
                            ? juce::File (shotsDir)
                            : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-arrangement-shots");
    folder.createDirectory();

    test::ScopedTheme theme ("dark", 1.0f);
    kavrodaw::test::DemoProjectInfo info;
    test::ArrangementFixture f (kavrodaw::test::makeDemoProject (&info));
    f.view->setSize (1400, 620);
    ArrangementViewInspector inspect (*f.view);
    inspect.setZoom (48.0, 0.0);
    inspect.setSnap (true, 1.0);
    f.view->layoutTimelineScrollbars();
    f.view->rebuildClipThumbnails();

    auto* keys = f.project->getTrack (info.keysTrack);
    auto* bass = f.project->getTrack (info.bassTrack);
    auto* vocals = f.project->getTrack (info.vocalsTrack);
    const auto rowTop = [&] (const model::Track& t) { return f.view->headerHeight() + f.view->trackYStart (t.getIndex()); };

    // A running transcription over the vocal take.
    f.view->setClipTranscriptionProgress (vocals->getClips()[0]->getId().toString(), 0.6f, "Transcribing vocals 60%");

    // The prompt for a new clip on the keys track.
    f.view->showClipAIPromptBar (keys->getIndex(), 22.0);
    for (int i = 0; i < 6; ++i)
        inspect.promptBar().advanceSlide();

    // An Alt-copy of the bass line held over beat 18, and a resize of the chords in progress.
    const juce::Point<int> grab { (int) (4.5 * 48), rowTop (*bass) + 50 };
    f.view->mouseDown (f.event (grab, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    f.view->mouseDrag (f.event ({ grab.x + 14 * 48, grab.y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), 1, grab));

    auto image = f.view->createComponentSnapshot (f.view->getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile ("arrangement-gestures.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    out.flush();
    std::cout << "wrote " << file.getFullPathName() << std::endl;

    // The copy ghost sits one clip length on, in the accent colour.
    const auto ghost = image.getPixelAt (grab.x + 14 * 48 + 30, grab.y);
    EXPECT_GT (ghost.getBlue(), ghost.getRed()) << ghost.toDisplayString (true);
    f.view->mouseUp (f.event ({ grab.x + 14 * 48, grab.y }, {}, 1, grab));
    EXPECT_EQ (bass->getNumClips(), 2);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
/** Live previews of a recording, fed by a fake source: a MIDI take with a finished and
    a held note on one pitch (13 rows around it), and an audio take with a single peak
    drawn only while the transport records on an armed audio track. */
TEST (ArrangementViewPaint, LiveRecordingPreviewsShowNotesAndPeaksInTheRows)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    auto& keys = f.addTrack ("Keys", model::TrackType::midi, 80);
    auto& vox = f.addTrack ("Vox", model::TrackType::audio, 80);
    ArrangementViewInspector inspect (*f.view);
    inspect.setZoom (20.0, 0.0);
    f.project->getTransportState().setLoopStartBeat (100.0);
    f.project->getTransportState().setLoopEndBeat (104.0);
    f.view->layoutTimelineScrollbars();

    bool recording = false;
    f.view->liveRecordingPreviews.transportRecording = [&] { return recording; };
    f.view->liveRecordingPreviews.midi = [&] (const juce::Uuid& id, double& s, double& e,
                                              std::vector<RecordingManager::LiveNotePreview>& notes)
    {
        notes.clear();
        if (id != keys.getId())
            return false;
        s = 4.0;
        e = 8.0;
        notes.push_back ({ 60, 0.8f, 0.0, 1.0 });
        notes.push_back ({ 60, 0.8f, 2.0, 0.0 }); // still held: runs to the end
        return true;
    };
    f.view->liveRecordingPreviews.audio = [&] (const juce::Uuid& id, double& s, double& e, std::vector<float>& peaks)
    {
        peaks = { 0.8f };
        s = 4.0;
        e = 6.0;
        return id == vox.getId();
    };

    const auto redness = [&] (const juce::Image& image, double beat, int y)
    {
        const auto c = image.getPixelAt (f.view->xAtBeat (beat), y);
        return (int) c.getRed() - (int) c.getBlue();
    };
    const auto top = [&] (int row) { return f.view->headerHeight() + f.view->trackYStart (row); };
    // Pitch 60 alone: rows 54 to 66, each (80 - 19) / 13 px; the note row starts 6 rows down.
    const auto noteY = top (0) + 14 + (int) (6.0f * 61.0f / 13.0f) + 2;

    auto image = juce::Image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
    {
        juce::Graphics g (image);
        f.view->paint (g);
    }
    EXPECT_GT (redness (image, 4.5, noteY), 100);                     // finished note
    EXPECT_GT (redness (image, 7.5, noteY), 100);                     // held note reaches the end
    EXPECT_LT (redness (image, 5.5, noteY), redness (image, 4.5, noteY) - 60); // gap between them: only the box
    EXPECT_GT (redness (image, 5.5, noteY), redness (image, 9.5, noteY));     // the box is tinted, past it is not
    EXPECT_LE (redness (image, 5.3, top (1) + 40), 10); // no audio preview while the transport does not record

    recording = true;
    for (const auto armed : { false, true })
    {
        vox.setArmed (armed);
        image = juce::Image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
        juce::Graphics g (image);
        f.view->paint (g);
        // The lone peak at the area's left edge (x + 4), 0.8 of 0.45 of the area above the centre.
        const auto areaH = (80 - 5) - 28;
        const auto peakY = top (1) + 2 + 14 + areaH / 2 - (int) (0.8f * 0.45f * (float) areaH);
        const auto peakX = f.view->xAtBeat (4.0) + 4;
        int strongest = -255;
        for (int dx = -1; dx <= 2; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
            {
                const auto c = image.getPixelAt (peakX + dx, peakY + dy);
                strongest = juce::jmax (strongest, (int) c.getRed() - (int) c.getBlue());
            }
        EXPECT_EQ (strongest > 60, armed) << "armed " << armed << ": " << strongest;
    }
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
// The scroll bars draw only their thumbs: a clip of the last track that reaches below the
// tracks' viewport is cut at its bottom edge, and the bar's track shows the background.
TEST (ArrangementViewPaint, ALastClipReachingBelowTheViewportStaysAboveTheScrollBar)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    f.view->setSize (1000, 300);
    for (const auto* name : { "One", "Two", "Three" })
        test::addClip (f.addTrack (name, model::TrackType::midi, 120), name, model::ClipType::midi, 0.0, 16.0)
            ->setColor (juce::Colour (0xffe0564b));
    f.view->layoutTimelineScrollbars();
    const auto background = theme.get().windowBackground;
    const auto viewportBottom = f.view->headerHeight() + f.view->getViewportHeight();
    ASSERT_LT (viewportBottom, f.view->getHeight()) << "the horizontal scroll bar takes the bottom";
    ASSERT_LT (viewportBottom, f.view->trackYStart (2) + 120) << "the last track reaches below the viewport";

    const auto image = paintView (*f.view);
    const auto x = f.view->xAtBeat (2.5);
    const auto inside = image.getPixelAt (x, viewportBottom - 4);
    EXPECT_GT (inside.getRed(), inside.getBlue() + 40) << "the clip shows down to the viewport's edge";
    for (int y = viewportBottom; y < f.view->getHeight(); y += 3)
        EXPECT_TRUE (test::pixelIs (image, x, y, background)) << "under the scroll bar at " << y;
}

namespace
{
/** A transparent layer over the whole view: any repaint of the view paints it too. */
struct PaintCounter : juce::Component
{
    int paints = 0;
    void paint (juce::Graphics&) override { ++paints; }
};
} // namespace

TEST (ArrangementViewRepaints, LevelAndPanEditsLeaveTheViewAloneAndOtherTrackEditsRepaintIt)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Drums", model::TrackType::midi);
    addClip (track, "Beat", model::ClipType::midi, 0.0, 8.0);
    juce::DocumentWindow window ("arrangement", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (f.view.get(), true);
    window.setVisible (true);
    PaintCounter counter;
    counter.setInterceptsMouseClicks (false, false);
    f.view->addAndMakeVisible (counter);
    counter.setBounds (f.view->getLocalBounds());
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.paints > 0; })) << "the layer is painted with the view";

    using Property = model::SetTrackPropertyAction::Property;
    const auto gesture = model::FaderMoveAction::newGesture();
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        bool repaints;
    } cases[] = {
        { "a fader move", [&] { return f.executor.perform (std::make_unique<model::FaderMoveAction> (*f.project, track, Property::volume, -6.0, gesture)); }, false },
        { "a pan knob move", [&] { return f.executor.perform (std::make_unique<model::FaderMoveAction> (*f.project, track, Property::pan, 0.4, gesture)); }, false },
        { "a level set outside a drag", [&] { return f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (*f.project, track, Property::volume, -2.0)); }, false },
        { "an undo of a level", [&] { return f.executor.undo(); }, false },
        { "a routing change", [&]
          {
              auto routed = track.getRouting();
              routed.setInputChannel (3);
              return f.executor.perform (std::make_unique<model::SetTrackRoutingAction> (*f.project, track.getId(), track.getRouting(), routed, "Route"));
          }, true },
        { "a level after the routing change", [&] { return f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (*f.project, track, Property::volume, -9.0)); }, false },
        { "a clip moved", [&] { return f.executor.perform (std::make_unique<model::MoveClipAction> (*f.project, track.getClips()[0]->getId(), track.getId(), 2.0)); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.repaints)
        {
            counter.paints = 0;
            ASSERT_TRUE (c.edit());
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.paints > 0; }));
            continue;
        }
        // Other tests' windows on the shared display can expose this one at any time: an edit
        // that repaints would repaint in every try, an expose only in one.
        bool cleanTry = false;
        for (int attempt = 0; attempt < 20 && ! cleanTry; ++attempt)
        {
            kavrodaw::test::pumpFor (30);
            counter.paints = 0;
            ASSERT_TRUE (c.edit());
            kavrodaw::test::pumpFor (60);
            cleanTry = counter.paints == 0;
        }
        EXPECT_TRUE (cleanTry) << "the view repainted for it in every try";
    }
    f.view->removeChildComponent (&counter);
    window.clearContentComponent();
}

TEST (ArrangementViewRepaints, AnEditOfATracksOwnSettingsRepaintsOnlyTheRowsThatDrawIt)
{
    ArrangementFixture f;
    auto& drums = f.addTrack ("Drums", model::TrackType::midi);
    addClip (drums, "Beat", model::ClipType::midi, 0.0, 8.0);
    auto& keys = f.addTrack ("Keys", model::TrackType::midi);
    addClip (keys, "Chords", model::ClipType::midi, 0.0, 8.0);
    auto& strings = f.addTrack ("Strings", model::TrackType::folder);
    auto& violin = f.addTrack ("Violin", model::TrackType::midi);
    addClip (violin, "Line", model::ClipType::midi, 0.0, 8.0);
    auto& bass = f.addTrack ("Bass", model::TrackType::midi);
    addClip (bass, "Root", model::ClipType::midi, 0.0, 8.0);
    ASSERT_TRUE (f.project->addTrackToFolder (violin.getId(), strings.getId()));
    strings.setFolderCollapsed (true); // its row draws the violin's clips in the violin's colour
    f.project->sendChangeMessage();
    f.view->setVisible (true);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = f.view->getLocalBounds();
    f.view->setCachedComponentImage (dirty); // the view owns it

    const auto rowOf = [&] (const model::Track& t)
    {
        return juce::Rectangle<int> (0, f.view->headerHeight() + f.view->trackYStart (t.getIndex()), f.view->getViewportWidth(),
                                     f.view->totalTrackHeight (t));
    };
    using Property = model::SetTrackPropertyAction::Property;
    const auto set = [&] (model::Track& t, Property property)
    { return f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (*f.project, t, property, 1.0)); };
    const auto colour = [&] (model::Track& t, juce::Colour c)
    {
        t.setColor (c);
        model::markDirtyAndNotifySettingsOf (*f.project, { t.getId() });
        return true;
    };
    enum class Repaints { nothing, stringsRow, whole };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        Repaints repaints;
    } cases[] = {
        { "a mute", [&] { return set (drums, Property::mute); }, Repaints::nothing },
        { "a solo", [&] { return set (keys, Property::solo); }, Repaints::nothing },
        { "an arm", [&] { return set (bass, Property::arm); }, Repaints::nothing },
        { "a rename", [&] { return f.executor.perform (std::make_unique<model::RenameTrackAction> (*f.project, drums.getId(), "Kit")); }, Repaints::nothing },
        { "the undo of the rename", [&] { return f.executor.undo(); }, Repaints::nothing },
        { "the undo of the arm", [&] { return f.executor.undo(); }, Repaints::nothing },
        { "a mute inside the collapsed folder", [&] { return set (violin, Property::mute); }, Repaints::nothing },
        { "a colour of a track outside any folder", [&] { return colour (drums, juce::Colours::red); }, Repaints::nothing },
        { "a colour of a track in the collapsed folder", [&] { return colour (violin, juce::Colours::green); }, Repaints::stringsRow },
        { "a colour of the collapsed folder", [&] { return colour (strings, juce::Colours::blue); }, Repaints::stringsRow },
        { "a clip moved", [&] { return f.executor.perform (std::make_unique<model::MoveClipAction> (*f.project, drums.getClips()[0]->getId(), drums.getId(), 2.0)); },
          Repaints::whole },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (kavrodaw::test::recordRepaintsOf (*dirty, c.edit, c.repaints != Repaints::nothing));
        if (c.repaints != Repaints::nothing)
            EXPECT_FALSE (dirty->areas.isEmpty()) << "nothing was repainted";
        switch (c.repaints)
        {
            case Repaints::nothing:
                EXPECT_TRUE (dirty->areas.isEmpty()) << "repainted " << dirty->areas.getBounds().toString();
                break;
            case Repaints::stringsRow:
                EXPECT_TRUE (dirty->areas.containsRectangle (rowOf (strings)))
                    << "repainted " << dirty->areas.getBounds().toString() << " of the row at " << rowOf (strings).toString();
                EXPECT_FALSE (dirty->areas.intersectsRectangle (rowOf (drums))) << "more than the folder's row was repainted";
                EXPECT_FALSE (dirty->areas.containsRectangle (rowOf (bass))) << "more than the folder's row was repainted";
                break;
            case Repaints::whole:
                EXPECT_TRUE (dirty->areas.containsRectangle (rowOf (drums).getUnion (rowOf (bass))));
                break;
        }
    }
}

// Nothing here draws an insert or an instrument: an edit of them, from the mixer or the history,
// repaints nothing of the view (nor of the mixer lying over it).
TEST (ArrangementViewRepaints, AnInsertEditAndItsUndoRepaintNothing)
{
    ArrangementFixture f;
    auto& keys = f.addTrack ("Keys", model::TrackType::instrument);
    addClip (keys, "Chords", model::ClipType::midi, 0.0, 8.0);
    auto& bass = f.addTrack ("Bass", model::TrackType::midi);
    addClip (bass, "Root", model::ClipType::midi, 0.0, 8.0);
    keys.getInsertChain().add (std::make_unique<model::PluginState> ("echo", "Echo", "KavroInternal"));
    keys.setInstrumentPlugin (std::make_unique<model::PluginState> ("synth", "Synth", "KavroInternal"));
    f.project->sendChangeMessage();
    f.view->setVisible (true);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = f.view->getLocalBounds();
    f.view->setCachedComponentImage (dirty); // the view owns it

    const auto mixerEdit = [&] (const std::function<void (model::InsertChain&)>& change)
    {
        const auto before = model::SetInsertsAction::capture (*f.project, false, keys.getId());
        auto chain = keys.getInsertChain();
        change (chain);
        model::markDirtyAndNotifyInserts (*f.project);
        const auto after = model::SetInsertsAction::capture (*f.project, false, keys.getId());
        return f.executor.perform (std::make_unique<model::AlreadyPerformedDAWAction> (
            std::make_unique<model::SetInsertsAction> (*f.project, false, keys.getId(), before, after, "Insert edit")));
    };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        bool repaints;
    } cases[] = {
        { "a bypass", [&] { return mixerEdit ([] (model::InsertChain& c) { c.atSlot (0)->setBypassed (true); }); }, false },
        { "the undo of the bypass", [&] { return f.executor.undo(); }, false },
        { "its redo", [&] { return f.executor.redo(); }, false },
        { "an insert added", [&] { return mixerEdit ([] (model::InsertChain& c) { c.add (std::make_unique<model::PluginState> ("gate", "Gate", "KavroInternal")); }); },
          false },
        { "an insert removed", [&] { return mixerEdit ([] (model::InsertChain& c) { (void) c.remove (c.atSlot (0)->getId()); }); }, false },
        { "the undo of the removal", [&] { return f.executor.undo(); }, false },
        { "the instrument bypassed", [&] { keys.getInstrumentPlugin()->setBypassed (true); model::markDirtyAndNotifyInserts (*f.project); return true; },
          false },
        { "a clip moved", [&] { return f.executor.perform (std::make_unique<model::MoveClipAction> (*f.project, bass.getClips()[0]->getId(), bass.getId(), 2.0)); },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kavrodaw::test::pumpFor (20);
        dirty->areas.clear();
        ASSERT_TRUE (c.edit());
        if (c.repaints)
        {
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! dirty->areas.isEmpty(); }, 1000));
            continue;
        }
        kavrodaw::test::pumpFor (80);
        EXPECT_TRUE (dirty->areas.isEmpty()) << "repainted " << dirty->areas.getBounds().toString();
    }
}
// The engine tells each graph it makes (and each chain it brings in line) to the song's
// listeners. It was told as an edit of the song, and the view repainted whole for every insert
// added or removed anywhere, and with it the mixer lying over it: every strip shown.
TEST (ArrangementViewRepaints, TheGraphMadeForAnInsertEditRepaintsNothing)
{
    kavrodaw::test::EngineFixture f;
    auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
    keys.setInstrumentPlugin (kavrodaw::test::EngineFixture::pluginStateFor ("thru-synth"));
    f.addMidiClip (keys, 0.0, 8.0);
    auto& bass = f.addTrack (model::TrackType::midi, "Bass");
    f.addMidiClip (bass, 0.0, 4.0);
    f.addInsert (keys, "gain:0.5");
    f.rebuild();

    ArrangementView view (f.project, f.engine, f.files);
    view.setSize (1000, 600);
    view.setVisible (true);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = view.getLocalBounds();
    view.setCachedComponentImage (dirty); // the view owns it

    const struct
    {
        const char* what;
        std::function<void()> edit;
        bool repaints;
    } cases[] = {
        { "a graph of the same song", [&] { f.rebuild(); }, false },
        { "a graph with an insert added", [&] { f.addInsert (bass, "delay:16"); f.rebuild(); }, false },
        { "a graph with that insert removed", [&] { bass.removePlugin (0); f.rebuild(); }, false },
        { "a clip moved", [&] { bass.getClips()[0]->setRange ({ 4.0, 0, 8.0, 0 }); f.project.sendChangeMessage(); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kavrodaw::test::pumpFor (20);
        dirty->areas.clear();
        const auto generation = f.engine.getGraphGeneration();
        const auto inserts = f.project.getInsertChangeCount();
        c.edit();
        if (c.repaints)
        {
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! dirty->areas.isEmpty(); }, 1000));
            continue;
        }
        ASSERT_NE (f.engine.getGraphGeneration(), generation) << "no graph was made";
        // Told as an edit of inserts: the lanes that name an insert, and the mixer, look again.
        EXPECT_NE (f.project.getInsertChangeCount(), inserts);
        kavrodaw::test::pumpFor (80);
        EXPECT_TRUE (dirty->areas.isEmpty()) << "repainted " << dirty->areas.getBounds().toString();
    }
}

// Of the tempo, the meter, the loop and the punch range the view draws the bar lines, audio
// clips (their waveforms are measured in seconds), the loop's ends and shading, and the punch
// range's while Punch is on. A change of one of them,
// from the history, the ruler or the transport bar's way, repaints what shows it and no more,
// and the view then shows just what a view made anew shows.
TEST (ArrangementViewRepaints, ATempoMeterOrLoopChangeRepaintsWhatShowsItAndShowsItRight)
{
    test::ScopedTheme theme ("dark", 1.0f);
    kavrodaw::test::DemoProjectInfo info;
    ArrangementFixture f (kavrodaw::test::makeDemoProject (&info));
    f.view->setVisible (true);
    f.view->layoutTimelineScrollbars();
    f.view->rebuildClipThumbnails();
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = f.view->getLocalBounds();
    f.view->setCachedComponentImage (dirty); // the view owns it

    // What the window shows: painted whole once, then only where the view asks.
    juce::Image screen (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
    {
        juce::Graphics g (screen);
        f.view->paintEntireComponent (g, false);
    }
    const auto madeAnew = [&]
    {
        ArrangementView fresh (*f.project, f.engine, f.files);
        fresh.setSize (f.view->getWidth(), f.view->getHeight());
        fresh.layoutTimelineScrollbars();
        fresh.rebuildClipThumbnails();
        juce::Image image (juce::Image::ARGB, fresh.getWidth(), fresh.getHeight(), true);
        juce::Graphics g (image);
        fresh.paintEntireComponent (g, false);
        return image;
    };

    auto* drums = f.project->getTrack (info.drumsTrack);
    auto* bass = f.project->getTrack (info.bassTrack);
    auto* keys = f.project->getTrack (info.keysTrack);
    auto* vocals = f.project->getTrack (info.vocalsTrack);
    ASSERT_TRUE (drums != nullptr && bass != nullptr && keys != nullptr && vocals != nullptr);
    const auto rowOf = [&] (const model::Track& t)
    {
        return juce::Rectangle<int> (0, f.view->headerHeight() + f.view->trackYStart (t.getIndex()), f.view->getViewportWidth(),
                                     f.view->totalTrackHeight (t));
    };
    const auto clipArea = [&] (const model::Track& t, const model::Clip& c)
    {
        const auto x = f.view->xAtBeat (c.getRange().startBeat);
        return rowOf (t).withX (x).withWidth (f.view->xAtBeat (c.getRange().endBeat) - x).withHeight (t.getHeight());
    };
    const auto columns = [&] (double fromBeat, double toBeat)
    {
        return juce::Range<int> (f.view->xAtBeat (fromBeat) - 8, f.view->xAtBeat (toBeat) + 9);
    };
    auto& loop = f.project->getTransportState();
    ASSERT_TRUE (loop.isLooping());
    ASSERT_DOUBLE_EQ (loop.getLoopStartBeat(), 4.0);
    ASSERT_DOUBLE_EQ (loop.getLoopEndBeat(), 12.0);
    const auto rulerY = 4;
    // The punch range apart from the loop's ends, set while Punch is off: nothing shows it yet.
    loop.setPunchInBeat (20.0);
    loop.setPunchOutBeat (26.0);
    const auto punchSwitch = [&] (bool on)
    {
        loop.setPunchEnabled (on);
        f.project->sendTimelineChangeMessage();
        return true;
    };

    enum class Repaints { audioClips, loopColumns, wholeRows };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        Repaints repaints;
        juce::Range<int> columnsAsked;
    } cases[] = {
        { "a tempo", [&] { return f.executor.perform (std::make_unique<model::SetTempoAction> (*f.project, 90.0)); }, Repaints::audioClips, {} },
        { "its undo", [&] { return f.executor.undo(); }, Repaints::audioClips, {} },
        { "its redo", [&] { return f.executor.redo(); }, Repaints::audioClips, {} },
        { "the loop's end dragged on the ruler",
          [&]
          {
              f.gesture ({ { f.view->xAtBeat (12.0), rulerY }, { f.view->xAtBeat (13.0), rulerY }, { f.view->xAtBeat (14.0), rulerY } });
              return loop.getLoopEndBeat() == 14.0;
          },
          Repaints::loopColumns, columns (12.0, 14.0) },
        { "the loop switched off as the transport bar does",
          [&]
          {
              loop.setLooping (false);
              f.project->sendTimelineChangeMessage();
              return true;
          },
          Repaints::loopColumns, columns (4.0, 14.0) },
        { "Punch switched on as the transport bar does", [&] { return punchSwitch (true); }, Repaints::loopColumns, columns (20.0, 26.0) },
        { "and off", [&] { return punchSwitch (false); }, Repaints::loopColumns, columns (20.0, 26.0) },
        { "on again, the loop switched on with it", [&] { loop.setLooping (true); return punchSwitch (true); }, Repaints::loopColumns,
          columns (4.0, 26.0) },
        { "a meter", [&] { f.project->getTempoMap().setTimeSignature (3, 4); model::markDirtyAndNotifyTimeline (*f.project); return true; },
          Repaints::wholeRows, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (kavrodaw::test::recordRepaintsOf (*dirty, c.edit, true));
        ASSERT_FALSE (dirty->areas.isEmpty()) << "nothing was repainted";
        switch (c.repaints)
        {
            case Repaints::audioClips:
                EXPECT_TRUE (dirty->areas.containsRectangle (clipArea (*vocals, *vocals->getClips()[0])));
                EXPECT_TRUE (dirty->areas.containsRectangle (clipArea (*drums, *drums->getClips()[1])));
                EXPECT_FALSE (dirty->areas.intersectsRectangle (rowOf (*bass).reduced (0, 1))) << "a MIDI clip's row was repainted";
                EXPECT_FALSE (dirty->areas.intersectsRectangle (rowOf (*keys).reduced (0, 1))) << "a MIDI clip's row was repainted";
                break;
            case Repaints::loopColumns:
            {
                const auto bounds = dirty->areas.getBounds();
                EXPECT_GE (bounds.getX(), c.columnsAsked.getStart()) << "repainted " << bounds.toString();
                EXPECT_LE (bounds.getRight(), c.columnsAsked.getEnd()) << "repainted " << bounds.toString();
                break;
            }
            case Repaints::wholeRows:
                EXPECT_TRUE (dirty->areas.containsRectangle (rowOf (*drums).getUnion (rowOf (*vocals))));
                break;
        }

        {
            juce::Graphics g (screen);
            g.reduceClipRegion (dirty->areas);
            f.view->paintEntireComponent (g, false);
        }
        // Drawn directly or copied from a row's layer, a pixel may differ by a level of rounding.
        const auto expected = madeAnew();
        const auto apart = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs ((int) a.getRed() - (int) b.getRed()) > 3 || std::abs ((int) a.getGreen() - (int) b.getGreen()) > 3
                   || std::abs ((int) a.getBlue() - (int) b.getBlue()) > 3;
        };
        int differing = 0;
        juce::Point<int> first;
        for (int y = 0; y < screen.getHeight(); ++y)
            for (int x = 0; x < screen.getWidth(); ++x)
                if (apart (screen.getPixelAt (x, y), expected.getPixelAt (x, y)) && differing++ == 0)
                    first = { x, y };
        EXPECT_EQ (differing, 0) << "the view shows what a view made anew does not, first at " << first.toString();
    }
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 90.0);
}
} // namespace kavrodaw::ui
