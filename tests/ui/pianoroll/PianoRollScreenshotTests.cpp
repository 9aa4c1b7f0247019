#include "PianoRollTestSupport.h"

#include "support/DemoProject.h"
#include "support/ShotFiles.h"
#include "ui/EmbeddedFonts.h"
#include "ui/pianoroll/ChordVoicingEditor.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;

namespace
{
/** Where the screenshots go: KAVRO_PIANOROLL_SHOTS when set, else a folder beside the test program. */
juce::File shotsFolder() { return kavrodaw::test::shotsFolderFrom ("KAVRO_PIANOROLL_SHOTS", "kavro-pianoroll-shots"); }

/** Counts the distinct colours in a band, to tell a drawn area from an empty one. */
int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

struct PianoRollScreenshots : public ::testing::Test
{
    PianoRollScreenshots()
    {
        HotkeyManager::getInstance().registerDefaults();
        registerEmbeddedFonts();
        resetTheme();
        lookAndFeel = std::make_unique<KavroLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        project = kavrodaw::test::makeDemoProject (&info, appData.getRoot().getChildFile ("demo"));
        engine.setProject (project.get());

        keys = project->getTrack (info.keysTrack);
        chords = keys->getClips().front().get();

        // A melody over the chords, with varied velocities, and a modulation sweep.
        auto& data = *chords->getMidiData();
        const int melody[] { 76, 79, 77, 76, 74, 72, 74, 76, 79, 81, 79, 77, 76, 74, 72, 71 };
        for (int i = 0; i < 16; ++i)
            data.addNote ({ melody[i], 0.35f + 0.04f * (float) i, i * 1.0, i % 4 == 3 ? 1.0 : 0.5, 1 });
        for (int i = 0; i <= 32; ++i)
            data.controlChanges.push_back ({ i * 0.5, 1, 0.5f + 0.45f * std::sin ((float) i * 0.4f), 1 });

        // A second clip on the same track shows as ghost notes.
        auto ghost = std::make_unique<model::Clip> ("Answer", model::ClipType::midi, model::TimeRange { 20.0, 0, 28.0, 0 });
        for (int i = 0; i < 8; ++i)
            ghost->getOrCreateMidiData().addNote ({ 67 + (i % 3) * 2, 0.7f, i * 1.0 - 12.0 + 12.0, 0.75, 1 });
        keys->addClip (std::move (ghost));
    }

    ~PianoRollScreenshots() override
    {
        view.reset();
        engine.setProject (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void openView (int width, int height)
    {
        view = std::make_unique<PianoRollView> (*project, keys->getId(), chords->getId(), project->getTempoMap(), engine);
        view->actionExecutor_ = &executor;
        view->setSize (width, height);
    }

    juce::Image snapshot (const juce::String& name)
    {
        auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (kavrodaw::test::writePng (image, shotsFolder().getChildFile (name)));
        return image;
    }

    kavrodaw::test::TempAppData appData;
    std::unique_ptr<KavroLookAndFeel> lookAndFeel;
    kavrodaw::test::DemoProjectInfo info;
    std::unique_ptr<model::Project> project;
    model::Track* keys = nullptr;
    model::Clip* chords = nullptr;
    AudioEngine engine;
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    std::unique_ptr<PianoRollView> view;
};
} // namespace

TEST_F (PianoRollScreenshots, DemoClipWithChordsVelocitiesAControllerLaneAndGhostNotes)
{
    openView (1600, 900);
    view->addCCLane (CCLaneConfig::Type::Controller, 1);
    view->setGhostClipsVisible (true);
    for (int i = 0; i < 3; ++i)
        view->selectNote (3 + i, true); // the second chord
    view->setTool (PianoRollView::Draw);
    view->setChordMode (true);
    view->autoZoomToFitClip();

    // Hover the grid so the Draw tool shows the chord it would stamp.
    juce::MouseEvent move (juce::Desktop::getInstance().getMainMouseSource(),
                           juce::Point<float> ((float) view->beatsToScreenX (13.0) + 2.0f, (float) view->noteNumberToScreenY (65)),
                           {}, 1.0f, 0, 0, 0, 0, view.get(), view.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
    view->mouseMove (move);
    ASSERT_TRUE (view->isGhostNoteVisible());

    const auto image = snapshot ("pianoroll-demo.png");
    EXPECT_GT (distinctColours (image, view->getNoteGridArea()), 20);
    EXPECT_GT (distinctColours (image, view->getVelocityArea()), 5);
    EXPECT_GT (distinctColours (image, view->getCCLaneAreaForIndex (0)), 5);
    EXPECT_GT (distinctColours (image, view->getPianoArea()), 5);
}

TEST_F (PianoRollScreenshots, ShortcutOverlay)
{
    openView (1600, 1000);
    view->toggleHotkeyOverlay();
    const auto image = snapshot ("pianoroll-overlay.png");
    EXPECT_GT (distinctColours (image, { 400, 100, 700, 700 }), 10);
}

TEST_F (PianoRollScreenshots, MissingClipNotice)
{
    openView (900, 400);
    keys->removeClip (chords->getId());
    const auto image = snapshot ("pianoroll-missing-clip.png");
    EXPECT_GT (distinctColours (image, { 100, 150, 700, 100 }), 2) << "the notice is written";
}

TEST_F (PianoRollScreenshots, ChordVoicingEditor)
{
    ChordVoicingEditor editor;
    editor.setChord (0, kavrodaw::music::ChordQuality::major7, 4);
    editor.loadPreset (kavrodaw::music::VoicingPreset::drop2);
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (kavrodaw::test::writePng (image, shotsFolder().getChildFile ("chord-voicing-editor.png")));
    EXPECT_EQ (editor.getVoicing().offsets.size(), 4u);
    EXPECT_GT (distinctColours (image, editor.gridArea()), 5);
}
