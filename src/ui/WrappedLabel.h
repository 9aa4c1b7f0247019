#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** A label whose text wraps by word onto as many lines as it needs, never squashed
    or cut with an ellipsis: for status lines that may carry a whole reason or
    instruction. Its owner gives it the height getHeightForWidth asks for.

    Colours, font, border and justification are the label's own (the justification's
    horizontal part places each line; the block is centred vertically). Not editable.
    Message thread only.
*/
class WrappedLabel final : public juce::Label
{
public:
    WrappedLabel() = default;

    /** The height that shows the whole text at this width, border included; one line's
        height for an empty text. */
    [[nodiscard]] int getHeightForWidth (int width) const;

    /** The same for another text, e.g. to decide before setting it whether a relayout is due. */
    [[nodiscard]] int getHeightForWidth (int width, const juce::String& text) const;

    void paint (juce::Graphics& g) override;

private:
    juce::TextLayout layoutFor (const juce::String& text, float width) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedLabel)
};
} // namespace kavrodaw::ui
