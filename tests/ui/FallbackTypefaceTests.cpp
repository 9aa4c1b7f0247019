#include "UiTestHelpers.h"

#include "ui/EmbeddedFonts.h"
#include "ui/FallbackTypeface.h"
#include "ui/KavroLookAndFeel.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
const auto canvas = juce::Colours::black;

// A private-use character of plane 16: no installed face has it, so it is drawn as a box.
const juce::String missingCharacter = juce::String::charToString (0x10fffd);

bool symbolaInstalled()
{
    return ! juce::Font::findAllTypefaceStyles ("Symbola").isEmpty();
}

/** The app's look as the default one, which JUCE asks for every typeface, with JUCE's typeface
    cache emptied on both sides so that no face made under another look is reused. */
struct ScopedAppLook
{
    ScopedAppLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedAppLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    test::ScopedTheme theme { "dark", 2.0f };
    KavroLookAndFeel lookAndFeel;
};

/** Pixels in the area that are not the canvas colour. */
int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    auto ink = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ink += image.getPixelAt (x, y).getBrightness() > 0.15f ? 1 : 0;

    return ink;
}

/** Pixels in the area where two images differ. */
int differingIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    auto count = 0;
    area = area.getIntersection (a.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += std::abs (a.getPixelAt (x, y).getBrightness() - b.getPixelAt (x, y).getBrightness()) > 0.15f ? 1 : 0;

    return count;
}

/** The text as a label in the font draws it, left-aligned on one line. */
juce::Image paintLabel (const juce::String& text, const juce::Font& font)
{
    juce::Label label ({}, text);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setBounds (0, 0, 400, 60);
    return test::paintComponent (label, canvas);
}

/** The text laid out and drawn as the chat's bubbles draw theirs. */
juce::Image paintLayout (const juce::String& text, const juce::Font& font)
{
    juce::AttributedString string;
    string.append (text, font, juce::Colours::white);
    juce::TextLayout layout;
    layout.createLayout (string, 400.0f);

    return test::drawInto (400, 60, [&layout] (juce::Graphics& g)
    {
        layout.draw (g, { 0.0f, 0.0f, 400.0f, 60.0f });
    });
}

/** Where a label's text starts: its border inset. */
int labelTextLeft()
{
    juce::Label label;
    return label.getBorderSize().getLeft();
}
} // namespace

TEST (FallbackTypeface, EmojiAreDrawnFromTheFallbackFaceInLabelsAndLaidOutTextNotAsBoxes)
{
    if (! symbolaInstalled())
        GTEST_SKIP() << "the Symbola font (Debian's fonts-symbola) is not installed";

    ScopedAppLook look;
    const auto& type = look.theme.get().typography;

    struct Road
    {
        const char* name;
        juce::Image (*paint) (const juce::String&, const juce::Font&);
        int textLeft;
    };
    const Road roads[] = { { "label", paintLabel, labelTextLeft() }, { "text layout", paintLayout, 0 } };
    const juce::Font fonts[] = { type.body, type.heading };
    const char* const names[] = { "Piano ", "Drums " };
    const juce::juce_wchar emoji[] = { 0x1f3b9, 0x1f941 };

    for (const auto& road : roads)
    {
        for (const auto& font : fonts)
        {
            for (size_t i = 0; i < std::size (names); ++i)
            {
                const juce::String prefix (names[i]);
                const auto text = prefix + juce::String::charToString (emoji[i]);
                SCOPED_TRACE (juce::String (road.name) + ", " + font.getTypefaceName() + " " + font.getTypefaceStyle() + ": " + text);

                const auto withEmoji = road.paint (text, font);
                const auto withBox = road.paint (prefix + missingCharacter, font);

                // The emoji's cell, as the font measures it: what is drawn and what is measured agree.
                const auto start = road.textLeft + (int) std::floor (font.getStringWidthFloat (prefix));
                const auto end = road.textLeft + (int) std::ceil (font.getStringWidthFloat (text));
                ASSERT_GT (end - start, 4);
                const juce::Rectangle<int> cell (start, 0, end - start, 60);

                EXPECT_GT (inkIn (withEmoji, cell), 40) << "the emoji's cell is blank";
                EXPECT_GT (differingIn (withEmoji, withBox, cell), 40) << "the emoji is drawn as the box of a missing character";
                EXPECT_EQ (inkIn (withEmoji, { end + 2, 0, 400, 60 }), 0) << "ink past the measured width";
                // The name before it is drawn as it was.
                EXPECT_EQ (differingIn (withEmoji, withBox, { 0, 0, start - 2, 60 }), 0);
            }
        }
    }
}

