#include "LanesTestSupport.h"
#include "support/DemoProject.h"

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "engine/transport/TransportController.h"
#include "model/AutomationLane.h"
#include "model/MarkerTrack.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/tracks/AudioClipInspector.h"
#include "ui/tracks/AutomationLaneView.h"
#include "ui/tracks/CrossfadeEditor.h"
#include "ui/tracks/MarkerLaneView.h"
#include "ui/tracks/PatternDropDialog.h"

namespace kavrodaw::ui::test
{
namespace
{
/** Paints the component into a PNG; returns the image for checks. */
juce::Image shoot (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (kavrodaw::test::writePng (image, shotsFolder().getChildFile (name))) << name;
    return image;
}

int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

struct Shots : ::testing::Test
{
    KavroLookAndFeel lookAndFeel;
    juce::TemporaryFile demoFolder; // the demo song's audio, removed after each test
    Shots()
    {
        registerEmbeddedFonts();
        setTheme (Theme::createDarkTheme (1.0f));
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }
    ~Shots() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        demoFolder.getFile().deleteRecursively();
    }
};
} // namespace

TEST_F (Shots, AutomationLaneWithEveryCurveType)
{
    kavrodaw::test::DemoProjectInfo info;
    auto project = kavrodaw::test::makeDemoProject (&info, demoFolder.getFile());
    auto* vocals = project->getTrack (info.vocalsTrack);
    auto* lane = vocals->getAllLanes().front();
    lane->clearAll();
    lane->addPoint (1.0, 0.2f, model::AutomationCurveType::linear);
    lane->addPoint (5.0, 0.9f, model::AutomationCurveType::step);
    lane->addPoint (9.0, 0.3f, model::AutomationCurveType::bezier, 0.8f);
    lane->addPoint (13.0, 0.85f, model::AutomationCurveType::smoothstep);
    lane->addPoint (17.0, 0.1f, model::AutomationCurveType::linear);
    lane->addPoint (21.0, 0.6f);

    AutomationLaneView view (*project, *lane, vocals->getId());
    view.setSize (960, 60);
    view.updateViewState (40.0, 0.0);
    EXPECT_GT (distinctColours (shoot (view, "automation-lane-curves.png")), 6);
}

TEST_F (Shots, MarkerLaneOverTheDemoSong)
{
    auto project = kavrodaw::test::makeDemoProject (nullptr, demoFolder.getFile());
    auto* markers = project->getMarkerTrack();
    markers->addSection ("Chorus", 16.0, 8.0, juce::Colour (0xffee5a24));
    markers->addSection ("Bridge", 24.0, 1.2, juce::Colour (0xff10ac84)); // 33 px: too narrow for its name
    juce::UndoManager um;
    model::ActionExecutor executor (um);
    MarkerLaneView lane (*project, &executor);
    lane.setSize (960, 26);
    lane.setScrollState (0.0, 28.0);
    lane.mouseDown (mouseAt (lane, { 300, 10 })); // selects the Verse
    lane.mouseUp (mouseAt (lane, { 300, 10 }, {}));
    lane.mouseMove (mouseAt (lane, { 500, 10 }, {})); // hovers the Chorus
    lane.sectionDragState.active = true;
    lane.sectionDragState.targetStartBeat = 27.0;
    lane.sectionDragState.lengthBeats = 8.0;
    lane.sectionDragState.colour = juce::Colour (0xff48bfe3);
    lane.sectionDragState.name = "Verse";
    EXPECT_GT (distinctColours (shoot (lane, "marker-lane-demo.png")), 6);
}

TEST_F (Shots, InspectorWithStereoFileTransientsSelectionAndPlayhead)
{
    kavrodaw::test::DemoProjectInfo info;
    auto project = kavrodaw::test::makeDemoProject (&info, demoFolder.getFile());
    AudioFileManager files;
    AudioEngine engine;
    engine.setProject (project.get());
    juce::UndoManager um;
    model::ActionExecutor executor (um);

    auto* vocals = project->getTrack (info.vocalsTrack);
    auto* take = vocals->getClips().front().get();
    take->getAudioData()->detectedBpm = 120.0f;
    take->getAudioData()->sourceOffset = 0.25;

    {
        AudioClipInspector inspector (*project, engine, files);
        inspector.actionExecutor = &executor;
        inspector.setSize (1200, 560);
        inspector.setClip (vocals->getId(), take->getId());
        EXPECT_FALSE (inspector.getTransientTimes().empty());
        // Zoom to show the clip's end and the shaded rest of the file, select a stretch, park the playhead.
        inspector.setViewForTesting (inspector.getPixelsPerSecond() * 0.8, 0.0);
        inspector.resized();
        const auto canvas = inspector.getCanvasArea();
        gesture (inspector, { canvas.getPosition() + juce::Point<int> (200, 80), canvas.getPosition() + juce::Point<int> (360, 80) });
        engine.getTransportController()->setPosition (8.0 + 1.0);
        inspector.mouseMove (mouseAt (inspector, canvas.getPosition() + juce::Point<int> (520, 40), {}));
        EXPECT_TRUE (inspector.hasSelection());
        EXPECT_GT (distinctColours (shoot (inspector, "clip-inspector-demo.png")), 40);

        inspector.setViewForTesting (30000.0, 0.5);
        inspector.resized();
        inspector.clearSelection();
        shoot (inspector, "clip-inspector-samples.png");
    }
    engine.setProject (nullptr);
}

TEST_F (Shots, CrossfadeEditorAndPatternDropDialog)
{
    kavrodaw::test::DemoProjectInfo info;
    auto project = kavrodaw::test::makeDemoProject (&info, demoFolder.getFile());
    auto* drums = project->getTrack (info.drumsTrack);
    const auto& clips = drums->getClips();
    model::CrossfadeRegion region { clips[0]->getId(), clips[1]->getId(), 3.0, 4.0 };
    CrossfadeEditor editor (*project, nullptr, region);
    editor.resized();
    shoot (editor, "crossfade-editor.png");

    PatternDropDialog dialog;
    dialog.setSize (360, 420);
    shoot (dialog, "pattern-drop-dialog.png");
}
} // namespace kavrodaw::ui::test
