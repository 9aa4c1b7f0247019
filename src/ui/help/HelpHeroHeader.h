#pragma once

#include "ui/help/HelpInline.h"

#include <memory>

namespace kavrodaw::ui::help
{
class HelpSpeakButton;

/** The picture header over an article: the hero image cover-fitted (or an accent
    gradient), three shades, the section badge, title, summary, an accent line along the
    bottom and, with a voice, a speak button at the top right. 280 pixels high, spanning
    the full viewport width. The image is decoded from its bytes once, when made. */
class HeroHeaderBlock final : public HelpBlockBase
{
public:
    HeroHeaderBlock (const juce::String& badgeText, const juce::String& title, const juce::String& summary,
                     juce::Colour accentColour, const char* imageResourceName);
    ~HeroHeaderBlock() override;

    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 32; }

    void loadImage();
    void setFullViewportWidth (int width) { fullViewportWidth = width; }
    void setSpeakButton (std::unique_ptr<HelpSpeakButton> button);
    HelpSpeakButton* getSpeakButton() const { return speakButton.get(); }

    /** Where a picture of the size lands when it covers a block of the size, centred. */
    static juce::Rectangle<int> coverFit (int pictureWidth, int pictureHeight, int width, int height);

    const juce::String badgeText, title, summary;
    const juce::Colour accentColour;
    const char* const imageResourceName;
    juce::Image image;
    int fullViewportWidth = 0;

    static constexpr int height = 280;

private:
    void paintBackdrop (int width, int height);

    juce::Image backdrop; // picture, shades and accent line at the current size
    std::unique_ptr<HelpSpeakButton> speakButton;
};
} // namespace kavrodaw::ui::help
