#include "UiTestHelpers.h"
#include "WidgetGallery.h"
#include "support/ShotFiles.h"

#include "ui/ComponentCapture.h"
#include "ui/EmbeddedFonts.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
// Paints every widget in each theme at scale 1, plus the dark theme at scale 2, into one
// PNG beside the test binary (ui_gallery.png) for a reviewer to look at.
TEST (WidgetGallery, WritesAScreenshotOfEveryWidgetInEveryTheme)
{
    registerEmbeddedFonts();

    struct Shot { const char* theme; float scale; };
    const Shot shots[] = { { "dark", 1.0f }, { "nocrix", 1.0f }, { "midnight", 1.0f }, { "light", 1.0f } };

    const auto w = test::WidgetGallery::galleryWidth;
    const auto h = test::WidgetGallery::galleryHeight;
    juce::Image sheet (juce::Image::ARGB, 2 * w, 2 * h, true);
    juce::Graphics sheetGraphics (sheet);

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (shots[i].theme);
        test::ScopedTheme theme (shots[i].theme, shots[i].scale);
        test::WidgetGallery gallery;

        const auto file = folder.getChildFile (juce::String ("ui_gallery_") + shots[i].theme + ".png");
        const auto capture = captureToPngEx (&gallery, file, false, 0, 0, CaptureStrategy::backbuffer);
        ASSERT_TRUE (capture.result.wasOk()) << capture.result.getErrorMessage();
        EXPECT_EQ (capture.width, w);
        EXPECT_TRUE (test::pixelIs (capture.image, w - 4, h - 4, theme.get().windowBackground));

        sheetGraphics.drawImageAt (capture.image, (i % 2) * w, (i / 2) * h);
    }

    // The same page at UI scale 2, for the scaled fonts and metrics.
    {
        test::ScopedTheme theme ("dark", 2.0f);
        test::WidgetGallery gallery;
        const auto capture = captureToPngEx (&gallery, folder.getChildFile ("ui_gallery_dark_2x.png"), false, 0, 0,
                                             CaptureStrategy::backbuffer);
        ASSERT_TRUE (capture.result.wasOk()) << capture.result.getErrorMessage();
    }

    const auto sheetFile = folder.getChildFile ("ui_gallery.png");
    ASSERT_TRUE (kavrodaw::test::writePng (sheet, sheetFile));

    const auto reloaded = juce::ImageFileFormat::loadFrom (sheetFile);
    EXPECT_EQ (reloaded.getWidth(), 2 * w);
    EXPECT_EQ (reloaded.getHeight(), 2 * h);
    std::cout << "gallery screenshot: " << sheetFile.getFullPathName() << std::endl;
}
} // namespace kavrodaw::ui
