#include "ui/help/HelpSpeakNotice.h"

#include "ui/Theme.h"
#include "ui/help/HelpInline.h"

namespace kavrodaw::ui::help
{
namespace
{
constexpr int fadeStepMs = 33;
constexpr float fadeStep = 1.0f / 8.0f; // about a quarter of a second
constexpr int edgeMargin = 4;
constexpr int targetGap = 2;

int scaled (int base, float scale)
{
    return juce::roundToInt ((float) base * scale);
}
} // namespace

HelpSpeakNotice::HelpSpeakNotice()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setVisible (false);
}

HelpSpeakNotice::~HelpSpeakNotice()
{
    stopTimer();
}

int HelpSpeakNotice::holdTimeMs (const juce::String& noteText)
{
    return juce::jlimit (4000, 10000, 4000 + 60 * juce::jmax (0, noteText.length() - 40));
}

void HelpSpeakNotice::show (const juce::String& newText, juce::Rectangle<int> target)
{
    text = newText;
    fading = false;
    setAlpha (1.0f);
    layOut (target);
    setVisible (true);
    toFront (false);
    startTimer (holdTimeMs (text));
    repaint();
}

void HelpSpeakNotice::dismiss()
{
    stopTimer();
    fading = false;
    setVisible (false);
}

void HelpSpeakNotice::layOut (juce::Rectangle<int> target)
{
    const auto& theme = getTheme();
    const auto scale = theme.uiScale;
    const int padX = scaled (10, scale), padY = scaled (7, scale);
    const int point = scaled (6, scale);
    pointSize = (float) point;

    const auto* parent = getParentComponent();
    const int parentWidth = parent != nullptr ? parent->getWidth() : target.getRight() + edgeMargin;
    const int parentHeight = parent != nullptr ? parent->getHeight() : target.getBottom() + edgeMargin;

    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, theme.typography.body, theme.textPrimary);

    // Wrap at the widest the parent allows, then shrink to the longest line.
    const float widest = (float) juce::jmax (1, juce::jmin (scaled (320, scale), parentWidth - 2 * edgeMargin - 2 * padX));
    // A failure's text may hold a word longer than the note (an address, a path, a
    // service's answer): such a word breaks between its characters instead of running
    // past the note's edge.
    layoutWrapped (layout, attributed, widest, nullptr);
    float used = 0.0f;
    for (int i = 0; i < layout.getNumLines(); ++i)
        used = juce::jmax (used, layout.getLine (i).getLineBoundsX().getEnd());
    const float textWidth = juce::jmin (widest, std::ceil (used) + 1.0f);
    layoutWrapped (layout, attributed, textWidth, nullptr);
    const float textHeight = std::ceil (layout.getHeight());

    const int width = (int) textWidth + 2 * padX;
    const int height = (int) textHeight + 2 * padY + point;

    // Below the button when it fits, else above it when that fits, else below anyway.
    int y = target.getBottom() + targetGap;
    pointUp = true;
    if (y + height > parentHeight - edgeMargin && target.getY() - targetGap - height >= edgeMargin)
    {
        y = target.getY() - targetGap - height;
        pointUp = false;
    }
    const int x = juce::jmax (0, juce::jlimit (edgeMargin, juce::jmax (edgeMargin, parentWidth - edgeMargin - width),
                                               target.getCentreX() - width / 2));
    setBounds (x, y, width, height);

    pointX = (float) (target.getCentreX() - x); // kept clear of the corners when painted
    textArea = { (float) padX, (float) (padY + (pointUp ? point : 0)), textWidth, textHeight };
}

void HelpSpeakNotice::timerCallback()
{
    if (! fading)
    {
        fading = true;
        startTimer (fadeStepMs);
        return;
    }
    const auto alpha = getAlpha() - fadeStep;
    if (alpha > 0.0f)
    {
        setAlpha (alpha);
        return;
    }
    dismiss();
}

void HelpSpeakNotice::paint (juce::Graphics& g)
{
    if (text.isEmpty() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto& theme = getTheme();
    auto body = getLocalBounds().toFloat().reduced (0.5f);
    if (pointUp)
        body.removeFromTop (pointSize);
    else
        body.removeFromBottom (pointSize);
    if (body.isEmpty())
        return;

    // One outline for the box and its point, so the point opens into the box.
    const float c = juce::jmin ((float) theme.radiusMd, body.getHeight() * 0.5f, body.getWidth() * 0.5f);
    const float l = body.getX(), t = body.getY(), r = body.getRight(), b = body.getBottom();
    const float ps = pointSize, px = juce::jlimit (l + c + ps, juce::jmax (l + c + ps, r - c - ps), pointX);
    juce::Path outline;
    outline.startNewSubPath (l + c, t);
    if (pointUp)
    {
        outline.lineTo (px - ps, t);
        outline.lineTo (px, t - ps);
        outline.lineTo (px + ps, t);
    }
    outline.lineTo (r - c, t);
    outline.quadraticTo (r, t, r, t + c);
    outline.lineTo (r, b - c);
    outline.quadraticTo (r, b, r - c, b);
    if (! pointUp)
    {
        outline.lineTo (px + ps, b);
        outline.lineTo (px, b + ps);
        outline.lineTo (px - ps, b);
    }
    outline.lineTo (l + c, b);
    outline.quadraticTo (l, b, l, b - c);
    outline.lineTo (l, t + c);
    outline.quadraticTo (l, t, l + c, t);
    outline.closeSubPath();

    g.setColour (theme.surface.withAlpha (0.97f));
    g.fillPath (outline);
    g.setColour (theme.warning.withAlpha (0.85f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    layout.draw (g, textArea);
}
} // namespace kavrodaw::ui::help
