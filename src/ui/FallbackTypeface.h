#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kavrodaw::ui
{
/** A typeface that draws each character from the first of its faces that has a glyph for it:
    the primary face first, then the fallback faces in order.

    JUCE takes every character of a text from the one typeface of its font, and a face that
    lacks a character draws its empty box (the "notdef" glyph) in its place: an emoji in a
    track name came out as a box. This face keeps the primary's metrics (ascent, descent,
    point size) and its glyphs for every character the primary has, so text the primary
    covers looks and measures exactly as before; only characters it lacks are drawn, and
    measured, from a fallback face. A character no face has is drawn by the primary (its box).
    Characters that are never drawn on their own (variation selectors, joiners, zero-width
    spaces, tags) take no width and draw nothing, whichever face lacks them.

    A face "has" a character when the glyph it gives for it is not its notdef glyph (a
    different outline or advance): this holds for any typeface, whatever its file.

    Glyph numbers carry the index of the face that drew them in their top bits, so the glyphs
    of two faces never collide; the primary's glyph numbers are its own. The faces are JUCE's
    system faces, whose glyph numbers are character codes (below 2^24). Kerning applies within
    a run of characters from one face, not across faces.

    Which face draws a character is found once per character and kept. Safe to use from any
    thread (fonts are measured off the message thread too).
*/
class FallbackTypeface final : public juce::Typeface
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FallbackTypeface>;

    FallbackTypeface (juce::Typeface::Ptr primary, std::vector<juce::Typeface::Ptr> fallbacks);
    ~FallbackTypeface() override;

    /** The face that draws a character: 0 for the primary, 1 for the first fallback and so
        on, or -1 for a character that is never drawn on its own. */
    [[nodiscard]] int getFaceIndexFor (juce::juce_wchar character);

    [[nodiscard]] const juce::Typeface::Ptr& getPrimary() const noexcept { return faces.front(); }

    //==============================================================================
    bool isSuitableForFont (const juce::Font&) const override;
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    struct Notdef
    {
        juce::Path outline;
        float advance = 0.0f;
    };

    /** One stretch of a text whose characters one face draws. */
    struct Run
    {
        int faceIndex;
        juce::String text;
        int numChars;
    };

    std::vector<juce::Typeface::Ptr> faces;

    std::mutex cacheLock;
    std::vector<std::optional<Notdef>> notdefs; // measured at a face's first look-up
    std::unordered_map<juce::juce_wchar, int> faceForCharacter;

    [[nodiscard]] bool faceHas (size_t faceIndex, juce::juce_wchar character);
    [[nodiscard]] int findFaceLocked (juce::juce_wchar character);
    [[nodiscard]] std::vector<Run> splitIntoRuns (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
} // namespace kavrodaw::ui
