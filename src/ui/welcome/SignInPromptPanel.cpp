#include "ui/welcome/SignInPromptPanel.h"

#include "ui/Theme.h"
#include "ui/welcome/WelcomeColours.h"

namespace kavrodaw::ui::welcome
{
namespace
{
    /** The rounded, outline-free button of the welcome window. */
    class WelcomeButtonLnF final : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override
        {
            auto colour = backgroundColour;
            if (down)
                colour = colour.darker (0.15f);
            else if (highlighted)
                colour = colour.brighter (0.08f);

            auto bounds = button.getLocalBounds().toFloat();
            bounds = { bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                       juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f) };

            g.setColour (colour);
            g.fillRoundedRectangle (bounds, (float) getTheme().buttonRadius);
        }
    };

    // Made by the first prompt and shared; it lives until the program ends, so
    // it outlives every button that uses it.
    WelcomeButtonLnF& sharedButtonLookAndFeel()
    {
        static WelcomeButtonLnF lookAndFeel;
        return lookAndFeel;
    }

    constexpr int buttonWidth = 280;
    constexpr int buttonHeight = 44;
} // namespace

SignInPromptPanel::SignInPromptPanel()
{
    button.setButtonText ("Continue with account");
    button.setLookAndFeel (&sharedButtonLookAndFeel());
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffc8ff00));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd4ff33));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff050507));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff050507));
    button.onClick = [this]
    {
        if (onSignIn != nullptr)
            onSignIn();
    };
    addAndMakeVisible (button);
}

SignInPromptPanel::~SignInPromptPanel()
{
    button.setLookAndFeel (nullptr);
}

juce::Font SignInPromptPanel::titleFont() const
{
    const auto& theme = getTheme();
    return juce::Font (theme.typography.displayFamily, 24.0f * theme.uiScale, juce::Font::bold);
}

SignInPromptPanel::Measures SignInPromptPanel::measure() const
{
    const auto& theme = getTheme();
    Measures m;
    const int padding = theme.space3xl;
    m.area = { padding, padding, juce::jmax (0, getWidth() - 2 * padding), juce::jmax (0, getHeight() - 2 * padding) };
    m.titleHeight = juce::roundToInt (titleFont().getHeight()) + theme.spaceXl;
    m.subtitleHeight = juce::roundToInt (theme.typography.body.getHeight()) + theme.spaceLg;
    const int offset = juce::jmax (0, (m.area.getHeight() - m.titleHeight - m.subtitleHeight - theme.space3xl - buttonHeight) / 2);
    m.blockTop = m.area.getY() + offset;
    return m;
}

void SignInPromptPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto m = measure();

    g.setColour (welcomeText (theme));
    g.setFont (titleFont());
    // One line each, squeezed a little before anything is cut (large UI scales).
    g.drawFittedText ("Welcome to Kavro", m.area.getX(), m.blockTop, m.area.getWidth(), m.titleHeight,
                      juce::Justification::centred, 1, 0.7f);

    g.setColour (welcomeSubtext (theme));
    g.setFont (theme.typography.body);
    g.drawFittedText ("Sign in to link this DAW and jump straight into ideas.", m.area.getX(), m.blockTop + m.titleHeight,
                      m.area.getWidth(), m.subtitleHeight, juce::Justification::centred, 1, 0.7f);
}

void SignInPromptPanel::resized()
{
    const auto m = measure();
    button.setBounds (m.area.getX() + m.area.getWidth() / 2 - buttonWidth / 2,
                      m.blockTop + m.titleHeight + m.subtitleHeight + getTheme().space3xl,
                      buttonWidth, buttonHeight);
}
} // namespace kavrodaw::ui::welcome
