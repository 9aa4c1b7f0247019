#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The one-time notice over the video import panel: what the feature is for and who
    answers for the rights to what is imported. Ticking "I understand" calls onAccepted;
    "View full terms (website)" opens the terms page in the browser.
*/
class YoutubeLegalOverlay final : public juce::Component
{
public:
    YoutubeLegalOverlay();

    std::function<void()> onAccepted;

    juce::ToggleButton& getAcceptToggle() noexcept { return acceptToggle; }
    juce::TextButton& getTermsButton() noexcept { return termsButton; }

    /** The address "View full terms (website)" opens. */
    static juce::String termsAddress();

    static const char* const noticeText;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::ToggleButton acceptToggle { "I understand" };
    juce::TextButton termsButton { "View full terms (website)" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YoutubeLegalOverlay)
};
} // namespace kavrodaw::ui
