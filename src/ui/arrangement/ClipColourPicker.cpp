#include "ui/arrangement/ClipColourPicker.h"

#include "ui/ClipPalette.h"

namespace kavrodaw::ui
{
const std::vector<juce::Colour>& clipBasicColors()
{
    static const std::vector<juce::Colour> colours {
        juce::Colour (0xffff3b30), juce::Colour (0xffff6b00), juce::Colour (0xffffd60a), juce::Colour (0xff34c759),
        juce::Colour (0xff00c7be), juce::Colour (0xff007aff), juce::Colour (0xff5856d6), juce::Colour (0xffbf5af2),
        juce::Colour (0xffff2d55), juce::Colour (0xff98989d)
    };
    return colours;
}

ClipColourPickerComponent::ClipColourPickerComponent()
{
    setSize (276, 154);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<int> ClipColourPickerComponent::swatchRect (int index, bool basicRow)
{
    const auto x = 10 + (index % 10) * 26;
    const auto y = basicRow ? 10 : 44 + (index / 10) * 26;
    return { x, y, 22, 22 };
}

int ClipColourPickerComponent::indexAtPoint (juce::Point<int> p) const
{
    const auto& basic = clipBasicColors();
    for (int i = 0; i < (int) basic.size(); ++i)
        if (swatchRect (i, true).contains (p))
            return i;
    const auto& palette = getClipPalette();
    for (int i = 0; i < (int) palette.size(); ++i)
        if (swatchRect (i, false).contains (p))
            return (int) basic.size() + i;
    return -1;
}

juce::Colour ClipColourPickerComponent::colourAtPoint (juce::Point<int> p) const
{
    const auto index = indexAtPoint (p);
    if (index < 0)
        return juce::Colour (0x00000000);
    const auto& basic = clipBasicColors();
    return index < (int) basic.size() ? basic[(size_t) index] : getClipPalette()[(size_t) index - basic.size()];
}

void ClipColourPickerComponent::updateHover (juce::Point<int> p)
{
    const auto index = indexAtPoint (p);
    if (index != hoveredIndex)
    {
        hoveredIndex = index;
        repaint();
    }
}

void ClipColourPickerComponent::mouseMove (const juce::MouseEvent& e) { updateHover (e.getPosition()); }

void ClipColourPickerComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIndex != -1)
    {
        hoveredIndex = -1;
        repaint();
    }
}

void ClipColourPickerComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto colour = colourAtPoint (e.getPosition());
    if (colour.getARGB() <= 0x00ffffffu)
        return;
    if (onColourSelected)
        onColourSelected (colour);
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void ClipColourPickerComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff1e1e2e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto& basic = clipBasicColors();
    for (int i = 0; i < (int) basic.size(); ++i)
        drawSwatch (g, swatchRect (i, true), basic[(size_t) i], hoveredIndex == i);

    g.setColour (juce::Colour (0xff3a3a5c));
    g.drawLine (10.0f, 38.0f, (float) getWidth() - 10.0f, 38.0f, 1.0f);

    const auto& palette = getClipPalette();
    for (int i = 0; i < (int) palette.size(); ++i)
        drawSwatch (g, swatchRect (i, false), palette[(size_t) i], hoveredIndex == (int) basic.size() + i);
}

void ClipColourPickerComponent::drawSwatch (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, bool hovered)
{
    const auto r = area.toFloat();
    const auto inner = r.reduced (1.0f);
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.fillRoundedRectangle (r, 5.0f);
    }
    g.setColour (colour);
    g.fillRoundedRectangle (inner, 4.0f);

    const auto centre = inner.getCentre();
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, centre, juce::Colours::black.withAlpha (0.28f),
                                            centre.translated (0.52f * inner.getWidth(), 0.0f), true));
    g.fillRoundedRectangle (inner, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRoundedRectangle (inner.getX() + 1.0f, inner.getY() + 1.0f, juce::jmax (0.0f, inner.getWidth() - 2.0f),
                            juce::jmax (0.0f, juce::jmax (0.0f, 0.45f * inner.getHeight()) - 2.0f), 3.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.2f), inner.getTopLeft(), juce::Colours::transparentBlack,
                                            inner.getTopLeft().translated (0.0f, 0.22f * inner.getHeight()), false));
    g.fillRoundedRectangle (inner.getX() + 1.0f, inner.getY() + 1.0f, juce::jmax (0.0f, inner.getWidth() - 2.0f),
                            juce::jmax (0.0f, juce::jmax (0.0f, 0.22f * inner.getHeight()) - 2.0f), 2.5f);

    if (hovered)
    {
        auto ring = inner.expanded (2.0f);
        ring.setSize (juce::jmax (0.0f, ring.getWidth()), juce::jmax (0.0f, ring.getHeight()));
        g.setColour (colour.withAlpha (0.5f));
        g.drawRoundedRectangle (ring, 6.0f, 1.5f);
    }
}
} // namespace kavrodaw::ui
