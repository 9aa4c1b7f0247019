#include "stock_plugins/EditorTestSupport.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::test
{
namespace
{
    /** True when the image holds more than one colour: something was drawn. */
    bool hasContent (const juce::Image& image)
    {
        const auto first = image.getPixelAt (0, 0);
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                if (image.getPixelAt (x, y) != first)
                    return true;
        return false;
    }
} // namespace

class StockEditorShots : public EditorTest
{
};

// Every stock editor as it opens, at scale 1 and 1.5, into the folder KAVRO_EDITOR_SHOTS
// names ("kavro-editor-shots" beside the test program otherwise), for looking at.
TEST_F (StockEditorShots, EveryStockEditorOpensAndDrawsAtBothScales)
{
    const auto folder = shotsFolderFrom ("KAVRO_EDITOR_SHOTS", "kavro-editor-shots");

    for (const auto& id : plugins::InternalStockPlugins::getAllIdentifiers())
    {
        SCOPED_TRACE (id);
        auto plugin = plugins::InternalStockPlugins::createInstance (id);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
        ASSERT_NE (editor, nullptr);
        pumpFor (150); // whatever the editor fills in after it opens

        for (const float scale : { 1.0f, 1.5f })
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) editor->getWidth() * scale));
            EXPECT_TRUE (hasContent (image));
            EXPECT_TRUE (writePng (image, folder.getChildFile (id.replaceCharacter ('.', '_') + "_"
                                                               + juce::String (juce::roundToInt (scale * 100)) + ".png")));
        }
        editor.reset();
        plugin->releaseResources();
    }
}
} // namespace kavrodaw::test
