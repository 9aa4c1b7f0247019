#include "ui/welcome/StatusPanel.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/welcome/WelcomeColours.h"

namespace kavrodaw::ui::welcome
{
namespace
{
    constexpr int spinnerSize = 36;
    constexpr int messageHeight = 64;
    constexpr int actionWidth = 160;
} // namespace

StatusPanel::StatusPanel()
{
    actionButton.onClick = [this]
    {
        if (onAction != nullptr)
            onAction();
    };
    setThemeColour (actionButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    addChildComponent (actionButton);
    setInterceptsMouseClicks (false, true);
}

StatusPanel::~StatusPanel()
{
    stopTimer();
}

void StatusPanel::setHeadline (const juce::String& text)
{
    if (text == headline)
        return;
    headline = text;
    repaint();
}

void StatusPanel::setMessage (const juce::String& text)
{
    if (text == message)
        return;
    message = text;
    repaint();
}

void StatusPanel::setSpinnerVisible (bool shouldShow)
{
    if (shouldShow == spinnerVisible)
        return;

    spinnerVisible = shouldShow;
    if (spinnerVisible)
        startTimerHz (30);
    else
        stopTimer();
    repaint();
}

void StatusPanel::setTone (Tone newTone)
{
    if (newTone == tone)
        return;
    tone = newTone;
    repaint();
}

void StatusPanel::setAction (const juce::String& label, std::function<void()> onActionToRun)
{
    onAction = std::move (onActionToRun);
    actionButton.setButtonText (label);
    actionButton.setVisible (label.isNotEmpty());
    resized();
}

juce::Colour StatusPanel::getHeadlineColour() const
{
    const auto& theme = getTheme();
    switch (tone)
    {
        case Tone::Success: return welcomeText (theme, theme.success);
        case Tone::Error:   return welcomeText (theme, theme.error);
        case Tone::Neutral: break;
    }
    return welcomeText (theme);
}

void StatusPanel::timerCallback()
{
    spinnerPhase += 0.08f;
    if (spinnerPhase > juce::MathConstants<float>::twoPi)
        spinnerPhase -= juce::MathConstants<float>::twoPi;
    repaint();
}

juce::Rectangle<int> StatusPanel::paddedArea() const
{
    const int padding = getTheme().space2xl;
    return { padding, padding, juce::jmax (0, getWidth() - 2 * padding), juce::jmax (0, getHeight() - 2 * padding) };
}

int StatusPanel::getBlockTop() const
{
    const auto& theme = getTheme();
    const auto area = paddedArea();

    int total = 0;
    if (spinnerVisible)
        total += spinnerSize + theme.spaceXl;
    if (headline.isNotEmpty())
        total += juce::roundToInt (theme.typography.title.getHeight()) + theme.spaceLg;
    if (actionButton.isVisible())
        total += theme.spaceLg + theme.space3xl;
    if (message.isNotEmpty())
        total += messageHeight;

    // Not clamped: a block taller than the panel starts above its top.
    return area.getY() + (area.getHeight() - total) / 2;
}

void StatusPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto area = paddedArea();
    int y = getBlockTop();

    if (spinnerVisible)
    {
        const float centreX = (float) area.getX() + (float) area.getWidth() / 2.0f;
        const float centreY = (float) y + 18.0f;
        juce::Path arc;
        arc.addCentredArc (centreX, centreY, 18.0f, 18.0f, 0.0f, spinnerPhase,
                           spinnerPhase + 1.4f * juce::MathConstants<float>::pi, true);
        g.setColour (theme.accent);
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        y += spinnerSize + theme.spaceXl;
    }

    if (headline.isNotEmpty())
    {
        const auto font = theme.typography.title;
        const int height = juce::roundToInt (font.getHeight());
        g.setColour (getHeadlineColour());
        g.setFont (font);
        g.drawFittedText (headline, area.getX(), y, area.getWidth(), height, juce::Justification::centred, 1, 0.7f);
        y += height + theme.spaceLg;
    }

    if (message.isNotEmpty())
    {
        g.setColour (welcomeSubtext (theme));
        g.setFont (theme.typography.body);
        g.drawFittedText (message, area.getX(), y, area.getWidth(), messageHeight, juce::Justification::centredTop, 4);
    }
}

void StatusPanel::resized()
{
    if (! actionButton.isVisible())
        return;

    const auto& theme = getTheme();
    const auto area = paddedArea();
    const int height = theme.spaceLg + theme.space3xl;
    actionButton.setBounds (area.getX() + area.getWidth() / 2 - actionWidth / 2,
                            area.getBottom() - theme.spaceXl - height, actionWidth, height);
}
} // namespace kavrodaw::ui::welcome
