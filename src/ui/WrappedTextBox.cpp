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

/** The most characters in a row without a space or a line break (where the editor's layout
    splits its words), counted only until a run longer than enough is found. */
int longestWord (const juce::String& text, int enough)
{
    int longest = 0, run = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (juce::CharacterFunctions::isWhitespace (p.getAndAdvance()))
        {
            run = 0;
            continue;
        }
        longest = juce::jmax (longest, ++run);
        if (longest > enough)
            break;
    }
    return longest;
}

bool holdsLongWord (const juce::String& text)
{
    return longestWord (text, WrappedTextBox::longestWrappedWord) > WrappedTextBox::longestWrappedWord;
}

bool isUndoOrRedo (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown())
        return false;
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    return letter == 'z' || letter == 'y';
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
            return unwrapFor (editor, newInput);
        juce::Component::SafePointer<WrappedTextBox> safe (&box);
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* shown = safe.getComponent(); shown != nullptr && shown->onTextCut != nullptr)
                shown->onTextCut();
        });
        return unwrapFor (editor, newInput.substring (0, room));
    }

private:
    /** The text goes in as it is; the box stops wrapping first when the text, or it joined to
        a word of the box's, may make a word longer than the box wraps at. */
    juce::String unwrapFor (juce::TextEditor& editor, const juce::String& kept)
    {
        constexpr int most = WrappedTextBox::longestWrappedWord;
        if (box.wrapping && longestWord (kept, most) + longestWord (editor.getText(), most) > most)
            box.setWrapping (false);
        return kept;
    }

    WrappedTextBox& box;
};

/** After any other change (a cut, a deletion that joins two words): the wrapping fits the text
    again. */
class WrappedTextBox::WrapCheck final : public juce::TextEditor::Listener
{
public:
    void textEditorTextChanged (juce::TextEditor& editor) override
    {
        if (auto* box = dynamic_cast<WrappedTextBox*> (&editor))
            box->fitWrapping();
    }
};

WrappedTextBox::WrappedTextBox (int maxCharacters)
    : limit (juce::jlimit (0, longestText, maxCharacters)), filter (std::make_unique<Limit> (*this)),
      wrapCheck (std::make_unique<WrapCheck>())
{
    juce::TextEditor::setMultiLine (true, true);
    juce::TextEditor::setInputFilter (filter.get(), false);
    addListener (wrapCheck.get());
    // Until its owner lays it out, the box has a width of its own: at none, a text given before
    // then would be laid out a letter to a line, and a long word costs the square of its length.
    setSize (unplacedWidth, unplacedHeight);
}

WrappedTextBox::~WrappedTextBox()
{
    removeListener (wrapCheck.get());
    juce::TextEditor::setInputFilter (nullptr, false);
}

void WrappedTextBox::setWrapping (bool shouldWrap)
{
    if (wrapping == shouldWrap)
        return;
    wrapping = shouldWrap;
    juce::TextEditor::setMultiLine (true, shouldWrap);
}

void WrappedTextBox::fitWrapping()
{
    setWrapping (! holdsLongWord (getText()));
}

void WrappedTextBox::showWithinLimit (const juce::String& text, bool sendTextChangeMessage)
{
    // Unwrapped before a long word comes in, wrapped again only once it is gone: the editor
    // never lays a long word out at the width of the box.
    const bool wrap = ! holdsLongWord (text);
    if (! wrap)
        setWrapping (false);
    juce::TextEditor::setText (text, sendTextChangeMessage);
    if (wrap)
        setWrapping (true);
}

bool WrappedTextBox::keyPressed (const juce::KeyPress& key)
{
    const bool putsBack = isUndoOrRedo (key);
    if (putsBack)
        setWrapping (false);
    const bool used = juce::TextEditor::keyPressed (key);
    if (putsBack)
        fitWrapping();
    return used;
}

void WrappedTextBox::performPopupMenuAction (int menuItemID)
{
    const bool putsBack = menuItemID == juce::StandardApplicationCommandIDs::undo || menuItemID == juce::StandardApplicationCommandIDs::redo;
    if (putsBack)
        setWrapping (false);
    juce::TextEditor::performPopupMenuAction (menuItemID);
    if (putsBack)
        fitWrapping();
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
    showWithinLimit (cutToFit (newText, limit), sendTextChangeMessage);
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
    showWithinLimit (all.substring (start), false);
    moveCaretToEnd();
}
} // namespace kavrodaw::ui
