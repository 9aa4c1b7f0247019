#include "HelpAssets.h"
#include "ui/help/HelpArticles.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
int hashOf (const char* name)
{
    unsigned int hash = 0;
    for (auto* p = name; *p != 0; ++p)
        hash = 31u * hash + (unsigned int) (int) (signed char) *p;
    return (int) hash;
}

TEST (HelpArticles, TableOrderIdsAndLookup)
{
    const auto& articles = HelpArticleRegistry::getArticles();
    const juce::StringArray ids { "getting-started", "arrangement", "transport-recording", "mixer",
                                  "plugins", "ai-assistant", "settings-hotkeys", "free-resources" };
    ASSERT_EQ (articles.size(), (size_t) ids.size());
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (articles[(size_t) i].id, ids[i]);
    EXPECT_EQ (&HelpArticleRegistry::getArticles(), &articles);
    EXPECT_EQ (articles[4].summary, "Instruments and effects -- VST3, LV2, and the Kavro stock library.");
    EXPECT_EQ (articles[0].summary, "Your first session in Kavro -- the core workflow, end to end.");

    EXPECT_EQ (HelpArticleRegistry::findById ("mixer"), &articles[3]);
    for (const auto* missing : { "Mixer", "", "nope", "mixer " })
        EXPECT_EQ (HelpArticleRegistry::findById (missing), nullptr) << missing;
}

TEST (HelpArticles, EveryArticleHasItsTextAndAPictureThatDecodes)
{
    for (const auto& article : HelpArticleRegistry::getArticles())
    {
        SCOPED_TRACE (article.id);
        const auto text = loadHelpText (article.markdownResource);
        EXPECT_TRUE (text.startsWith ("# ")) << "one level-1 title first";
        EXPECT_TRUE (text.endsWithChar ('\n'));
        EXPECT_TRUE (text.contains ("\n## "));
        EXPECT_FALSE (text.containsIgnoreCase ("Cmd+")) << "this build uses Ctrl";

        int size = 0;
        const auto* bytes = HelpAssets::getNamedResource (article.heroImageResource, size);
        ASSERT_NE (bytes, nullptr);
        const auto image = juce::ImageFileFormat::loadFrom (bytes, (size_t) size);
        EXPECT_TRUE (image.isValid());
    }
    // The free-resources picture is a PNG under a ".jpg" name: decoders must go by the bytes.
    int size = 0;
    const auto* png = HelpAssets::getNamedResource ("herofreeresources_jpg", size);
    ASSERT_GT (size, 8);
    EXPECT_EQ (juce::String (png + 1, 3), "PNG");
    EXPECT_STREQ (HelpAssets::getNamedResourceOriginalFilename ("herofreeresources_jpg"), "hero-free-resources.jpg");
}

TEST (HelpArticles, ResourceLookupByName)
{
    int size = 99;
    EXPECT_EQ (HelpAssets::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    for (const auto* name : { "", "getting-started.md", "gettingstarted.md" })
    {
        size = 99;
        EXPECT_EQ (HelpAssets::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0);
    }
    const auto* text = HelpAssets::getNamedResource ("gettingstarted_md", size);
    ASSERT_NE (text, nullptr);
    EXPECT_TRUE (juce::String::fromUTF8 (text, size).startsWith ("# Getting Started with Kavro"));
    EXPECT_EQ (text[size], 0) << "a zero byte follows, outside the size";

    ASSERT_EQ (HelpAssets::namedResourceListSize, 16);
    for (int i = 0; i < HelpAssets::namedResourceListSize; ++i)
    {
        int s = 0;
        EXPECT_NE (HelpAssets::getNamedResource (HelpAssets::namedResourceList[i], s), nullptr) << HelpAssets::namedResourceList[i];
        EXPECT_STREQ (HelpAssets::getNamedResourceOriginalFilename (HelpAssets::namedResourceList[i]), HelpAssets::originalFilenames[i]);
    }
    EXPECT_EQ (HelpAssets::getNamedResourceOriginalFilename ("nope"), nullptr);
}

TEST (HelpArticles, LookupGoesByHashNotByName)
{
    EXPECT_EQ (hashOf ("gettingstarted_md"), 795859033);
    // Raising one character by 1 and lowering the next by 31 keeps the hash: "mi" -> "nJ".
    const char* twin = "nJxer_md";
    ASSERT_EQ (hashOf (twin), hashOf ("mixer_md"));
    int a = 0, b = 0;
    const auto* viaTwin = HelpAssets::getNamedResource (twin, a);
    EXPECT_NE (viaTwin, nullptr);
    EXPECT_EQ (viaTwin, HelpAssets::getNamedResource ("mixer_md", b));
    EXPECT_EQ (a, b);
    EXPECT_EQ (HelpAssets::getNamedResourceOriginalFilename (twin), nullptr) << "the file-name lookup compares names";
}
} // namespace
} // namespace kavrodaw::ui
