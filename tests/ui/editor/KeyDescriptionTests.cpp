#include "ui/editor/KeyDescription.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
using juce::KeyPress;
using juce::ModifierKeys;
using ui::KeyDescription;

// Code, modifiers and typed character each exactly: the editor reads all three.
TEST (KeyDescription, ReadsTheKeyItsTextNames)
{
    constexpr int ctrl = ModifierKeys::ctrlModifier;
    constexpr int cmd = ModifierKeys::commandModifier;
    constexpr int shift = ModifierKeys::shiftModifier;
    constexpr int alt = ModifierKeys::altModifier;
    struct Case
    {
        const char* text;
        int keyCode;
        int modifiers;
        juce::juce_wchar typed;
    };
    const Case cases[] = {
        // Named keys, in any case and spelling.
        { "space", KeyPress::spaceKey, 0, ' ' },
        { "SPACE", KeyPress::spaceKey, 0, ' ' },
        { "Spacebar", KeyPress::spaceKey, 0, ' ' },
        { " ", KeyPress::spaceKey, 0, ' ' }, // the character the space bar types
        { "enter", KeyPress::returnKey, 0, 0 },
        { "Return", KeyPress::returnKey, 0, 0 },
        { "tab", KeyPress::tabKey, 0, 0 },
        { "esc", KeyPress::escapeKey, 0, 0 },
        { "Escape", KeyPress::escapeKey, 0, 0 },
        { "backspace", KeyPress::backspaceKey, 0, 0 },
        { "del", KeyPress::deleteKey, 0, 0 },
        { "Delete", KeyPress::deleteKey, 0, 0 },
        { "insert", KeyPress::insertKey, 0, 0 },
        { "home", KeyPress::homeKey, 0, 0 },
        { "End", KeyPress::endKey, 0, 0 },
        { "page up", KeyPress::pageUpKey, 0, 0 },
        { "PageDown", KeyPress::pageDownKey, 0, 0 },
        { "page-down", KeyPress::pageDownKey, 0, 0 },
        { "up", KeyPress::upKey, 0, 0 },
        { "Left Arrow", KeyPress::leftKey, 0, 0 },
        { "ArrowRight", KeyPress::rightKey, 0, 0 },
        { "cursor down", KeyPress::downKey, 0, 0 },
        { "f1", KeyPress::F1Key, 0, 0 },
        { "F16", KeyPress::F16Key, 0, 0 },
        { "f17", KeyPress::F17Key, 0, 0 },
        { "F24", KeyPress::F24Key, 0, 0 },
        { "f25", KeyPress::F25Key, 0, 0 },
        { "F35", KeyPress::F35Key, 0, 0 },
        { "play", KeyPress::playKey, 0, 0 },
        // Single characters type themselves; a letter is upper case only with Shift.
        { "a", 'a', 0, 'a' },
        { "A", 'a', 0, 'a' },
        { "1", '1', 0, '1' },
        { ",", ',', 0, ',' },
        { ".", '.', 0, '.' },
        { "+", '+', 0, '+' },
        { "-", '-', 0, '-' },
        { "plus", '+', 0, '+' },
        { " l ", 'l', 0, 'l' },
        // Modifiers, joined by "+" or "-", blanks around the joins allowed.
        { "ctrl+z", 'z', ctrl, 0 },
        { "Ctrl+Shift+Z", 'Z', ctrl | shift, 0 },
        { "ctrl + shift + Z", 'Z', ctrl | shift, 0 },
        { "shift+ctrl+z", 'Z', ctrl | shift, 0 },
        { "control+z", 'z', ctrl, 0 },
        { "cmd-s", 's', cmd, 0 },
        { "Command+S", 's', cmd, 0 },
        { "shift+a", 'A', shift, 'A' },
        { "alt+f4", KeyPress::F4Key, alt, 0 },
        { "option-tab", KeyPress::tabKey, alt, 0 },
        { "alt+m", 'm', alt, 'm' },
        { "ctrl+space", KeyPress::spaceKey, ctrl, 0 },
        { "shift+page down", KeyPress::pageDownKey, shift, 0 },
        { "Shift-Page-Up", KeyPress::pageUpKey, shift, 0 },
        // "+" and "-" as the key after a join.
        { "ctrl++", '+', ctrl, 0 },
        { "ctrl+-", '-', ctrl, 0 },
        { "ctrl--", '-', ctrl, 0 },
        { "cmd+=", '=', cmd, 0 },
        { "shift+plus", '+', shift, '+' },
        // The number pad's keys are the keys they type.
        { "numpad 5", '5', 0, '5' },
        { "numpad +", '+', 0, '+' },
        { "numpad-7", '7', 0, '7' },
        { "numpad enter", KeyPress::returnKey, 0, 0 },
        { "ctrl+numpad -", '-', ctrl, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto key = KeyDescription::parse (c.text);
        ASSERT_TRUE (key.has_value());
        EXPECT_EQ (key->getKeyCode(), c.keyCode);
        EXPECT_EQ (key->getModifiers().getRawFlags(), c.modifiers);
        EXPECT_EQ ((int) key->getTextCharacter(), (int) c.typed);
    }
}

TEST (KeyDescription, ATextThatNamesNoOneKeyReadsAsNone)
{
    for (const auto* text : { "", "   ", "zz", "enterr", "spaec", "ctrl", "ctrl+", "ctrl + ", "shift+ctrl", "ctrl+zz",
                              "ctrl+z+x", "a+b", "space enter", "ctrl z", "++", "+a", "-ctrl+z", "hyper+z", "ctrl+hyper+z",
                              "f0", "f36", "f01", "f1a", "numpad", "numpad 55", "numpad enterr", "#41", "\t", "\x01" })
    {
        SCOPED_TRACE (juce::String ("\"") + text + "\"");
        EXPECT_FALSE (KeyDescription::parse (text).has_value());
    }
    EXPECT_EQ (KeyDescription::describeRefusal ("ctrl+zz"), "No key is named \"ctrl+zz\": nothing was pressed");
}
} // namespace kavrodaw::test
