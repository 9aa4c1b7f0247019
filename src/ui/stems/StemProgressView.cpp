#include "ui/stems/StemProgressView.h"

#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    constexpr float twoHundredPi = 628.3185f;

    /** Takes up to `height` pixels off the top of `area`, never more than is left. */
    juce::Rectangle<float> takeTop (juce::Rectangle<float>& area, float height)
    {
        return area.removeFromTop (juce::jmin (height, area.getHeight()));
    }
} // namespace

StemProgressView::StemProgressView()
{
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (cancelButton);
}

StemProgressView::~StemProgressView() { stopTimer(); }

void StemProgressView::setProgress (float progress)
{
    targetProgress = juce::jlimit (0.0f, 1.0f, std::isfinite (progress) ? progress : 0.0f);
    if (! isTimerRunning())
        startTimerHz (30);
}

void StemProgressView::setRefinementProgress (float progress)
{
    refinementProgress = juce::jlimit (0.0f, 1.0f, std::isfinite (progress) ? progress : 0.0f);
}

void StemProgressView::setStatusText (const juce::String& text)
{
    statusText = text;
    repaint();
}

void StemProgressView::setShowRefining (bool show)
{
    showRefining = show;
    repaint();
}

void StemProgressView::reset()
{
    stopTimer();
    targetProgress = displayProgress = refinementProgress = pulsePhase = 0.0f;
    showRefining = false;
    statusText = "Preparing...";
    repaint();
}

void StemProgressView::timerCallback()
{
    displayProgress += (targetProgress - displayProgress) * 0.15f;
    if (std::abs (targetProgress - displayProgress) < 0.005f)
        displayProgress = targetProgress;

    pulsePhase += 0.15f;
    if (pulsePhase > twoHundredPi)
        pulsePhase -= twoHundredPi;

    repaint();

    if (displayProgress >= 1.0f && ! showRefining)
        stopTimer();
}

juce::String StemProgressView::getStatusLine() const
{
    auto text = statusText;
    if (targetProgress > 0.0f && targetProgress < 1.0f)
        text << " " << (int) (displayProgress * 100.0f) << "%";
    return text;
}

juce::String StemProgressView::getRefiningLine() const
{
    return "Refining... " + juce::String ((int) (refinementProgress * 100.0f)) + "%";
}

void StemProgressView::resized()
{
    auto area = getLocalBounds();
    auto cell = area.removeFromRight (juce::jmin (80, area.getWidth()));
    cancelButton.setBounds (cell.reduced (juce::jmin (8, cell.getWidth() / 2), juce::jmin (8, cell.getHeight() / 2)));
}

void StemProgressView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme.controlBackground);
    g.fillRoundedRectangle (bounds, (float) theme.radiusMd);

    auto content = bounds.reduced (juce::jmin (12.0f, bounds.getWidth() / 2), juce::jmin (12.0f, bounds.getHeight() / 2));

    const auto statusStrip = takeTop (content, 24.0f);
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.body);
    g.drawText (getStatusLine(), statusStrip, juce::Justification::centredLeft, true);

    auto barStrip = takeTop (content, 8.0f);
    barStrip = barStrip.withTrimmedTop (juce::jmin (1.0f, barStrip.getHeight())).withTrimmedBottom (juce::jmin (1.0f, juce::jmax (0.0f, barStrip.getHeight() - 1.0f)));
    g.setColour (theme.stemProgressTrack);
    g.fillRoundedRectangle (barStrip, 4.0f);
    const auto fillWidth = barStrip.getWidth() * displayProgress;
    g.setColour (theme.stemProgressFill);
    g.fillRoundedRectangle (barStrip.withWidth (fillWidth), 4.0f);

    if (displayProgress > 0.0f && displayProgress < 1.0f)
    {
        const float alpha = 0.3f + 0.2f * std::sin (pulsePhase);
        g.setColour (theme.stemProgressFill.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ barStrip.getX() + fillWidth, barStrip.getCentreY() }));
    }

    if (showRefining)
    {
        takeTop (content, 6.0f);
        const auto line = takeTop (content, 16.0f);
        g.setColour (theme.textSecondary);
        g.setFont (theme.typography.tiny);
        g.drawText (getRefiningLine(), line, juce::Justification::centredLeft, true);

        const auto strip = takeTop (content, 4.0f);
        const auto bar = strip.withTrimmedTop (0.5f).withHeight (juce::jmax (0.0f, strip.getHeight() - 1.0f));
        g.setColour (theme.stemProgressTrack);
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (theme.accent.withAlpha (0.6f));
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * refinementProgress), 2.0f);
    }
}
} // namespace kavrodaw::ui
