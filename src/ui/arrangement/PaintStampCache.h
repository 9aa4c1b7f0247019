#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace kavrodaw::ui::detail
{
/** Pieces of a painting that depend only on their look and size (a clip body, a
    label, a fade shape, a waveform span), rendered once into an image and blitted
    wherever they are needed. Shifting an image by whole pixels gives the same pixels
    as drawing it there, so blitting changes nothing on screen. Bounded in entries and
    pixels; when full it starts again. Only for contexts at a pixel scale of 1.
*/
class PaintStampCache
{
public:
    /** What a stamp looks like: six numbers and a text, filled in by each kind of piece. */
    struct Key
    {
        juce::uint64 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        juce::String text;
        bool operator== (const Key& other) const noexcept
        {
            return a == other.a && b == other.b && c == other.c && d == other.d && e == other.e && f == other.f
                   && text == other.text;
        }
    };

    /** Packs two 32-bit values into one key number. */
    static constexpr juce::uint64 pack (juce::uint32 high, juce::uint32 low) noexcept
    {
        return ((juce::uint64) high << 32) | (juce::uint64) low;
    }
    static juce::uint64 bitsOf (double value) noexcept
    {
        juce::uint64 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    PaintStampCache (size_t maxEntries, size_t maxPixels) : entryLimit (maxEntries), pixelLimit (maxPixels) {}

    /** True when stamps can stand in for direct drawing into this context. */
    static bool canStamp (juce::Graphics& g, int width, int height) noexcept
    {
        return g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && width > 0 && height > 0
               && width <= 4096 && height <= 1024;
    }

    /** Blits the stamp for the key at (x, y), rendering it first with render(graphics)
        into a transparent image of width x height when it is not cached yet. */
    template <typename Render>
    void draw (juce::Graphics& g, const Key& key, int x, int y, int width, int height, Render&& render)
    {
        auto it = images.find (key);
        if (it == images.end())
        {
            const auto area = (size_t) width * (size_t) height;
            if (images.size() >= entryLimit || pixels + area > pixelLimit)
                clear();
            juce::Image image (juce::Image::ARGB, width, height, true);
            {
                juce::Graphics ig (image);
                render (ig);
            }
            pixels += area;
            it = images.emplace (key, std::move (image)).first;
        }
        g.setOpacity (1.0f); // an image is drawn at the current colour's opacity
        g.drawImageAt (it->second, x, y);
    }

    /** The natural width of a text in a font, remembered. */
    float textWidth (const juce::Font& font, const juce::String& text) { return textWidth (font, fontHash (font), text); }

    /** Draws a one-line label as drawText would (left-justified kinds only), through a stamp. */
    void drawLabel (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                    juce::Rectangle<int> box, juce::Justification justification, bool ellipsis)
    {
        if (text.isEmpty() || box.isEmpty() || ! g.clipRegionIntersects (box))
            return;
        const auto leftJustified = (justification.getFlags() & juce::Justification::left) != 0;
        if (! leftJustified || ! canStamp (g, box.getWidth(), box.getHeight()))
        {
            g.setColour (colour);
            g.setFont (font);
            g.drawText (text, box, justification, ellipsis);
            return;
        }
        // A text that fits is laid out the same in any box at least as wide, so its
        // stamp serves every clip width it fits in; a top-aligned one needs only the
        // rows its line covers.
        const auto fontId = fontHash (font);
        const auto natural = (int) std::ceil (textWidth (font, fontId, text)) + 2;
        const auto width = juce::jmin (box.getWidth(), natural);
        const auto top = (justification.getFlags() & juce::Justification::top) != 0;
        const auto height = top ? juce::jmin (box.getHeight(), (int) std::ceil (font.getHeight()) + 2) : box.getHeight();
        Key key { fontId, pack (colour.getARGB(), (juce::uint32) justification.getFlags() | (ellipsis ? 0x80000000u : 0u)),
                  pack ((juce::uint32) width, (juce::uint32) box.getHeight()), 1, 0, 0, text };
        draw (g, key, box.getX(), box.getY(), width, height,
              [&] (juce::Graphics& ig)
              {
                  ig.setColour (colour);
                  ig.setFont (font);
                  ig.drawText (text, 0, 0, width, box.getHeight(), justification, ellipsis);
              });
    }

    void clear()
    {
        images.clear();
        pixels = 0;
    }

    [[nodiscard]] size_t size() const noexcept { return images.size(); }

private:
    struct KeyHash
    {
        size_t operator() (const Key& k) const noexcept
        {
            auto h = (juce::uint64) k.text.hashCode64();
            for (const auto v : { k.a, k.b, k.c, k.d, k.e, k.f })
                h = (h ^ v) * 0x100000001b3ull + (h >> 29);
            return (size_t) h;
        }
    };

    static juce::uint64 fontHash (const juce::Font& font)
    {
        auto h = (juce::uint64) font.getTypefaceName().hashCode64() * 31u + (juce::uint64) font.getTypefaceStyle().hashCode64();
        for (const auto v : { (double) font.getHeight(), (double) font.getHorizontalScale(), (double) font.getExtraKerningFactor(),
                              (double) font.getStyleFlags() })
            h = (h ^ bitsOf (v)) * 0x100000001b3ull;
        return h;
    }

    float textWidth (const juce::Font& font, juce::uint64 fontId, const juce::String& text)
    {
        const Key key { fontId, 0, 0, 0, 0, 0, text };
        if (const auto it = widths.find (key); it != widths.end())
            return it->second;
        if (widths.size() >= entryLimit)
            widths.clear();
        const auto width = font.getStringWidthFloat (text);
        widths.emplace (key, width);
        return width;
    }

    std::unordered_map<Key, juce::Image, KeyHash> images;
    std::unordered_map<Key, float, KeyHash> widths;
    size_t pixels = 0;
    const size_t entryLimit, pixelLimit;
};
} // namespace kavrodaw::ui::detail
