#include "PanelTestSupport.h"
#include "support/DemoProject.h"

#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/tracks/TrackHeaderComponent.h"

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

TEST (TrackListSnapshot, AnEmojiInATrackNameIsDrawnNotAsTheBoxOfAMissingCharacter)
{
    if (juce::Font::findAllTypefaceStyles ("Symbola").isEmpty())
        GTEST_SKIP() << "the Symbola font (Debian's fonts-symbola) is not installed";

    registerEmbeddedFonts();
    kavrodaw::test::TempAppData appData;

    // The program's look in the dark theme, which JUCE asks for every face, with no face kept
    // from another look.
    struct DefaultLook
    {
        DefaultLook()
        {
            setTheme (Theme::createDarkTheme (2.0f));
            look.refreshColours();
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
        }
        ~DefaultLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
            resetTheme();
        }
        KavroLookAndFeel look;
    } defaultLook;

    // A private-use character of plane 16, which no installed face has: the face's box.
    const auto missing = juce::String::charToString (0x10fffd);
    auto nameShot = [] (const juce::String& name)
    {
        model::Track track (name, model::TrackType::instrument);
        TrackHeaderComponent header (track);
        header.setBounds (0, 0, 440, 128);
        auto& label = header.getNameLabel();
        return label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
    };

    for (const auto& [prefix, emoji] : { std::pair { "Piano ", 0x1f3b9 }, std::pair { "Drums ", 0x1f941 } })
    {
        SCOPED_TRACE (prefix);
        const auto withEmoji = nameShot (prefix + juce::String::charToString ((juce::juce_wchar) emoji));
        const auto withBox = nameShot (prefix + missing);
        ASSERT_EQ (withEmoji.getBounds(), withBox.getBounds());

        // Drawn as a box, the emoji would give the very pixels of the missing character.
        auto differing = 0;
        for (int y = 0; y < withEmoji.getHeight(); ++y)
            for (int x = 0; x < withEmoji.getWidth(); ++x)
                differing += withEmoji.getPixelAt (x, y) != withBox.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, 40);
    }
}
} // namespace kavrodaw::ui::test
