#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A text box that wraps its lines at the edges of words: the one road by which the program
    makes one.

    The framework's word-wrapped layout takes a word of 65,536 characters or more for minutes
    (the window freezes), and a long text with no space in it slowly, and it lays the text out
    as soon as it is given. So a wrapped box holds at most a number of characters, fixed when it
    is made and far below that: what is typed or pasted is cut to the room left (onTextCut
    then says so where the box has a place for a note), and a text set into it (setText, the
    framework's own hidden behind it) is cut to the limit before the editor sees it, with a note
    at its end saying so. Every count stops at the limit: a text of megabytes is not walked to
    its end. Whatever the text came from keeps it whole; only what the box shows is cut.

    The layout splits a word wider than the box a line at a time, measuring the rest of the word
    for each line: its cost grows with the square of the word over the letters of a line (a word
    of 16,384 letters took 2 s in a box 120 pixels wide, 19 s in one of 30). So the box wraps its
    lines at words only while no word in it is longer than longestWrappedWord: a text holding
    one is laid out in whole lines, which scroll sideways, at a cost that grows with the text
    alone, however narrow the box. It is decided before the editor lays out what is typed,
    pasted, set or put back by an undo, and again after every other change. The box also has a
    width of its own until its owner lays it out (a text is often given first).

    Message thread only.
*/
class WrappedTextBox : public juce::TextEditor
{
public:
    /** The most characters a wrapped box holds, and what one holds unless it is made to hold
        fewer. */
    static constexpr int longestText = 16384;

    /** The longest word a box wraps its lines at; a longer one unwraps the box while it holds it. */
    static constexpr int longestWrappedWord = 1024;

    /** A box holding at most maxCharacters (at most longestText). */
    explicit WrappedTextBox (int maxCharacters = longestText);
    ~WrappedTextBox() override;

    /** The most characters the box holds. */
    [[nodiscard]] int getCharacterLimit() const noexcept { return limit; }

    /** True while the box wraps its lines at words: while no word in it is longer than
        longestWrappedWord. */
    [[nodiscard]] bool isWrappingWords() const noexcept { return wrapping; }

    /** Called from the message loop, soon after typed or pasted text was cut to the room left:
        for a box that has a place for a note saying so. */
    std::function<void()> onTextCut;

    /** Shows the text in place of what the box holds, cut to the limit (note included) with a
        note at its end when it is longer. */
    void setText (const juce::String& newText, bool sendTextChangeMessage = true);

    /** Adds the text at the end, as a log does: when the box would hold more than its limit,
        its earliest whole lines go first (the text alone, cut as setText cuts it, when even it
        does not fit). */
    void appendToLog (const juce::String& text);

    /** The text as a box of the given limit shows it: whole when it fits, else its beginning and
        the note "… (cut at N characters)", together at most limit characters long. */
    [[nodiscard]] static juce::String cutToFit (const juce::String& text, int limit);

    /** An undo or redo puts text back past the filter: the box stops wrapping for it, and wraps
        again once what it then holds has no long word. */
    bool keyPressed (const juce::KeyPress& key) override;
    void performPopupMenuAction (int menuItemID) override;

    /** The limit and its filter are the box's own: another filter would undo the bound, and
        the wrapping is the box's to decide. */
    void setInputRestrictions (int, const juce::String& = {}) = delete;
    void setInputFilter (juce::TextEditor::InputFilter*, bool) = delete;
    void setMultiLine (bool, bool) = delete;

private:
    class Limit;
    class WrapCheck;

    /** Shows the text as it is (already within the limit), deciding the wrapping before the
        editor lays it out. */
    void showWithinLimit (const juce::String& text, bool sendTextChangeMessage);
    void setWrapping (bool shouldWrap);
    /** Wraps at words exactly while no word in the text is longer than longestWrappedWord. */
    void fitWrapping();

    static constexpr int unplacedWidth = 320, unplacedHeight = 48;

    const int limit;
    bool wrapping = true;
    std::unique_ptr<Limit> filter;
    std::unique_ptr<WrapCheck> wrapCheck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedTextBox)
};
} // namespace kavrodaw::ui
