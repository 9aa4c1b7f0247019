#include "ArrangementTestFixture.h"

#include "support/DemoProject.h"

namespace kavrodaw::ui
{
namespace
{
juce::Image paintInto (ArrangementView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}

/** The view drawn row by row without its layers: what the layers must reproduce. */
juce::Image paintDirectly (ArrangementView& view)
{
    ArrangementViewInspector inspect (view);
    inspect.setRowLayersEnabled (false);
    auto image = paintInto (view);
    inspect.setRowLayersEnabled (true);
    return image;
}

/** The first pixel where two images differ, or an empty string. */
std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return "at " + std::to_string (x) + "," + std::to_string (y) + ": "
                       + da.getPixelColour (x, y).toDisplayString (true).toStdString() + " vs "
                       + db.getPixelColour (x, y).toDisplayString (true).toStdString();
    return {};
}

/** The demo song at 48 px per beat in a 1400 x 620 view, thumbnails built. */
struct DemoRig
{
    DemoRig() : f (kavrodaw::test::makeDemoProject (&info))
    {
        f.view->setSelectedTrackIds (&selectedTracks);
        f.view->setSize (1400, 620);
        ArrangementViewInspector (*f.view).setZoom (48.0, 0.0);
        f.view->layoutTimelineScrollbars();
        f.view->rebuildClipThumbnails();
    }

    model::Track& track (const juce::Uuid& id) { return *f.project->getTrack (id); }
    model::Clip& clip (const juce::Uuid& trackId, int index) { return *track (trackId).getClips()[(size_t) index]; }

    kavrodaw::test::DemoProjectInfo info;
    test::ArrangementFixture f;
    std::set<juce::Uuid> selectedTracks;
};
} // namespace

/** Each change a row shows, made while its layer is kept: the next paint (and the one
    after, when layers are rebuilt) is pixel for pixel what drawing every row gives. */
