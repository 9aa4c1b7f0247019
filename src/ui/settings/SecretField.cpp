#include "ui/settings/SecretField.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
SecretField::SecretField()
{
    editor.setMultiLine (false);
    editor.setPasswordCharacter (maskCharacter);
    editor.onTextChange = [this]
    {
        if (onTextChange)
            onTextChange();
    };
    setThemeColour (showToggle, juce::ToggleButton::textColourId, &Theme::textSecondary);
    setThemeColour (showToggle, juce::ToggleButton::tickColourId, &Theme::accent);
    showToggle.onClick = [this] { setRevealed (showToggle.getToggleState()); };
    showToggle.setTitle ("Show key");
    addAndMakeVisible (editor);
    addAndMakeVisible (showToggle);
}

void SecretField::setText (const juce::String& text)
{
    editor.setText (text, false);
}

juce::String SecretField::clean (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            out += juce::String::charToString (c);
    }
    return out.trim();
}

void SecretField::setRevealed (bool revealed)
{
    showToggle.setToggleState (revealed, juce::dontSendNotification);
    editor.setPasswordCharacter (revealed ? 0 : maskCharacter);
}

void SecretField::resized()
{
    auto area = getLocalBounds();
    // The toggle's label grows with the interface scale: so does its place.
    const auto scale = juce::jmax (1.0f, getTheme().uiScale);
    showToggle.setBounds (area.removeFromRight (juce::jmin (juce::roundToInt (64.0f * scale), area.getWidth())));
    area.removeFromRight (juce::jmin (juce::roundToInt (6.0f * scale), area.getWidth()));
    editor.setBounds (area);
}
} // namespace kavrodaw::ui
