#include "ui/WrappedTextBox.h"

namespace kavrodaw::ui
{
namespace
{
/** True when the text holds at most count characters: counted only as far as count. */
bool fitsIn (const juce::String& text, int count)
{
    return text.getCharPointer().lengthUpTo ((size_t) juce::jmax (0, count) + 1) <= (size_t) juce::jmax (0, count);
}
} // namespace

/** Cuts what is typed or pasted to the room left under the limit, before the editor lays any
    of it out, and has the box say so when it cut. */
class WrappedTextBox::Limit final : public juce::TextEditor::InputFilter
{
public:
    explicit Limit (WrappedTextBox& boxToLimit) : box (boxToLimit) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
    {
        const int room = juce::jmax (0, box.limit - editor.getTotalNumChars() + editor.getHighlightedRegion().getLength());
        if (fitsIn (newInput, room))
            return newInput;
        juce::Component::SafePointer<WrappedTextBox> safe (&box);
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* shown = safe.getComponent(); shown != nullptr && shown->onTextCut != nullptr)
                shown->onTextCut();
        });
        return newInput.substring (0, room);
    }

private:
    WrappedTextBox& box;
};

WrappedTextBox::WrappedTextBox (int maxCharacters)
    : limit (juce::jlimit (0, longestText, maxCharacters)), filter (std::make_unique<Limit> (*this))
{
    juce::TextEditor::setMultiLine (true, true);
    juce::TextEditor::setInputFilter (filter.get(), false);
    // Until its owner lays it out, the box has a width of its own: at none, a text given before
    // then would be laid out a letter to a line, and a long word costs the square of its length.
    setSize (unplacedWidth, unplacedHeight);
}

WrappedTextBox::~WrappedTextBox()
{
    juce::TextEditor::setInputFilter (nullptr, false);
}

juce::String WrappedTextBox::cutToFit (const juce::String& text, int limitToKeep)
{
    if (fitsIn (text, limitToKeep))
        return text;
    // The note tells where the text was cut; the text before it gives up the room the note takes.
    for (int kept = limitToKeep;;)
    {
        const auto note = juce::String::fromUTF8 ("\n\xe2\x80\xa6 (cut at ") + juce::String (kept) + " characters)";
        const int room = juce::jmax (0, limitToKeep - note.length());
        if (room >= kept)
            return text.substring (0, kept) + note;
        kept = room;
        if (kept == 0)
            return note.substring (0, limitToKeep);
    }
}

void WrappedTextBox::setText (const juce::String& newText, bool sendTextChangeMessage)
{
    // A filter given through a plain TextEditor reference would have replaced the bound.
    jassert (getInputFilter() == filter.get());
    juce::TextEditor::setText (cutToFit (newText, limit), sendTextChangeMessage);
}

void WrappedTextBox::appendToLog (const juce::String& text)
{
    const int held = getTotalNumChars();
    if (fitsIn (text, limit - held))
    {
        moveCaretToEnd();
        juce::TextEditor::insertTextAtCaret (text);
        return;
    }
    if (! fitsIn (text, limit))
    {
        setText (text, false);
        return;
    }
    // The earliest lines go, down to three quarters of the limit, so that a log that keeps
    // growing is set anew once in a while rather than at every line.
    const auto all = getText() + text;
    const int keep = juce::jmin (all.length(), juce::jmax (text.length(), limit * 3 / 4));
    const int from = all.length() - keep;
    // From the first line that begins inside what is kept (else from where the room begins).
    const int lineEnd = from > 0 ? all.indexOfChar (from - 1, '\n') : -1;
    const int start = from == 0 ? 0 : (lineEnd >= 0 && lineEnd + 1 < all.length() ? lineEnd + 1 : from);
    juce::TextEditor::setText (all.substring (start), false);
    moveCaretToEnd();
}
} // namespace kavrodaw::ui
