#include "ui/help/HelpHeroHeader.h"

#include "HelpAssets.h"
#include "ui/Theme.h"
#include "ui/help/HelpReadAloud.h"

namespace kavrodaw::ui::help
{
HeroHeaderBlock::HeroHeaderBlock (const juce::String& badge, const juce::String& titleText, const juce::String& summaryText,
                                  juce::Colour accent, const char* resourceName)
    : badgeText (badge), title (titleText), summary (summaryText), accentColour (accent), imageResourceName (resourceName)
{
    loadImage();
}

HeroHeaderBlock::~HeroHeaderBlock() = default;

void HeroHeaderBlock::loadImage()
{
    image = {};
    if (imageResourceName == nullptr)
        return;
    int size = 0;
    const auto* data = HelpAssets::getNamedResource (imageResourceName, size);
    if (data != nullptr && size > 0)
        image = juce::ImageFileFormat::loadFrom (data, (size_t) size); // the format is told by the bytes
}

void HeroHeaderBlock::layoutAtWidth (int width)
{
    setSize (fullViewportWidth > 0 ? fullViewportWidth : width, height);
    if (speakButton != nullptr)
        speakButton->setBounds (getWidth() - 44, 16, 26, 26);
}

void HeroHeaderBlock::setSpeakButton (std::unique_ptr<HelpSpeakButton> button)
{
    if (speakButton != nullptr)
        removeChildComponent (speakButton.get());
    speakButton = std::move (button);
    if (speakButton != nullptr)
    {
        speakButton->accentColour = juce::Colours::white;
        speakButton->repaint();
        addAndMakeVisible (*speakButton);
        speakButton->setBounds (getWidth() - 44, 16, 26, 26);
    }
    setInterceptsMouseClicks (false, speakButton != nullptr);
}

juce::Rectangle<int> HeroHeaderBlock::coverFit (int pictureWidth, int pictureHeight, int width, int height)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return {};
    const double scale = std::max ((double) width / pictureWidth, (double) height / pictureHeight);
    const int w = juce::roundToInt (pictureWidth * scale), h = juce::roundToInt (pictureHeight * scale);
    return { (width - w) / 2, (height - h) / 2, w, h };
}

void HeroHeaderBlock::paintBackdrop (int w, int h)
{
    backdrop = juce::Image (juce::Image::RGB, w, h, true);
    juce::Graphics bg (backdrop);
    // 1–2: the picture, cover-fitted.
    juce::Image fallback;
    const juce::Image* picture = &image;
    if (! image.isValid())
    {
        {
            fallback = juce::Image (juce::Image::RGB, juce::jmax (w, 2), juce::jmax (h, 2), false);
            juce::Graphics fg (fallback);
            fg.setGradientFill (juce::ColourGradient (accentColour.withMultipliedSaturation (0.55f).withAlpha (1.0f), 0.0f, 0.0f,
                                                      juce::Colours::black, (float) w, (float) h, false));
            fg.fillAll();
        }
        picture = &fallback;
    }
    const auto area = coverFit (picture->getWidth(), picture->getHeight(), w, h);
    bg.drawImage (*picture, area.toFloat());

    // 3–5: the shades.
    juce::ColourGradient vertical (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::black.withAlpha (0.92f), 0.0f,
                                   (float) h, false);
    vertical.addColour (0.4, juce::Colours::black.withAlpha (0.10f));
    vertical.addColour (0.65, juce::Colours::black.withAlpha (0.55f));
    vertical.addColour (0.85, juce::Colours::black.withAlpha (0.82f));
    bg.setGradientFill (vertical);
    bg.fillRect (0, 0, w, h);
    bg.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.78f), 0.0f, 0.0f, juce::Colours::transparentBlack,
                                             0.62f * w, 0.0f, false));
    bg.fillRect (0, 0, w, h);
    bg.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.42f), 0.0f, (float) (h - 166),
                                             juce::Colours::transparentBlack, 0.65f * w, (float) (h - 166), false));
    bg.fillRect (juce::Rectangle<float> (0.0f, (float) (h - 166), 0.65f * w, 130.0f));

    // 6: the accent line.
    bg.setColour (accentColour.withAlpha (0.85f));
    bg.fillRect (0, h - 2, w, 2);

}

void HeroHeaderBlock::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    // 1–6 depend only on the size: drawn once per size, then reused by every paint.
    if (backdrop.getWidth() != w || backdrop.getHeight() != h)
        paintBackdrop (w, h);
    g.drawImageAt (backdrop, 0, 0);

    // 7–10: badge, title and summary.
    const auto& theme = getTheme();
    const int contentWidth = juce::jmin (w, 856);
    const int boxWidth = juce::jmax (0, contentWidth - 96);

    const auto badgeFont = theme.typography.tiny.withHeight (11.0f * theme.uiScale).boldened();
    const int badgeWidth = juce::jmax ((int) std::ceil (badgeFont.getStringWidthFloat (badgeText)), 64) + 24;
    const int badgeHeight = (int) badgeFont.getHeight() + 12;
    const juce::Rectangle<float> badge (48.0f, (float) (h - 174), (float) badgeWidth, (float) badgeHeight);
    g.setColour (accentColour.withAlpha (0.22f));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (accentColour.withAlpha (0.85f));
    g.drawRoundedRectangle (48.5f, (float) h - 173.5f, juce::jmax (0.0f, badgeWidth - 1.0f), juce::jmax (0.0f, badgeHeight - 1.0f),
                            4.0f, 1.0f);
    g.setColour (juce::Colour::greyLevel (0.96f));
    g.setFont (badgeFont);
    g.drawText (badgeText, badge, juce::Justification::centred, false);

    if (boxWidth <= 0)
        return;
    const auto titleFont = theme.typography.title.withHeight (40.0f * theme.uiScale).boldened();
    g.setFont (titleFont);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawFittedText (title, 50, h - 122, boxWidth, 56, juce::Justification::centredLeft, 1, 1.0f);
    g.setColour (juce::Colours::white);
    g.drawFittedText (title, 48, h - 124, boxWidth, 56, juce::Justification::centredLeft, 1, 1.0f);

    if (summary.isNotEmpty())
    {
        g.setFont (theme.typography.body.withHeight (16.0f * theme.uiScale));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawFittedText (summary, 49, h - 61, boxWidth, 24, juce::Justification::centredLeft, 1, 1.0f);
        g.setColour (juce::Colour::greyLevel (0.92f));
        g.drawFittedText (summary, 48, h - 62, boxWidth, 24, juce::Justification::centredLeft, 1, 1.0f);
    }
}
} // namespace kavrodaw::ui::help
