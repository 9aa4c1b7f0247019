#include "stock_plugins/KavroPluginLookAndFeel.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

namespace controls_internal
{
juce::Rectangle<float> reducedClamped (juce::Rectangle<float> r, float d)
{
    return { r.getX() + d, r.getY() + d, juce::jmax (0.0f, r.getWidth() - 2.0f * d), juce::jmax (0.0f, r.getHeight() - 2.0f * d) };
}

juce::Rectangle<float> topPart (juce::Rectangle<float> r, float h)
{
    return r.withHeight (juce::jmin (h, r.getHeight()));
}

juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j)
{
    g.drawFittedText (text, area.toNearestInt(), j, 1);
}

void paintControlBody (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool hot, bool down)
{
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (r.translated (0.0f, down ? 0.4f : 0.9f), corner);

    g.setGradientFill (juce::ColourGradient::vertical (hot ? P::face.brighter (0.05f) : P::face, r.getY(), P::deepest, r.getBottom()));
    g.fillRoundedRectangle (r, corner);

    g.setColour (juce::Colours::white.withAlpha (hot ? 0.06f : 0.04f));
    const auto inner = reducedClamped (r, 1.0f);
    g.fillRoundedRectangle (topPart (inner, juce::jmax (1.0f, 0.42f * r.getHeight())), juce::jmax (corner - 1.0f, 0.5f));
}

void paintControlOutline (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool hot, bool active)
{
    if (active)
        g.setColour (P::accent.withAlpha (0.55f));
    else
        g.setColour (P::outline.withAlpha (hot ? 0.95f : 0.7f));

    g.drawRoundedRectangle (reducedClamped (r, 0.5f), corner, active ? 1.2f : 1.0f);
}
} // namespace controls_internal

using namespace stock::ui::controls_internal;

KavroPluginLookAndFeel::KavroPluginLookAndFeel()
{
    using S = juce::Slider;
    using C = juce::ComboBox;
    using M = juce::PopupMenu;
    using T = juce::TextButton;
    using G = juce::ToggleButton;
    using E = juce::TextEditor;
    using W = juce::TooltipWindow;

    const std::pair<int, juce::Colour> table[] = {
        { S::thumbColourId, P::accent }, { S::rotarySliderFillColourId, P::accent },
        { S::rotarySliderOutlineColourId, P::frame }, { S::trackColourId, P::outline },
        { S::backgroundColourId, P::deepest },
        { C::backgroundColourId, P::face }, { C::outlineColourId, P::outline }, { C::textColourId, P::primaryText },
        { C::arrowColourId, P::secondaryText }, { C::buttonColourId, P::raised }, { C::focusedOutlineColourId, P::accent },
        { M::backgroundColourId, P::deepest }, { M::textColourId, P::primaryText }, { M::headerTextColourId, P::secondaryText },
        { M::highlightedBackgroundColourId, P::raised }, { M::highlightedTextColourId, P::primaryText },
        { T::buttonColourId, P::face }, { T::buttonOnColourId, P::raised }, { T::textColourOffId, P::primaryText },
        { T::textColourOnId, P::primaryText },
        { G::textColourId, P::secondaryText }, { G::tickColourId, P::accent }, { G::tickDisabledColourId, P::mutedText },
        { E::backgroundColourId, P::face }, { E::outlineColourId, P::outline }, { E::textColourId, P::primaryText },
        { E::highlightColourId, P::accent.withAlpha (0.3f) }, { E::highlightedTextColourId, P::primaryText },
        { E::focusedOutlineColourId, P::accent },
        { W::backgroundColourId, P::deepest }, { W::textColourId, P::primaryText }, { W::outlineColourId, P::frame },
    };

    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

juce::Font KavroPluginLookAndFeel::getStockFont()
{
    return juce::Font ("Space Grotesk", 12.0f, juce::Font::plain);
}

juce::Font KavroPluginLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return getStockFont(); }
juce::Font KavroPluginLookAndFeel::getPopupMenuFont() { return getStockFont(); }
juce::Font KavroPluginLookAndFeel::getComboBoxFont (juce::ComboBox&) { return getStockFont(); }
juce::Font KavroPluginLookAndFeel::getLabelFont (juce::Label&) { return getStockFont(); }

void KavroPluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    const auto b = clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    g.setGradientFill (juce::ColourGradient::vertical (P::face, 0.0f, P::deepest, (float) height));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.fillRoundedRectangle (topPart (reducedClamped (b, 1.0f), juce::jmax (1.0f, 0.42f * b.getHeight())), 3.0f);
}

void KavroPluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto focused = editor.hasKeyboardFocus (true);
    g.setColour (focused ? P::accent.withAlpha (0.65f) : P::outline.withAlpha (0.85f));
    g.drawRoundedRectangle (clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 4.0f, focused ? 1.2f : 1.0f);
}

void KavroPluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Without a compositing window manager the corners outside the rounded body would show
    // whatever the window held (white on many displays): the whole window gets the body first.
    g.setGradientFill (juce::ColourGradient::vertical (P::face, 0.0f, P::deepest, (float) height));
    g.fillAll();
    g.setColour (juce::Colours::black.withAlpha (0.32f));
    g.fillRoundedRectangle (clampedRect (1.0f, 3.0f, (float) width - 2.0f, (float) height - 2.0f), 5.0f);
    g.setGradientFill (juce::ColourGradient::vertical (P::face, 0.0f, P::deepest, (float) height));
    g.fillRoundedRectangle (clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 5.0f);
    g.setColour (P::frame.withAlpha (0.7f));
    g.drawRoundedRectangle (clampedRect (0.75f, 0.75f, (float) width - 1.5f, (float) height - 1.5f), 5.0f, 1.0f);
}

void KavroPluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& areaInt, bool isSeparator,
                                                bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                                const juce::String& text, const juce::String& shortcutKeyText,
                                                const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto area = areaInt.toFloat();

    if (isSeparator)
    {
        g.setColour (P::outline.withAlpha (0.65f));
        g.fillRect (clampedRect (area.getX() + 6.0f, area.getCentreY() - 0.5f, area.getWidth() - 12.0f, 1.0f));
        return;
    }

    if (isActive && isHighlighted)
    {
        g.setColour (isTicked ? P::accent.withAlpha (0.2f) : P::raised);
        g.fillRoundedRectangle (clampedRect (area.getX() + 3.0f, area.getY() + 1.0f, area.getWidth() - 6.0f, area.getHeight() - 2.0f), 3.0f);
    }

    auto colour = textColour != nullptr ? *textColour : P::primaryText;

    if (! isActive)
        colour = P::mutedText;

    if (isTicked && ! isHighlighted)
        colour = P::primaryText;

    if (isTicked)
    {
        g.setColour (P::accent);
        g.fillEllipse ((float) areaInt.getX() + 8.0f - 3.0f, (float) (areaInt.getY() + areaInt.getHeight() / 2) - 3.0f, 6.0f, 6.0f);
    }

    if (icon != nullptr)
        icon->drawWithin (g, clampedRect (area.getX() + 4.0f, area.getY() + 3.0f, 16.0f, area.getHeight() - 6.0f),
                          juce::RectanglePlacement::centred, 1.0f);

    auto textWidth = juce::jmax (area.getWidth() - 32.0f, 0.0f);

    if (hasSubMenu)
        textWidth = juce::jmax (0.0f, textWidth - area.getHeight());

    g.setFont (getStockFont());
    g.setColour (colour);
    drawFittedLine (g, text, { area.getX() + 24.0f, area.getY(), textWidth, area.getHeight() }, juce::Justification::centredLeft);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (P::mutedText);
        drawFittedLine (g, shortcutKeyText, clampedRect (area.getX() + 10.0f, area.getY(), area.getWidth() - 20.0f, area.getHeight()),
                        juce::Justification::centredRight);
    }

    if (hasSubMenu)
    {
        const auto s = juce::jmax (area.getHeight() - 12.0f, 0.0f);
        const auto cx = area.getRight() - area.getHeight() + 6.0f + s / 2.0f, cy = area.getY() + 6.0f + s / 2.0f;
        juce::Path arrow;
        arrow.startNewSubPath (cx - 0.18f * s, cy - 0.3f * s);
        arrow.lineTo (cx + 0.18f * s, cy);
        arrow.lineTo (cx - 0.18f * s, cy + 0.3f * s);
        g.setColour (colour);
        g.strokePath (arrow, juce::PathStrokeType (1.2f));
    }
}

void KavroPluginLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                        int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 6;
        return;
    }

    idealWidth = getStockFont().getStringWidth (text) + 36;
    idealHeight = 22;
}

void KavroPluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (clampedRect (1.0f, 2.5f, w - 2.0f, h - 2.0f), 4.0f);
    const auto b = clampedRect (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setColour (P::deepest);
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (P::accent);
    g.fillRoundedRectangle (clampedRect (0.5f, 0.5f, juce::jmin (b.getWidth(), 2.0f), b.getHeight()), 1.0f);
    g.setColour (P::frame);
    g.drawRoundedRectangle (clampedRect (0.75f, 0.75f, w - 1.5f, h - 1.5f), 4.0f, 1.0f);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, getStockFont(), P::primaryText);
    juce::TextLayout layout;
    layout.createLayout (s, juce::jmax (0.0f, w - 16.0f));
    layout.draw (g, clampedRect (8.0f, 4.0f, w - 16.0f, h - 8.0f));
}

void drawKavroPluginHeader (juce::Graphics& g, juce::Rectangle<int> areaInt, juce::Colour accent)
{
    const auto area = areaInt.toFloat();
    const auto left = area.getX(), right = area.getRight(), y = area.getBottom() - 1.0f, mid = (left + right) * 0.5f;

    g.setGradientFill (juce::ColourGradient::vertical (P::deepest, area.getY(), P::headerBottom, area.getBottom()));
    g.fillRect (area);

    juce::ColourGradient line (accent.withAlpha (0.0f), left, y, accent.withAlpha (0.0f), right, y, false);
    line.addColour (0.1, accent.withAlpha (0.55f));
    line.addColour (0.5, accent.withAlpha (0.8f));
    line.addColour (0.9, accent.withAlpha (0.55f));
    g.setGradientFill (line);
    g.fillRect (juce::Rectangle<float> (left, y, area.getWidth(), 1.2f));

    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.0f), mid, y - 6.0f, accent.withAlpha (0.18f), mid, y, false));
    g.fillRect (juce::Rectangle<float> (left, y - 6.0f, area.getWidth(), 6.0f));

    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.18f), mid, y + 1.2f, accent.withAlpha (0.0f), mid, y + 4.0f, false));
    g.fillRect (juce::Rectangle<float> (left, y + 1.2f, area.getWidth(), 2.8f));
}

void styleKnobCaption (juce::Label& label)
{
    label.setFont (KavroPluginLookAndFeel::getStockFont());
    label.setColour (juce::Label::textColourId, P::secondaryText);
    label.setJustificationType (juce::Justification::centred);
}
} // namespace kavrodaw::stock::ui
