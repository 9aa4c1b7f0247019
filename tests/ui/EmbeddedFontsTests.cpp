#include "FontAssets.h"
#include "PlatformFontAssets.h"
#include "ui/EmbeddedFonts.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
struct FaceCase
{
    const char* family;
    int styleFlags;
    const char* data;
    int size;
};

const FaceCase faceCases[] = {
    { "Space Grotesk", juce::Font::plain, FontAssets::SpaceGroteskVariableFont_wght_ttf, FontAssets::SpaceGroteskVariableFont_wght_ttfSize },
    { "Space Grotesk", juce::Font::bold, PlatformFontAssets::SpaceGroteskBold_ttf, PlatformFontAssets::SpaceGroteskBold_ttfSize },
    { "Space Mono", juce::Font::plain, FontAssets::SpaceMonoRegular_ttf, FontAssets::SpaceMonoRegular_ttfSize },
    { "Space Mono", juce::Font::bold, FontAssets::SpaceMonoBold_ttf, FontAssets::SpaceMonoBold_ttfSize },
    { "Space Mono", juce::Font::italic, FontAssets::SpaceMonoItalic_ttf, FontAssets::SpaceMonoItalic_ttfSize },
    { "Space Mono", juce::Font::bold | juce::Font::italic, FontAssets::SpaceMonoBoldItalic_ttf, FontAssets::SpaceMonoBoldItalic_ttfSize },
    { "Orbitron", juce::Font::plain, FontAssets::OrbitronVariableFont_wght_ttf, FontAssets::OrbitronVariableFont_wght_ttfSize },
    { "Orbitron", juce::Font::bold, FontAssets::OrbitronBold_ttf, FontAssets::OrbitronBold_ttfSize },
};

/** The outline of one character in a typeface, as text, to tell faces apart. */
juce::String glyphOutline (juce::Typeface& typeface, const juce::String& character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (character, glyphs, offsets);

    juce::Path outline;
    if (glyphs.isEmpty() || ! typeface.getOutlineForGlyph (glyphs.getFirst(), outline))
        return {};

    return outline.toString();
}

/** The families the machine's font configuration knows, as fc-list reports them. */
juce::String installedFamilies()
{
    juce::ChildProcess fcList;
    if (! fcList.start ("fc-list : family"))
        return {};

    return fcList.readAllProcessOutput();
}
} // namespace

TEST (FontAssets, LookUpResourcesByResourceNameOnly)
{
    int size = -1;
    EXPECT_EQ (FontAssets::getNamedResource ("OrbitronBold_ttf", size), FontAssets::OrbitronBold_ttf);
    EXPECT_EQ (size, FontAssets::OrbitronBold_ttfSize);

    struct Miss { const char* name; };
    for (const auto& miss : { Miss { "Orbitron-Bold.ttf" }, Miss { "" }, Miss { nullptr }, Miss { "orbitronbold_ttf" } })
    {
        SCOPED_TRACE (miss.name == nullptr ? "null" : miss.name);
        size = -1;
        EXPECT_EQ (FontAssets::getNamedResource (miss.name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (FontAssets::getNamedResourceOriginalFilename ("SpaceMonoItalic_ttf"), "SpaceMono-Italic.ttf");
    EXPECT_EQ (FontAssets::getNamedResourceOriginalFilename ("SpaceMono-Italic.ttf"), nullptr);

    ASSERT_EQ (FontAssets::namedResourceListSize, 7);
    EXPECT_STREQ (FontAssets::namedResourceList[0], "SpaceGroteskVariableFont_wght_ttf");
    EXPECT_STREQ (FontAssets::namedResourceList[6], "OrbitronBold_ttf");

    // Every resource is a TrueType file (sfnt version 1.0) followed by one zero byte.
    for (int i = 0; i < FontAssets::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (FontAssets::namedResourceList[i]);
        const auto* data = FontAssets::getNamedResource (FontAssets::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 4);
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (data), 0x00010000u);
        EXPECT_EQ (data[size], 0);
    }
}

TEST (EmbeddedFonts, FamiliesResolveToTheEmbeddedFacesWithoutInstalledFonts)
{
    const auto installed = installedFamilies();
    for (const auto* family : { "Space Grotesk", "Space Mono", "Orbitron" })
        EXPECT_FALSE (installed.contains (family)) << family << " is installed on this machine";

    registerEmbeddedFonts();
    registerEmbeddedFonts(); // a second call changes nothing

    EXPECT_TRUE (getEmbeddedFontFolder().isDirectory());

    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (juce::String (c.family) + " flags " + juce::String (c.styleFlags));

        const juce::Font font (c.family, 13.0f, c.styleFlags);
        auto resolved = font.getTypefacePtr();
        ASSERT_NE (resolved, nullptr);
        EXPECT_EQ (resolved->getName(), c.family);

        auto embedded = juce::Typeface::createSystemTypefaceFor (c.data, (size_t) c.size);
        ASSERT_NE (embedded, nullptr);

        const auto expected = glyphOutline (*embedded, "g");
        EXPECT_TRUE (expected.isNotEmpty());
        EXPECT_EQ (glyphOutline (*resolved, "g"), expected);
    }
}
} // namespace kavrodaw::ui
