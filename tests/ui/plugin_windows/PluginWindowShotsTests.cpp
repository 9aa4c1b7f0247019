#include "WindowTestSupport.h"

#include "plugins/PluginHost.h"
#include "ui/plugin_windows/PluginBlacklistWindow.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "ui/plugin_windows/PluginFavoritesPanel.h"
#include "ui/plugin_windows/PluginLibraryWindow.h"
#include "ui/KavroLookAndFeel.h"

namespace kavrodaw::test
{
namespace
{
/** A thumbnail picture for the demo: bands of colour with a label. */
juce::Image demoThumbnail (juce::Colour base, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 300, 200, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (base, 0, 0, base.darker (0.8f), 300, 200, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    for (int i = 0; i < 6; ++i)
        g.fillRoundedRectangle (24.0f + (float) i * 44.0f, 120.0f, 28.0f, 28.0f, 14.0f);
    g.setFont (28.0f);
    g.drawText (text, 0, 30, 300, 60, juce::Justification::centred);
    return image;
}

struct ShotsFixture : ::testing::Test
{
    WindowTestContext ctx;
    ui::KavroLookAndFeel lookAndFeel;

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        ctx.addDemoCatalogue();
        struct Thumb { const char* name; juce::Colour colour; };
        for (const auto& t : { Thumb { "Aurora Verb", juce::Colours::teal }, Thumb { "Dust Delay", juce::Colours::darkorange },
                               Thumb { "Crisp EQ", juce::Colours::royalblue }, Thumb { "Hollow Pad", juce::Colours::purple } })
            ASSERT_TRUE (ui::PluginThumbnails::writePng (ui::PluginThumbnails::getThumbnailFile (ctx.keyOf (t.name)),
                                                         demoThumbnail (t.colour, t.name)).wasOk());
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static void loadThumbnails (ui::PluginBrowserPanel& panel)
    {
        (void) panel.createComponentSnapshot (panel.getLocalBounds());
        for (int i = 0; i < 10 && ! panel.getPendingThumbnails().empty(); ++i)
            panel.timerCallback();
    }
};

TEST_F (ShotsFixture, BrowserInBothViews)
{
    ui::PluginBrowserPanel effects (ctx.manager(), false);
    effects.setSize (760, 560);
    loadThumbnails (effects);
    effects.getPluginList().selectRow (1);
    saveShot (effects, "browser-effects-thumbnails");

    ui::PluginBrowserPanel instruments (ctx.manager(), true);
    instruments.setSize (680, 500);
    instruments.mouseDown (mouseAt (instruments, instruments.getThumbnailToggleBounds().getCentre()));
    instruments.getCategoryList().selectRow (0);
    saveShot (instruments, "browser-instruments-compact");
}

TEST_F (ShotsFixture, FavouritesLibraryAndBlacklistWindows)
{
    ui::PluginFavoritesPanel favourites (ctx.manager());
    clickRow (favourites.getContent().pluginList, 2, 100);
    saveShot (favourites, "favorites-panel");

    ui::PluginLibraryWindow library (ctx.manager());
    ctx.manager().setPluginUserDisabled (ctx.describe ("Field Gate"), true);
    library.refreshList();
    saveShot (library, "library-window");

    ui::PluginBlacklistWindow blacklist (ctx.manager());
    ctx.manager().addProblematicSkipPattern ("CrashyThing.vst3");
    blacklist.refresh();
    saveShot (blacklist, "blacklist-window");
}

TEST_F (ShotsFixture, EditorWindowOverAPaintedFakeEditor)
{
    FakeBehaviour b;
    b.editorWidth = 420;
    b.editorHeight = 260;
    FakePluginFormat::setBehaviour ("painted", b);
    plugins::PluginHost host;
    ASSERT_TRUE (host.loadPlugin (ctx.manager(), FakePluginFormat::describe ("painted", "Painted Fake"), 44100.0, 256));
    std::unique_ptr<ui::PluginEditorWindow> window (new ui::PluginEditorWindow (host));
    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);
    window->setPinned (true);
    wrapper->mouseMove (mouseAt (*wrapper, wrapper->getFavoriteBounds().getCentre()));
    saveShot (*wrapper, "editor-window-fake");
    window->setPinned (false);
}

TEST_F (ShotsFixture, EditorWindowOverAStockEffect)
{
    std::optional<plugins::PluginDescription> compressor;
    for (const auto& d : ctx.manager().getAllPlugins())
        if (d.fileOrIdentifier.contains ("compressor"))
            compressor = d;
    ASSERT_TRUE (compressor.has_value());

    plugins::PluginHost host;
    ASSERT_TRUE (host.loadPlugin (ctx.manager(), *compressor, 44100.0, 256));
    std::unique_ptr<ui::PluginEditorWindow> window (new ui::PluginEditorWindow (host));
    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);
    EXPECT_EQ (wrapper->getHeight(), wrapper->getEditor()->getHeight() + 26);
    saveShot (*wrapper, "editor-window-stock-compressor");
}
} // namespace
} // namespace kavrodaw::test
