#include "EditorTestSupport.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/StemsFeature.h"

#include "engine/transport/TransportController.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/stems/StemSeparationPanel.h"
#include "ui/remix/VeriZudozPanel.h"

namespace kavrodaw::test
{
namespace
{
    using ViewMode = ui::MainEditor::ViewMode;

    /** The application's fonts and look-and-feel while it lives. */
    struct ScopedAppLook
    {
        ScopedAppLook()
        {
            ui::registerEmbeddedFonts();
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        }
        ~ScopedAppLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        ui::KavroLookAndFeel lookAndFeel;
    };

    /** Writes the editor as it is drawn now and returns the image. */
    juce::Image writeSnapshot (ui::MainEditor& editor, const juce::String& name)
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (kavrodaw::test::writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("editor-" + name + ".png")));
        return image;
    }

    /** How many distinct colours a region shows: a drawn panel has many, an empty one few. */
    int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::set<juce::uint32> colours;
        for (int y = area.getY(); y < area.getBottom(); y += 3)
            for (int x = area.getX(); x < area.getRight(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return (int) colours.size();
    }
} // namespace

TEST (MainEditorSnapshots, EveryViewModeOverTheDemoSong)
{
    ScopedAppLook look;
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    e.getAudioEngine().getTransportController()->setPosition (6.0);
    e.getSelectedTrackIds().insert (h.demoInfo.keysTrack);
    e.resized();

    auto arrangement = writeSnapshot (e, "arrangement");
    EXPECT_GT (distinctColours (arrangement, e.getArrangementView()->getBounds()), 40);
    EXPECT_GT (distinctColours (arrangement, e.getLeftTabs()->getBounds()), 20);
    EXPECT_GT (distinctColours (arrangement, e.getTransportBar()->getBounds()), 20);

    e.toggleMixerSlidePanel();
    pumpFor (400);
    auto slide = writeSnapshot (e, "arrangement-mixer-open");
    EXPECT_GT (distinctColours (slide, e.getMixerPanel()->getBounds()), 20);

    e.toggleMixerSlidePanel();
    pumpFor (400);
    e.setViewMode (ViewMode::Mixer);
    auto mixer = writeSnapshot (e, "mixer");
    EXPECT_FLOAT_EQ (e.getMixerPanel()->getAlpha(), 1.0f);
    EXPECT_GT (distinctColours (mixer, e.getMixerPanel()->getBounds()), 20);

    e.setViewMode (ViewMode::Arrangement);
    e.openPianoRoll (*e.getProject().getTrackByIndex (2), *e.getProject().getTrackByIndex (2)->getClip (0));
    auto roll = writeSnapshot (e, "pianoroll");
    EXPECT_GT (distinctColours (roll, e.getPianoRollView()->getBounds()), 20);
    e.closePianoRoll();

    e.openAudioInspector (*e.getProject().getTrackByIndex (3), *e.getProject().getTrackByIndex (3)->getClip (0));
    auto inspector = writeSnapshot (e, "audio-inspector");
    EXPECT_GT (distinctColours (inspector, e.getAudioClipInspector()->getBounds()), 5);
    e.closeAudioInspector();

    // The stem separation panel docks below the arrangement, which keeps the upper half.
    e.getFeatures().stems().openStemSeparation (h.demoInfo.audioFile, "Drum Loop");
    auto stems = writeSnapshot (e, "stem-separation");
    EXPECT_EQ (e.getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 423));
    ASSERT_NE (e.getFeatures().stems().getStemSeparationPanel(), nullptr);
    EXPECT_EQ (e.getFeatures().stems().getStemSeparationPanel()->getBounds(), juce::Rectangle<int> (200, 477, 1240, 423));
    EXPECT_GT (distinctColours (stems, e.getFeatures().stems().getStemSeparationPanel()->getBounds()), 12);
    e.getFeatures().stems().closeStemSeparation();

    // The remix panel docks below the arrangement at the height its rows and views need
    // (above half of this 846-pixel area); the arrangement keeps the rest.
    e.setViewMode (ViewMode::VeriZudoz);
    auto remix = writeSnapshot (e, "verizudoz");
    EXPECT_EQ (e.getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 846 - ui::VeriZudozPanel::comfortableHeight));
    EXPECT_GT (distinctColours (remix, e.getArrangementView()->getBounds()), 40);
    e.setViewMode (ViewMode::Arrangement);

    // The midnight and light themes recolour the frame (nocrix keeps the dark colours).
    for (auto [id, name] : { std::pair { 3501, "midnight" }, std::pair { 3503, "light" } })
    {
        e.handleSettingsMenu (id);
        auto image = writeSnapshot (e, juce::String ("theme-") + name);
        int changed = 0, total = 0;
        for (int y = 0; y < image.getHeight(); y += 9)
            for (int x = 0; x < image.getWidth(); x += 9, ++total)
                changed += image.getPixelAt (x, y) != arrangement.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (changed, total / 2) << name;
    }
}
} // namespace kavrodaw::test
