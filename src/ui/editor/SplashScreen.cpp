#include "ui/editor/SplashScreen.h"

#include "ui/Theme.h"

#include <VeriZudozAssets.h>

namespace kavrodaw::ui
{
SplashScreen::SplashScreen (bool addToDesktop)
{
    // The built-in splash picture; should it not decode, the card draws its text title.
    logo = juce::ImageFileFormat::loadFrom (VeriZudozAssets::logo_splash_png, (size_t) VeriZudozAssets::logo_splash_pngSize);
    setSize (520, 300);
    setAlwaysOnTop (true);
    setOpaque (false);

    if (addToDesktop)
    {
        Component::addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            const auto area = display->userArea;
            setCentrePosition (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
        }
    }
    setVisible (true);
    startTimerHz (60);
}

SplashScreen::~SplashScreen()
{
    stopTimer();
    logo = {};
    onDismiss = nullptr;
}

void SplashScreen::setOnDismiss (std::function<void()> callback)
{
    onDismiss = std::move (callback);
}

void SplashScreen::dismiss()
{
    if (dismissed)
        return;
    dismissed = true;

    stopTimer();
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();

    auto callback = std::move (onDismiss);
    onDismiss = nullptr;
    if (callback == nullptr)
        return;

    // Never inside the timer or mouse call that dismissed the card.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (std::move (callback));
}

void SplashScreen::mouseDown (const juce::MouseEvent&)
{
    dismiss();
}

void SplashScreen::timerCallback()
{
    switch (phase)
    {
        case 0:
            ++fadeTicks;
            alpha = juce::jmin ((float) fadeTicks / 12.0f, 1.0f);
            repaint();
            if (fadeTicks >= 12)
            {
                phase = 1;
                fadeTicks = 0;
            }
            break;
        case 1:
            if (holdTicks++ >= 35)
            {
                phase = 2;
                holdTicks = 0;
            }
            break;
        case 2:
            ++fadeTicks;
            alpha = juce::jmax (1.0f - (float) fadeTicks / 18.0f, 0.0f);
            repaint();
            if (fadeTicks >= 18)
            {
                phase = 3;
                fadeTicks = 0;
                dismiss();
            }
            break;
        default:
            break;
    }
}

void SplashScreen::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const float w = (float) getWidth(), h = (float) getHeight();

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (alpha);

    g.setColour (theme.floatingShadow);
    g.fillRoundedRectangle (3.0f, 5.0f, w - 6.0f, h - 5.0f, 15.0f);

    g.setGradientFill (juce::ColourGradient::vertical (theme.windowBackground, 0.0f, theme.insetBackground, h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 14.0f);

    g.setGradientFill (juce::ColourGradient::vertical (theme.accent.withAlpha (0.25f), 0.0f, theme.accent.withAlpha (0.0f), 0.3f * h));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 14.0f, 1.0f);

    if (logo.isValid())
    {
        g.setColour (juce::Colours::white);
        g.drawImage (logo, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        g.setColour (theme.textPrimary);
        g.setFont (juce::Font ("Orbitron", 36.0f, juce::Font::bold));
        g.drawText ("Kavro", 0, 80, getWidth(), 48, juce::Justification::centred, true);
        g.setFont (juce::Font ("Space Grotesk", 13.0f, juce::Font::plain));
        g.setColour (theme.textMuted);
        g.drawText ("Professional Digital Audio Workstation", 0, 136, getWidth(), 20, juce::Justification::centred, true);
    }

    g.setFont (juce::Font ("Space Grotesk", 10.0f, juce::Font::plain));
    g.setColour (theme.border);
    g.drawText (juce::CharPointer_UTF8 ("Kavro \xc2\xa9 2026. All rights reserved."), 0, getHeight() - 40, getWidth(), 14,
                juce::Justification::centred, true);
    g.drawText ("Loading...", 0, getHeight() - 24, getWidth(), 14, juce::Justification::centred, true);
}
} // namespace kavrodaw::ui
