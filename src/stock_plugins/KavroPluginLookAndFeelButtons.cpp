#include "stock_plugins/KavroPluginLookAndFeel.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;
using namespace stock::ui::controls_internal;

namespace
{
bool isPrimary (const juce::Component& c)
{
    return c.getName() == "sampler_load" || c.getName() == "kavro_primary";
}
} // namespace

void KavroPluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool highlighted, bool down)
{
    const auto b = reducedClamped (button.getLocalBounds().toFloat(), 0.5f);
    const auto focused = button.hasKeyboardFocus (true);

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (b.translated (0.0f, down ? 0.4f : 1.0f), 4.0f);

    if (isPrimary (button))
    {
        const auto base = P::accent;
        const auto top = down ? base.darker (0.18f) : (highlighted ? base.brighter (0.1f) : base);
        const auto bottom = down ? base.darker (0.3f) : base.darker (0.2f);
        g.setGradientFill (juce::ColourGradient::vertical (top, b.getY(), bottom, b.getBottom()));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.18f : 0.12f));
        g.fillRoundedRectangle (topPart (reducedClamped (b, 1.0f), 0.42f * b.getHeight()), 3.0f);
        g.setColour (base.brighter (0.3f).withAlpha (highlighted ? 0.85f : 0.6f));
        g.drawRoundedRectangle (reducedClamped (b, 0.5f), 4.0f, 1.0f);
    }
    else
    {
        paintControlBody (g, b, 4.0f, highlighted, down);
        g.setColour (highlighted ? P::accent.withAlpha (0.55f) : P::outline);
        g.drawRoundedRectangle (reducedClamped (b, 0.5f), 4.0f, 1.0f);

        if (down)
        {
            g.setColour (juce::Colours::black.withAlpha (0.18f));
            g.fillRoundedRectangle (topPart (reducedClamped (b, 1.5f), 4.0f), 3.0f);
        }
    }

    if (focused)
    {
        g.setColour (P::accent.withAlpha (0.65f));
        g.drawRoundedRectangle (b.expanded (1.5f), 6.0f, 1.2f);
    }
}

void KavroPluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getStockFont());

    if (isPrimary (button))
        g.setColour (P::deepest);
    else
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId));

    const auto area = button.getLocalBounds().toFloat();
    drawFittedLine (g, button.getButtonText(), clampedRect (2.0f, 0.0f, area.getWidth() - 4.0f, area.getHeight()),
                    juce::Justification::centred);
}

void KavroPluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    drawTickBox (g, button, 0.0f, 0.0f, 26.0f, (float) button.getHeight(), button.getToggleState(), button.isEnabled(),
                 highlighted, down);

    if (button.getWidth() > 34)
    {
        g.setFont (getStockFont());
        g.setColour (button.getToggleState() ? P::primaryText : P::secondaryText);
        drawFittedLine (g, button.getButtonText(),
                        juce::Rectangle<float> (34.0f, 0.0f, (float) button.getWidth() - 34.0f, (float) button.getHeight()),
                        juce::Justification::centredLeft);
    }
}

void KavroPluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float,
                                          float h, bool ticked, bool isEnabled, bool highlighted, bool)
{
    const juce::Rectangle<float> pill (x, y + (h - 14.0f) / 2.0f, 26.0f, 14.0f);
    const auto hot = highlighted || component.isMouseOver (true);
    const juce::Rectangle<float> outlineRect (pill.getX() + 0.5f, pill.getY() + 0.5f, 25.0f, 13.0f);

    if (ticked)
    {
        g.setColour (P::accent.withAlpha (hot ? 0.25f : 0.18f));
        g.fillRoundedRectangle ({ pill.getX() - 3.0f, pill.getY() - 3.0f, 32.0f, 20.0f }, 10.0f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (pill.translated (0.0f, 0.6f), 7.0f);

    if (ticked)
    {
        g.setGradientFill (juce::ColourGradient::vertical (P::accent.brighter (0.1f), pill.getY(), P::accent.darker (0.15f), pill.getBottom()));
        g.fillRoundedRectangle (pill, 7.0f);
        g.setColour (P::accent.brighter (0.25f).withAlpha (0.85f));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (P::face, pill.getY(), P::deepest, pill.getBottom()));
        g.fillRoundedRectangle (pill, 7.0f);
        g.setColour (hot ? P::frame : P::outline);
    }

    g.drawRoundedRectangle (outlineRect, 7.0f, 1.0f);

    const juce::Point<float> centre (pill.getX() + (ticked ? 19.0f : 7.0f), pill.getY() + 7.0f);
    const auto knob = juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.32f));
    g.fillEllipse (knob.translated (0.4f, 0.6f));

    if (ticked)
        g.setGradientFill (juce::ColourGradient::vertical (P::primaryText.brighter (0.1f), knob.getY(), P::primaryText.darker (0.2f), knob.getBottom()));
    else
        g.setGradientFill (juce::ColourGradient::vertical (P::mutedText, knob.getY(), P::secondaryText.darker (0.2f), knob.getBottom()));

    g.fillEllipse (knob);

    if (! isEnabled)
    {
        g.setColour (P::deepest.withAlpha (0.45f));
        g.fillRoundedRectangle (pill, 7.0f);
    }
}
} // namespace kavrodaw::stock::ui
