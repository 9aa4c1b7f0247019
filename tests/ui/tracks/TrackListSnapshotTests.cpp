#include "PanelTestSupport.h"
#include "support/DemoProject.h"

#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"

namespace kavrodaw::ui::test
{
TEST (TrackListSnapshot, DemoProjectAtUiScaleOneAndTwo)
{
    registerEmbeddedFonts();
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        kavrodaw::test::TempAppData appData;
        setTheme (Theme::createDarkTheme (scale));
        KavroLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        {
            kavrodaw::test::DemoProjectInfo info;
            auto project = kavrodaw::test::makeDemoProject (&info);
            auto* drums = project->getTrack (info.drumsTrack);
            auto* bass = project->getTrack (info.bassTrack);
            auto* keys = project->getTrack (info.keysTrack);
            auto* vocals = project->getTrack (info.vocalsTrack);
            drums->setMuted (true);
            vocals->setArmed (true);
            bass->setInstrumentPlugin (std::make_unique<model::PluginState> ("id", "Wavetable Bass", "VST3"));
            bass->setVolumeDb (-6.0f);
            keys->setExternalInstrument (true);
            keys->setHeightPreset (model::TrackHeightPreset::large);

            std::set<juce::Uuid> selection { info.bassTrack };
            TrackListPanel panel (*project);
            panel.selectedTrackIds = &selection;
            panel.syncHeaderSelectionFromModel();
            panel.setSize (300, panel.getContentHeight() + TrackListPanel::footerHeight);
            panel.timerCallback();

            ASSERT_EQ (panel.getNumHeaders(), project->getNumTracks());
            const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
            const auto file = shotsFolder().getChildFile ("track-list-demo-scale" + juce::String ((int) scale) + ".png");
            ASSERT_TRUE (kavrodaw::test::writePng (image, file));
            EXPECT_GT (file.getSize(), 1000);

            // The colour bar of the first header is the track's colour.
            const auto bar = image.getPixelAt (1, 32);
            const auto expected = drums->getColor();
            EXPECT_NEAR (bar.getRed(), expected.getRed(), 40);
            EXPECT_NEAR (bar.getGreen(), expected.getGreen(), 40);
            EXPECT_NEAR (bar.getBlue(), expected.getBlue(), 40);
            std::cout << "wrote " << file.getFullPathName() << std::endl;
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        resetTheme();
    }
}
} // namespace kavrodaw::ui::test
