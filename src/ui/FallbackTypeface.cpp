#include "ui/FallbackTypeface.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
constexpr int faceShift = 24;
constexpr int innerGlyphMask = (1 << faceShift) - 1;
constexpr int invisibleFace = 127;
constexpr int invisibleGlyph = invisibleFace << faceShift;

// No font maps this noncharacter, so every face answers it with its notdef glyph.
constexpr juce::juce_wchar surelyMissingCharacter = 0x10ffff;

/** Characters that are never drawn on their own: variation selectors (the emoji one follows
    many emoji), joiners, zero-width spaces, direction marks, the byte-order mark and tags. */
bool isNeverDrawn (juce::juce_wchar c) noexcept
{
    return c == 0x034f
        || (c >= 0x200b && c <= 0x200f)
        || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2060 && c <= 0x206f)
        || (c >= 0xfe00 && c <= 0xfe0f)
        || c == 0xfeff
        || (c >= 0xe0000 && c <= 0xe0fff);
}

/** Text the primary face draws whole without a look-up: plain ASCII, nearly all of it. */
bool isPlainAscii (const juce::String& text) noexcept
{
    // In UTF-8 every byte of a character beyond ASCII has its top bit set.
    for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
        if ((static_cast<unsigned char> (*byte) & 0x80) != 0)
            return false;

    return true;
}

/** Marks a fallback face as being asked on this thread while the ask is under way. A face
    that lacks a glyph asks JUCE's own fallback face, which is the theme's sans face wrapped
    in a fallback face whose primary may be that very face: a second ask of the same fallback
    face inside the first is such a loop, and is answered with nothing, as JUCE answers a face
    that would fall back to itself. */
class ReentryGuard
{
public:
    explicit ReentryGuard (const void* faceToMark)
        : face (faceToMark)
    {
        auto& active = activeFaces();
        reentered = std::find (active.begin(), active.end(), face) != active.end();

        if (! reentered)
            active.push_back (face);
    }

    ~ReentryGuard()
    {
        if (! reentered)
            activeFaces().pop_back();
    }

    [[nodiscard]] bool isReentry() const noexcept { return reentered; }

private:
    const void* face;
    bool reentered = false;

    static std::vector<const void*>& activeFaces()
    {
        thread_local std::vector<const void*> active;
        return active;
    }

    JUCE_DECLARE_NON_COPYABLE (ReentryGuard)
};

struct SingleGlyph
{
    int glyph = 0;
    float advance = 0.0f;
    juce::Path outline;
    bool valid = false;
};

SingleGlyph measureGlyph (juce::Typeface& face, juce::juce_wchar c)
{
    SingleGlyph result;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

    if (glyphs.size() != 1 || offsets.size() != 2)
        return result;

    result.glyph = glyphs.getFirst();
    result.advance = offsets[1] - offsets[0];
    result.valid = true;

    if (! face.getOutlineForGlyph (result.glyph, result.outline))
        result.outline.clear();

    return result;
}
} // namespace

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primary, std::vector<juce::Typeface::Ptr> fallbacks)
    : juce::Typeface (primary->getName(), primary->getStyle())
{
    jassert (fallbacks.size() < (size_t) invisibleFace);

    faces.push_back (std::move (primary));

    for (auto& face : fallbacks)
        if (face != nullptr && faces.size() < (size_t) invisibleFace)
            faces.push_back (std::move (face));

    // Each face's notdef glyph is measured when a character is first looked up in it, not here:
    // JUCE makes this face while it holds its typeface cache, and asks nothing of it then.
    notdefs.resize (faces.size());
}

FallbackTypeface::~FallbackTypeface() = default;

bool FallbackTypeface::faceHas (size_t faceIndex, juce::juce_wchar character)
{
    const auto glyph = measureGlyph (*faces[faceIndex], character);

    // A glyph number that does not fit under the face bits cannot be told apart from another
    // face's; such a face is not asked for the character.
    if (! glyph.valid || glyph.glyph < 0 || glyph.glyph > innerGlyphMask)
        return false;

    auto& notdef = notdefs[faceIndex];

    if (! notdef.has_value())
    {
        const auto missing = measureGlyph (*faces[faceIndex], surelyMissingCharacter);
        notdef = Notdef { missing.outline, missing.advance };
    }

    return ! (glyph.outline == notdef->outline && juce::approximatelyEqual (glyph.advance, notdef->advance));
}

int FallbackTypeface::findFaceLocked (juce::juce_wchar character)
{
    // Controls and plain ASCII are the primary's: its widths for them stay what they were.
    if (character < 0x80)
        return 0;

    if (const auto known = faceForCharacter.find (character); known != faceForCharacter.end())
        return known->second;

    auto faceIndex = 0;

    if (isNeverDrawn (character))
    {
        faceIndex = -1;
    }
    else if (! faceHas (0, character))
    {
        for (size_t i = 1; i < faces.size(); ++i)
        {
            if (faceHas (i, character))
            {
                faceIndex = (int) i;
                break;
            }
        }
    }

    faceForCharacter.emplace (character, faceIndex);
    return faceIndex;
}

