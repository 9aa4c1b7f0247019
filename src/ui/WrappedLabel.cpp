#include "ui/WrappedLabel.h"

#include <cmath>

namespace kavrodaw::ui
{
juce::TextLayout WrappedLabel::layoutFor (const juce::String& text, float width) const
{
    juce::AttributedString attributed;
    attributed.setJustification (getJustificationType().getOnlyHorizontalFlags() | juce::Justification::top);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, getFont(), findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    juce::TextLayout layout;
    layout.createLayout (attributed, juce::jmax (1.0f, width));
    return layout;
}

int WrappedLabel::getHeightForWidth (int width) const
{
    return getHeightForWidth (width, getText());
}

int WrappedLabel::getHeightForWidth (int width, const juce::String& text) const
{
    const auto border = getBorderSize();
    const auto oneLine = (int) std::ceil (getFont().getHeight());
    if (text.isEmpty())
        return oneLine + border.getTopAndBottom();
    const auto textWidth = (float) juce::jmax (1, width - border.getLeftAndRight());
    const auto textHeight = (int) std::ceil (layoutFor (text, textWidth).getHeight());
    return juce::jmax (oneLine, textHeight) + border.getTopAndBottom();
}

void WrappedLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));
    if (const auto outline = findColour (outlineColourId); ! outline.isTransparent())
    {
        g.setColour (outline);
        g.drawRect (getLocalBounds());
    }

    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    if (getText().isEmpty() || area.isEmpty())
        return;
    const auto layout = layoutFor (getText(), area.getWidth());
    // Centred vertically when there is room to spare; from the top when there is not, so the start stays readable.
    const auto top = area.getY() + juce::jmax (0.0f, (area.getHeight() - layout.getHeight()) * 0.5f);
    layout.draw (g, { area.getX(), top, area.getWidth(), layout.getHeight() });
}
} // namespace kavrodaw::ui
