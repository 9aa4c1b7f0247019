#include "support/MessagePump.h"
#include "ui/WrappedTextBox.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
// A text shown from elsewhere is whole while it fits and cut with its note inside the limit
// once it does not, at every limit down to one shorter than the note; what is typed over a
// selection has the selection's room, and only a cut is told.
TEST (WrappedTextBox, ATextIsShownWholeWhileItFitsAndCutWithinTheLimitOnceItDoesNot)
{
    for (const int limit : { 1, 12, 40, 1000, WrappedTextBox::longestText })
    {
        SCOPED_TRACE (limit);
        WrappedTextBox box (limit);
        box.setSize (300, 200);
        const auto fits = juce::String::repeatedString ("w", limit);
        box.setText (fits, false);
        EXPECT_TRUE (box.getText() == fits);

        box.setText (fits + "!", false);
        EXPECT_LE (box.getTotalNumChars(), limit);
        EXPECT_FALSE (box.getText().endsWith ("!"));
        if (limit >= 40)
            EXPECT_TRUE (box.getText().endsWith (" characters)")) << box.getText().getLastCharacters (40);
    }

    WrappedTextBox box (10);
    int told = 0;
    box.onTextCut = [&told] { ++told; };
    box.insertTextAtCaret ("0123456789abc");
    EXPECT_EQ (box.getText(), "0123456789");
    box.setHighlightedRegion ({ 6, 10 });
    box.insertTextAtCaret ("WXYZ");
    EXPECT_EQ (box.getText(), "012345WXYZ");
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return told > 0; }));
    kavrodaw::test::pumpFor (20);
    EXPECT_EQ (told, 1) << "only the cut text is told";
}

// A log keeps its newest lines: past the limit its earliest whole lines go, and a line longer
// than the box is shown cut in place of all.
TEST (WrappedTextBox, ALogPastItsLimitDropsItsEarliestWholeLines)
{
    WrappedTextBox log (1000);
    log.setSize (400, 300);
    for (int i = 0; i < 500; ++i)
    {
        log.appendToLog ("event " + juce::String (i) + "\n");
        ASSERT_LE (log.getTotalNumChars(), 1000);
    }
    const auto text = log.getText();
    EXPECT_TRUE (text.startsWith ("event ")) << text.substring (0, 20);
    EXPECT_TRUE (text.endsWith ("event 498\nevent 499\n"));
    EXPECT_GT (text.length(), 500) << "the log keeps what it has room for";

    log.appendToLog (juce::String::repeatedString ("z", 5000));
    EXPECT_LE (log.getTotalNumChars(), 1000);
    EXPECT_TRUE (log.getText().startsWith ("zzz"));
    EXPECT_TRUE (log.getText().endsWith ("characters)"));
}
// The layout splits a word wider than the box a line at a time, measuring the rest of the word
// for each line: a word of 16,384 letters in a box squeezed to a few pixels took half a minute
// to lay out, again at every change. Such a word, however it comes in (set, pasted, put back
// by an undo, made by joining two words), is laid out in whole lines; a text of ordinary
// words is wrapped at them again once the long word is gone.
TEST (WrappedTextBox, ALongWordInASqueezedBoxIsLaidOutInWholeLinesHoweverItComesIn)
{
    const auto word = juce::String::repeatedString ("y", WrappedTextBox::longestText);
    const auto words = juce::String::repeatedString ("bass line ", 40);
    WrappedTextBox box;
    box.setSize (6, 60);
    const auto oneLine = [&box] { return box.getTextHeight() < 4 * (int) box.getFont().getHeight(); };

    box.setText (word, false); // returns: at one letter a line it took half a minute
    EXPECT_EQ (box.getTotalNumChars(), WrappedTextBox::longestText);
    EXPECT_FALSE (box.isWrappingWords());
    EXPECT_TRUE (oneLine()) << box.getTextHeight();

    box.setText (words, false);
    EXPECT_TRUE (box.isWrappingWords());
    EXPECT_FALSE (oneLine()) << "ordinary words wrap";

    // Pasted, deleted and put back by Ctrl+Z, as the keys do it.
    box.clear();
    box.insertTextAtCaret (word);
    EXPECT_TRUE (oneLine()) << box.getTextHeight();
    const auto cmd = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (box.keyPressed (juce::KeyPress ('a', cmd, 0)));
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (box.isEmpty());
    kavrodaw::test::pumpFor (20);
    EXPECT_TRUE (box.isWrappingWords());
    EXPECT_TRUE (box.keyPressed (juce::KeyPress ('z', cmd, 0)));
    EXPECT_EQ (box.getTotalNumChars(), WrappedTextBox::longestText);
    EXPECT_TRUE (oneLine()) << box.getTextHeight();

    // Two words that fit, joined by deleting the space between them.
    const auto half = juce::String::repeatedString ("w", WrappedTextBox::longestWrappedWord);
    box.setText (half + " " + half, false);
    EXPECT_TRUE (box.isWrappingWords());
    box.setHighlightedRegion ({ half.length(), half.length() + 1 });
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&box] { return ! box.isWrappingWords(); }));
    EXPECT_TRUE (oneLine()) << box.getTextHeight();
}
} // namespace kavrodaw::ui