int FallbackTypeface::getFaceIndexFor (juce::juce_wchar character)
{
    const ReentryGuard guardAgainstLoops (this);

    if (guardAgainstLoops.isReentry())
        return 0;

    const std::lock_guard<std::mutex> guard (cacheLock);
    return findFaceLocked (character);
}

std::vector<FallbackTypeface::Run> FallbackTypeface::splitIntoRuns (const juce::String& text)
{
    std::vector<Run> runs;
    const std::lock_guard<std::mutex> guard (cacheLock);

    auto t = text.getCharPointer();
    auto runStart = t;
    auto runFace = 0;
    auto runLength = 0;

    while (! t.isEmpty())
    {
        const auto here = t;
        const auto faceIndex = findFaceLocked (t.getAndAdvance());

        if (runLength > 0 && faceIndex != runFace)
        {
            runs.push_back ({ runFace, juce::String (runStart, here), runLength });
            runStart = here;
            runLength = 0;
        }

        runFace = faceIndex;
        ++runLength;
    }

    if (runLength > 0)
    {
        // Text one face draws whole (nearly all of it) is handed on as it is.
        if (runs.empty())
            runs.push_back ({ runFace, text, runLength });
        else
            runs.push_back ({ runFace, juce::String (runStart, t), runLength });
    }

    return runs;
}

bool FallbackTypeface::isSuitableForFont (const juce::Font& font) const { return getPrimary()->isSuitableForFont (font); }
float FallbackTypeface::getAscent() const                                { return getPrimary()->getAscent(); }
float FallbackTypeface::getDescent() const                               { return getPrimary()->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const                  { return getPrimary()->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const                                  { return getPrimary()->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    const ReentryGuard guardAgainstLoops (this);

    if (guardAgainstLoops.isReentry())
        return 0.0f;

    if (isPlainAscii (text))
        return getPrimary()->getStringWidth (text);

    auto width = 0.0f;

    for (const auto& run : splitIntoRuns (text))
        if (run.faceIndex >= 0)
            width += faces[(size_t) run.faceIndex]->getStringWidth (run.text);

    return width;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    const ReentryGuard guardAgainstLoops (this);

    if (guardAgainstLoops.isReentry())
    {
        xOffsets.add (0.0f);
        return;
    }

    // The primary's glyph numbers are its own, so its positions are handed on as they are.
    if (isPlainAscii (text))
        return getPrimary()->getGlyphPositions (text, glyphs, xOffsets);

    const auto runs = splitIntoRuns (text);

    if (runs.size() == 1 && runs.front().faceIndex == 0)
        return getPrimary()->getGlyphPositions (text, glyphs, xOffsets);

    xOffsets.add (0.0f);
    auto x = 0.0f;

    for (const auto& run : runs)
    {
        if (run.faceIndex < 0)
        {
            for (int i = 0; i < run.numChars; ++i)
            {
                glyphs.add (invisibleGlyph);
                xOffsets.add (x);
            }

            continue;
        }

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        faces[(size_t) run.faceIndex]->getGlyphPositions (run.text, runGlyphs, runOffsets);

        const auto origin = runOffsets[0];
        const auto faceBits = run.faceIndex << faceShift;

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            const auto glyph = runGlyphs.getUnchecked (i);
            jassert (glyph >= 0 && glyph <= innerGlyphMask); // a system face's glyphs are character codes
            glyphs.add (faceBits | (glyph & innerGlyphMask));
            xOffsets.add (x + runOffsets[i + 1] - origin);
        }

        x += runOffsets[runGlyphs.size()] - origin;
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const ReentryGuard guardAgainstLoops (this);

    if (guardAgainstLoops.isReentry())
        return false;

    const auto faceIndex = (glyphNumber >> faceShift) & 0x7f;

    if (faceIndex == invisibleFace)
    {
        path.clear();
        return true;
    }

    if ((size_t) faceIndex >= faces.size())
        return false;

    return faces[(size_t) faceIndex]->getOutlineForGlyph (glyphNumber & innerGlyphMask, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    const ReentryGuard guardAgainstLoops (this);

    if (guardAgainstLoops.isReentry())
        return nullptr;

    const auto faceIndex = (glyphNumber >> faceShift) & 0x7f;

    if (faceIndex == invisibleFace || (size_t) faceIndex >= faces.size())
        return nullptr;

    return faces[(size_t) faceIndex]->getEdgeTableForGlyph (glyphNumber & innerGlyphMask, transform, fontHeight);
}
} // namespace kavrodaw::ui