TEST (FallbackTypeface, EachCharacterComesFromTheFirstFaceThatHasIt)
{
    if (! symbolaInstalled())
        GTEST_SKIP() << "the Symbola font (Debian's fonts-symbola) is not installed";

    ScopedAppLook look;
    const auto font = look.theme.get().typography.body;
    auto face = font.getTypefacePtr();
    auto* fallback = dynamic_cast<FallbackTypeface*> (face.get());
    ASSERT_NE (fallback, nullptr);
    EXPECT_EQ (face->getName(), "Space Grotesk");

    EXPECT_EQ (fallback->getFaceIndexFor ('A'), 0);
    EXPECT_EQ (fallback->getFaceIndexFor (0xe9), 0); // é, which the theme's face has
    EXPECT_GT (fallback->getFaceIndexFor (0x1f3b9), 0);
    EXPECT_EQ (fallback->getFaceIndexFor (0x1f941), fallback->getFaceIndexFor (0x1f3b9));
    EXPECT_EQ (fallback->getFaceIndexFor (0x10fffd), 0); // nobody's: the primary's box
    EXPECT_EQ (fallback->getFaceIndexFor (0xfe0f), -1);  // the emoji variation selector

    // Glyph numbers of two faces never meet, and the primary keeps its own.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face->getGlyphPositions (juce::String ("A") + juce::String::charToString (0x1f3b9) + juce::String::charToString (0xfe0f) + "B", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 4);
    ASSERT_EQ (offsets.size(), 5);
    EXPECT_EQ (glyphs[0], (int) 'A');
    EXPECT_EQ (glyphs[3], (int) 'B');
    EXPECT_NE (glyphs[1], 0x1f3b9);
    EXPECT_NE (glyphs[1], glyphs[2]);
    EXPECT_FLOAT_EQ (offsets[3], offsets[2]); // the selector takes no width

    juce::Path emojiOutline, boxOutline;
    EXPECT_TRUE (face->getOutlineForGlyph (glyphs[1], emojiOutline));
    EXPECT_FALSE (emojiOutline.isEmpty());
    fallback->getPrimary()->getOutlineForGlyph (0x10fffd, boxOutline);
    EXPECT_NE (emojiOutline, boxOutline);
}

TEST (FallbackTypeface, MeasuredWidthsMatchTheGlyphPositions)
{
    if (! symbolaInstalled())
        GTEST_SKIP() << "the Symbola font (Debian's fonts-symbola) is not installed";

    ScopedAppLook look;
    const juce::String texts[] = {
        "Lead Vox",
        "Piano " + juce::String::charToString (0x1f3b9),
        juce::String::charToString (0x1f941) + " Drums " + juce::String::charToString (0x2764) + juce::String::charToString (0xfe0f) + " AV",
        juce::String::charToString (0x1f3b8) + juce::String::charToString (0x1f3a4),
        "Caf" + juce::String::charToString (0xe9) + missingCharacter + "To",
    };

    for (const auto& font : { look.theme.get().typography.body, look.theme.get().typography.heading, look.theme.get().typography.mono })
    {
        for (const auto& text : texts)
        {
            SCOPED_TRACE (font.getTypefaceName() + ": " + text);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getGlyphPositions (text, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), text.length());
            EXPECT_NEAR (font.getStringWidthFloat (text), offsets.getLast(), 0.01f);

            juce::GlyphArrangement arrangement;
            arrangement.addLineOfText (font, text, 0.0f, 0.0f);
            EXPECT_NEAR (arrangement.getBoundingBox (0, -1, false).getRight(), font.getStringWidthFloat (text), 0.01f);
        }
    }
}

TEST (FallbackTypeface, EachFaceIsMadeOnceAndWithoutFallbacksTextIsThePrimarys)
{
    ScopedAppLook look;
    const auto font = look.theme.get().typography.body;
    auto first = look.lookAndFeel.getTypefaceForFont (font);
    EXPECT_EQ (look.lookAndFeel.getTypefaceForFont (font), first);
    EXPECT_EQ (look.lookAndFeel.getTypefaceForFont (font.withHeight (31.0f)), first);

    // JUCE's own cache forgets its faces; the look hands the same one back.
    juce::Typeface::clearTypefaceCache();
    EXPECT_EQ (font.getTypefacePtr(), first);

    // Bold is a face of its own, not the regular one.
    EXPECT_NE (look.lookAndFeel.getTypefaceForFont (font.boldened()), first);

    // With no fallback face installed the text is the primary's, box and all.
    auto primary = juce::Typeface::createSystemTypefaceFor (font);
    FallbackTypeface alone (primary, {});
    const auto text = "Piano " + juce::String::charToString (0x1f3b9) + missingCharacter;
    juce::Array<int> aloneGlyphs, primaryGlyphs;
    juce::Array<float> aloneOffsets, primaryOffsets;
    alone.getGlyphPositions (text, aloneGlyphs, aloneOffsets);
    primary->getGlyphPositions (text, primaryGlyphs, primaryOffsets);
    EXPECT_EQ (aloneGlyphs, primaryGlyphs);
    EXPECT_EQ (aloneOffsets, primaryOffsets);
    EXPECT_FLOAT_EQ (alone.getStringWidth (text), primary->getStringWidth (text));
    EXPECT_EQ (alone.getFaceIndexFor (0x1f3b9), 0);
}

TEST (FallbackTypeface, AFaceThatFallsBackToItselfThroughJucesFallbackFaceEndsTheLoop)
{
    // A primary with no glyphs hands every character to JUCE's fallback face; here that is the
    // fallback face itself, as when the theme's sans face has no font file.
    auto empty = juce::Typeface::Ptr (new juce::CustomTypeface()); // owned by its reference count
    auto loop = FallbackTypeface::Ptr (new FallbackTypeface (empty, {})); // owned by its reference count

    struct LoopLook final : juce::LookAndFeel_V4
    {
        juce::Typeface::Ptr face;
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override { return face; }
    } look;
    look.face = loop;

    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    juce::Typeface::clearTypefaceCache();

    const auto text = "Piano " + juce::String::charToString (0x1f3b9);
    for (const auto& t : { juce::String ("Piano"), text })
    {
        SCOPED_TRACE (t);
        EXPECT_FLOAT_EQ (loop->getStringWidth (t), 0.0f);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        loop->getGlyphPositions (t, glyphs, offsets);
        EXPECT_EQ (glyphs.size(), t.length());
        juce::Path path;
        loop->getOutlineForGlyph ('P', path);
        EXPECT_TRUE (path.isEmpty());
        EXPECT_EQ (std::unique_ptr<juce::EdgeTable> (loop->getEdgeTableForGlyph ('P', {}, 12.0f)), nullptr);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
} // namespace kavrodaw::ui
