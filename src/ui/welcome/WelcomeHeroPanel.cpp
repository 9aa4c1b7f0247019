#include "ui/welcome/WelcomeHeroPanel.h"

#include "ui/Theme.h"
#include "ui/welcome/WelcomeColours.h"

#include <VeriZudozAssets.h>

namespace kavrodaw::ui::welcome
{
WelcomeHeroPanel::WelcomeHeroPanel()
    : logo (juce::ImageCache::getFromMemory (VeriZudozAssets::logo_png, VeriZudozAssets::logo_pngSize))
{
}

void WelcomeHeroPanel::setLogo (const juce::Image& image)
{
    logo = image;
    repaint();
}

void WelcomeHeroPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto h = (float) getHeight();

    // The brand colours: black at the top through a dark violet to purple.
    juce::ColourGradient gradient (theme.heroGradientStart, 0.0f, 0.0f, theme.heroGradientEnd, 0.0f, h, false);
    gradient.addColour (0.5, theme.heroGradientStart.interpolatedWith (theme.heroGradientEnd, 0.6f));
    g.setGradientFill (gradient);
    g.fillRect (getLocalBounds());

    const int padding = theme.space3xl;
    const int cx = padding;
    const int cw = juce::jmax (0, getWidth() - 2 * padding);
    const int ch = juce::jmax (0, getHeight() - 2 * padding);
    const int cy = padding + ch / 2;

    const auto& font = theme.typography.body;

    if (logo.isValid())
    {
        const float aspect = logo.getWidth() < 1 ? 1.0f : (float) logo.getHeight() / (float) logo.getWidth();
        const int lh = juce::jmin (logo.getHeight(), 100);
        const int lw = aspect > 0.0f ? juce::roundToInt ((float) lh / aspect) : lh;

        g.setColour (juce::Colours::white);
        g.drawImageWithin (logo, cx + cw / 2 - lw / 2, cy - lh / 2 - 20, lw, lh, juce::RectanglePlacement::centred);

        g.setColour (welcomeSubtext (theme, theme.heroGradientEnd)); // on the gradient's lighter end
        g.setFont (font);
        g.drawFittedText (tagline, cx, cy - lh / 2 + lh, cw, juce::roundToInt (font.getHeight()) + 4,
                          juce::Justification::centred, 1, 0.7f);
        return;
    }

    g.setColour (welcomeText (theme, theme.textPrimary, theme.heroGradientEnd));
    g.setFont (juce::Font (theme.typography.displayFamily, 48.0f, juce::Font::bold));
    g.drawText ("Kavro", cx, cy - 40, cw, 60, juce::Justification::centred, true);

    g.setColour (welcomeSubtext (theme, theme.heroGradientEnd));
    g.setFont (font);
    g.drawFittedText (tagline, cx, cy + 28, cw, 24, juce::Justification::centred, 1, 0.7f);
}
} // namespace kavrodaw::ui::welcome
