#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A single-line editor for a service key: masked until its "Show" toggle is on.

    The text as it would be stored (getStoredText) has control characters removed
    and is trimmed. The field never logs or copies its text anywhere. Message thread only.
*/
class SecretField final : public juce::Component
{
public:
    SecretField();

    void setText (const juce::String& text);
    juce::String getText() const { return editor.getText(); }

    /** The text without control characters, trimmed: what the store receives. */
    juce::String getStoredText() const { return clean (editor.getText()); }

    /** Removes control characters (below U+0020 and U+007F) and trims. */
    static juce::String clean (const juce::String& text);

    /** Shows the key in clear while on, masks it while off (the start). */
    void setRevealed (bool revealed);
    bool isRevealed() const noexcept { return showToggle.getToggleState(); }

    /** Called after every edit of the text by the user. */
    std::function<void()> onTextChange;

    void resized() override;

    juce::TextEditor editor;
    juce::ToggleButton showToggle { "Show" };

    static constexpr juce::juce_wchar maskCharacter = 0x2022;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SecretField)
};
} // namespace kavrodaw::ui
