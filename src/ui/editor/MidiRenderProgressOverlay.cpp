#include "ui/editor/MidiRenderProgressOverlay.h"

#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr float cardWidth = 336.0f, cardHeight = 280.0f;
} // namespace

MidiRenderProgressOverlay::MidiRenderProgressOverlay()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);
}

MidiRenderProgressOverlay::~MidiRenderProgressOverlay()
{
    stopTimer();
}

void MidiRenderProgressOverlay::setProgress (double fraction)
{
    progress = std::isfinite (fraction) ? juce::jlimit (0.0, 1.0, fraction) : 0.0;
    repaint (getAnimatedArea());
}

void MidiRenderProgressOverlay::setStatusLine (const juce::String& text)
{
    statusLine = text;
    repaint();
}

void MidiRenderProgressOverlay::timerCallback()
{
    phase += 0.09f;
    if (phase > twoPi)
        phase -= twoPi;
    repaint (getAnimatedArea());
}

void MidiRenderProgressOverlay::updateAnimation()
{
    if (isVisible() && getParentComponent() != nullptr)
    {
        if (! isTimerRunning())
            startTimerHz (60);
    }
    else
    {
        stopTimer();
    }
}

juce::Rectangle<int> MidiRenderProgressOverlay::getAnimatedArea() const noexcept
{
    // The ring's square and the row of dots below it, with a pixel to spare for antialiasing.
    const auto card = getCardBounds();
    return juce::Rectangle<float> (card.getX() + 106.0f, card.getY() + 108.0f, 124.0f, 146.0f).expanded (2.0f).getSmallestIntegerContainer();
}

juce::Rectangle<float> MidiRenderProgressOverlay::getCardBounds() const noexcept
{
    return { (float) getWidth() * 0.5f - cardWidth / 2.0f, (float) getHeight() * 0.5f - cardHeight / 2.0f, cardWidth, cardHeight };
}

void MidiRenderProgressOverlay::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (juce::Colour (0xaa000000));

    const auto card = getCardBounds();
    const float x0 = card.getX(), y0 = card.getY();
    g.setColour (theme.controlBackground);
    g.fillRoundedRectangle (card, 14.0f);
    g.setColour (theme.borderStrong.withAlpha (0.55f));
    g.drawRoundedRectangle (card, 14.0f, 1.2f);

    const float textX = x0 + 16.0f, textWidth = 304.0f;
    const float scale = theme.uiScale;
    g.setColour (theme.textPrimary);
    g.setFont (juce::Font (theme.typography.displayFamily, 16.0f * scale, juce::Font::bold));
    g.drawText ("Rendering MIDI", juce::Rectangle<float> (textX, y0 + 12.0f, textWidth, 44.0f), juce::Justification::centred, true);

    g.setColour (theme.textSecondary);
    g.setFont (juce::Font (theme.typography.sansFamily, 11.0f * scale, juce::Font::plain));
    g.drawText ("Instrument, inserts & send effects are included.", juce::Rectangle<float> (textX, y0 + 56.0f, textWidth, 20.0f),
                juce::Justification::centred, true);
    if (statusLine.isNotEmpty())
        g.drawText (statusLine, juce::Rectangle<float> (textX, y0 + 76.0f, textWidth, 20.0f), juce::Justification::centred, true);

    Spinner::paintInto (g, { x0 + 106.0f, y0 + 108.0f, 124.0f, 124.0f }, phase, theme.accent, theme.insetBackground, progress);

    // Three dots whose pulse runs from the right one to the left one.
    const float offsets[] = { 0.0f, 0.55f, 1.1f };
    for (int i = 0; i < 3; ++i)
    {
        const float alpha = (std::sin ((phase + offsets[i]) * 3.0f) * 0.5f + 0.5f) * 0.55f + 0.25f;
        g.setColour (theme.textMuted.withAlpha (alpha));
        g.fillEllipse (x0 + 146.0f + 18.0f * (float) i, y0 + 246.5f, 7.0f, 7.0f);
    }
}
} // namespace kavrodaw::ui