TEST (ArrangementRowLayers, EveryChangeARowShowsReachesTheNextPaint)
{
    for (const auto* themeName : { "dark", "light" })
    {
        SCOPED_TRACE (themeName);
        test::ScopedTheme theme (themeName, 1.0f);
        DemoRig rig;
        ArrangementViewInspector inspect (*rig.f.view);
        const auto& i = rig.info;

        const std::vector<std::pair<const char*, std::function<void()>>> changes {
            { "clip moved", [&] { auto r = rig.clip (i.bassTrack, 0).getRange(); r.startBeat += 1.0; r.endBeat += 1.0; rig.clip (i.bassTrack, 0).setRange (r); } },
            { "clip recoloured", [&] { rig.clip (i.keysTrack, 0).setColor (juce::Colour (0xff20c060)); } },
            { "clip renamed", [&] { rig.clip (i.keysTrack, 0).setName ("Chords B"); } },
            { "clip muted", [&] { rig.clip (i.drumsTrack, 0).setMuted (true); } },
            { "clip selected", [&] { inspect.selection().insert (rig.clip (i.bassTrack, 0).getId().toString()); } },
            { "selection cleared", [&] { inspect.selection().clear(); } },
            { "stretch hover", [&] { inspect.setStretchHover (rig.clip (i.drumsTrack, 1).getId()); } },
            { "hover gone", [&] { inspect.setStretchHover (juce::Uuid::null()); } },
            { "gain raised", [&] { rig.clip (i.drumsTrack, 1).getOrCreateAudioData().gainDb = 9.0f; } },
            { "fade in", [&] { rig.clip (i.drumsTrack, 2).getOrCreateAudioData().fadeInLength = 1.5; } },
            { "reversed and transposed", [&] { auto& a = rig.clip (i.drumsTrack, 3).getOrCreateAudioData(); a.reversed = true; a.transposeSemitones = 12; a.detectedBpm = 121.0f; } },
            { "source offset", [&] { rig.clip (i.drumsTrack, 0).getOrCreateAudioData().sourceOffset = 0.5; } },
            { "note added", [&] { rig.clip (i.keysTrack, 0).getOrCreateMidiData().addNote ({ 84, 0.9f, 1.0, 0.5, 1 }); } },
            { "track selected", [&] { rig.selectedTracks.insert (i.keysTrack); } },
            { "track taller", [&] { rig.track (i.bassTrack).setHeight (120); rig.f.project->sendSynchronousChangeMessage(); } },
            { "folder collapsed", [&] { rig.track (i.folderTrack).setFolderCollapsed (true); rig.f.project->sendSynchronousChangeMessage(); } },
            { "tempo change", [&] { rig.f.project->getTempoMap().addTempoChange ({ 2.0, 60.0, 4, 4 }); } },
            { "zoom", [&] { inspect.setZoom (60.0, 0.0); } },
            { "scrolled across", [&] { inspect.setZoom (60.0, 3.25); } },
            { "scrolled down", [&] { inspect.setVerticalOffsetRaw (37); } },
            { "time signature", [&] { rig.f.project->getTempoMap().setTimeSignature (3, 4); } },
            { "recording preview", [&] {
                 rig.f.view->liveRecordingPreviews.midi = [&] (const juce::Uuid& id, double& s, double& e,
                                                              std::vector<RecordingManager::LiveNotePreview>& notes)
                 {
                     notes = { { 64, 0.8f, 0.0, 0.5 } };
                     s = 4.0; // in sight after the scroll above
                     e = 7.0;
                     return id == i.bassTrack;
                 };
             } },
            { "recording stopped", [&] { rig.f.view->liveRecordingPreviews.midi = nullptr; } },
        };

        // Two paints build the layers; a third copies them.
        paintInto (*rig.f.view);
        paintInto (*rig.f.view);
        const auto built = inspect.rowLayerRenders();
        ASSERT_GT (built, 0);
        ASSERT_EQ (firstDifference (paintInto (*rig.f.view), paintDirectly (*rig.f.view)), "");
        EXPECT_EQ (inspect.rowLayerRenders(), built);

        for (const auto& [name, change] : changes)
        {
            SCOPED_TRACE (name);
            change();
            const auto expected = paintDirectly (*rig.f.view);
            EXPECT_EQ (firstDifference (paintInto (*rig.f.view), expected), "");
            EXPECT_EQ (firstDifference (paintInto (*rig.f.view), expected), "");
        }
    }
}

/** A change to one clip draws again only its own row, and the rows beside it when what
    it draws past its band changes (a selection glow); nothing changed, nothing is drawn. */
