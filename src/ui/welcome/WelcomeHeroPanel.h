#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui::welcome
{
/** The welcome window's left side: the brand gradient with the logo and the
    tagline (the word "Kavro" when the logo cannot be decoded). Message thread.
*/
class WelcomeHeroPanel final : public juce::Component
{
public:
    static constexpr const char* tagline = "You have the vibe. Kavro makes it real.";

    WelcomeHeroPanel();

    /** Replaces the decoded logo (an invalid image gives the word mark). */
    void setLogo (const juce::Image& image);
    bool hasLogo() const noexcept { return logo.isValid(); }

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeHeroPanel)
};
} // namespace kavrodaw::ui::welcome
