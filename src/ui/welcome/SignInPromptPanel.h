#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui::welcome
{
/** The sign-in prompt: a title, a line of explanation and the one lime
    call-to-action button that starts the device-code sign-in. Message thread.
*/
class SignInPromptPanel final : public juce::Component
{
public:
    SignInPromptPanel();
    ~SignInPromptPanel() override;

    /** Called when the button is clicked (nothing while unset). */
    std::function<void()> onSignIn;

    juce::TextButton& getButton() noexcept { return button; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Measures
    {
        juce::Rectangle<int> area;
        int titleHeight = 0, subtitleHeight = 0, blockTop = 0;
    };
    Measures measure() const;
    juce::Font titleFont() const;

    juce::TextButton button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignInPromptPanel)
};
} // namespace kavrodaw::ui::welcome
