#include "app/shell/ShellUi.h"

namespace kavrodaw::shellui
{
void registerEmbeddedFonts()
{
}

std::unique_ptr<juce::LookAndFeel> createLookAndFeel()
{
    return std::make_unique<juce::LookAndFeel_V4> (juce::LookAndFeel_V4::getMidnightColourScheme());
}

void resetTheme()
{
}

void attachOpenGL (juce::Component&)
{
}

void detachOpenGL (juce::Component&)
{
}

DialogPalette getDialogPalette()
{
    const auto scheme = juce::LookAndFeel_V4::getMidnightColourScheme();
    using C = juce::LookAndFeel_V4::ColourScheme;

    DialogPalette p;
    p.windowBackground = scheme.getUIColour (C::windowBackground);
    p.insetBackground = scheme.getUIColour (C::widgetBackground).darker (0.4f);
    p.controlBackground = scheme.getUIColour (C::widgetBackground);
    p.borderStrong = scheme.getUIColour (C::outline).brighter (0.3f);
    p.border = scheme.getUIColour (C::outline);
    p.textPrimary = scheme.getUIColour (C::defaultText);
    p.textSecondary = scheme.getUIColour (C::defaultText).withAlpha (0.8f);
    p.textMuted = scheme.getUIColour (C::defaultText).withAlpha (0.55f);
    p.accent = scheme.getUIColour (C::highlightedFill);
    p.displayBold16 = juce::Font (16.0f, juce::Font::bold);
    p.sans12 = juce::Font (12.0f);
    p.sans11 = juce::Font (11.0f);
    return p;
}
} // namespace kavrodaw::shellui