TEST (ArrangementRowLayers, OnlyTheRowsAChangeReachesAreDrawnAgain)
{
    test::ScopedTheme theme ("dark", 1.0f);
    test::ArrangementFixture f;
    std::vector<model::Track*> tracks;
    for (int t = 0; t < 6; ++t)
    {
        tracks.push_back (&f.addTrack ("T" + juce::String (t), model::TrackType::midi, 64));
        for (int c = 0; c < 4; ++c)
            test::addClip (*tracks.back(), "c", model::ClipType::midi, c * 4.0, c * 4.0 + 3.0)
                ->getOrCreateMidiData()
                .addNote ({ 60 + c, 0.8f, 0.5, 1.0, 1 });
    }
    f.view->layoutTimelineScrollbars();
    ArrangementViewInspector inspect (*f.view);

    paintInto (*f.view);
    paintInto (*f.view);
    EXPECT_EQ (inspect.rowLayerRenders(), 6);
    paintInto (*f.view);
    EXPECT_EQ (inspect.rowLayerRenders(), 6);

    const auto drawnBy = [&] (const std::function<void()>& change)
    {
        const auto before = inspect.rowLayerRenders();
        change();
        const auto expected = paintDirectly (*f.view);
        EXPECT_EQ (firstDifference (paintInto (*f.view), expected), "");
        return inspect.rowLayerRenders() - before;
    };

    auto* clip = tracks[3]->getClips()[1].get();
    EXPECT_EQ (drawnBy ([&] { clip->setColor (juce::Colours::orange); }), 1);
    EXPECT_EQ (drawnBy ([&] { inspect.selection().insert (clip->getId().toString()); }), 3);
    EXPECT_EQ (drawnBy ([&] { clip->setColor (juce::Colours::green); }), 3); // its glow reaches the rows beside
    EXPECT_EQ (drawnBy ([&] { inspect.selection().clear(); }), 3);
    EXPECT_EQ (drawnBy ([&] { clip->getOrCreateMidiData().notes[0].noteNumber = 72; }), 1);
    EXPECT_EQ (drawnBy ([&] { tracks[0]->getClips()[0]->setName ("first"); }), 1);
    EXPECT_EQ (drawnBy ([] {}), 0);

    // A strip repaint (the playhead's) copies from the layers and builds none; a stale
    // row under a strip is drawn directly instead.
    tracks[5]->getClips()[0]->setColor (juce::Colours::red);
    juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
    {
        juce::Graphics g (image);
        g.reduceClipRegion (40, 0, 24, f.view->getHeight());
        f.view->paint (g);
    }
    EXPECT_EQ (drawnBy ([] {}), 1); // the full paint then draws row 5 again
    const auto direct = paintDirectly (*f.view);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 40; x < 64; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), direct.getPixelAt (x, y)) << x << "," << y;
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
namespace
{
/** A quiet 2 s stereo file of the same length as the demo loop, so a thumbnail of it
    matches the loop's in every number but its peaks. */
juce::File writeQuietFile (const juce::File& folder)
{
    constexpr double rate = 44100.0;
    const auto numSamples = juce::roundToInt (2.0 * rate);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, (i / 4410) % 2 == 0 ? 0.05f : -0.05f);
    folder.createDirectory();
    auto file = folder.getChildFile ("quiet.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
        return {};
    return file;
}

model::Clip* addAudioClipOf (model::Track& track, const juce::File& source)
{
    auto* clip = test::addClip (track, "Take", model::ClipType::audio, 0.0, 4.0);
    clip->setColor (juce::Colour (0xffe0564b));
    clip->getOrCreateAudioData().sourceFilePath = source.getFullPathName();
    return clip;
}
} // namespace

/** A clip replaced by another of the same length, colour and place but another source
    shows the new source's waveform, not the one drawn for the clip before it. */
TEST (ArrangementRowLayers, AReplacedClipShowsItsOwnWaveform)
{
    test::ScopedTheme theme ("dark", 1.0f);
    const auto folder = juce::File::createTempFile ("kavro-waves");
    const auto loud = kavrodaw::test::writeDemoLoop (folder);
    const auto quiet = writeQuietFile (folder);
    ASSERT_TRUE (loud.existsAsFile());
    ASSERT_TRUE (quiet.existsAsFile());

    test::ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio, 100);
    const auto first = addAudioClipOf (track, loud)->getId();
    f.view->layoutTimelineScrollbars();
    f.view->rebuildClipThumbnails();
    paintInto (*f.view);
    paintInto (*f.view);

    // The new source is decoded beforehand, so little is allocated between the old
    // thumbnail going and the new one coming: the new one tends to take its address.
    ASSERT_TRUE (f.files.loadFile (quiet));
    track.removeClip (first);
    f.view->rebuildClipThumbnails();
    addAudioClipOf (track, quiet);
    f.view->rebuildClipThumbnails();

    test::ArrangementFixture reference;
    auto& referenceTrack = reference.addTrack ("Audio", model::TrackType::audio, 100);
    addAudioClipOf (referenceTrack, quiet);
    reference.view->layoutTimelineScrollbars();
    reference.view->rebuildClipThumbnails();

    const auto expected = paintInto (*reference.view);
    EXPECT_EQ (firstDifference (paintDirectly (*f.view), expected), "");
    EXPECT_EQ (firstDifference (paintInto (*f.view), expected), "");
    folder.deleteRecursively();
}
} // namespace kavrodaw::ui
