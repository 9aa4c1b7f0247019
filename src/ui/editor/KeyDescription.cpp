#include "ui/editor/KeyDescription.h"

namespace kavrodaw::ui
{
namespace
{
    using juce::KeyPress;
    using juce::ModifierKeys;

    /** The form a word is looked up in: lower case, without blanks, and without a dash or
        underscore between two letters or digits ("Page Up", "page-up" and "PageUp" are one). */
    juce::String keyNameForm (const juce::String& word)
    {
        const auto lower = word.toLowerCase().removeCharacters (" \t\r\n");
        juce::String form;
        for (int i = 0; i < lower.length(); ++i)
        {
            const auto c = lower[i];
            const bool joinsAWord = (c == '-' || c == '_') && i > 0 && i + 1 < lower.length()
                                 && juce::CharacterFunctions::isLetterOrDigit (lower[i - 1])
                                 && juce::CharacterFunctions::isLetterOrDigit (lower[i + 1]);
            if (! joinsAWord)
                form += juce::String::charToString (c);
        }
        return form;
    }

    std::optional<int> modifierFlagOf (const juce::String& word)
    {
        static const std::pair<const char*, int> names[] = {
            { "ctrl", ModifierKeys::ctrlModifier },     { "control", ModifierKeys::ctrlModifier },
            { "ctl", ModifierKeys::ctrlModifier },      { "cmd", ModifierKeys::commandModifier },
            { "command", ModifierKeys::commandModifier }, { "shift", ModifierKeys::shiftModifier },
            { "shft", ModifierKeys::shiftModifier },    { "alt", ModifierKeys::altModifier },
            { "option", ModifierKeys::altModifier },    { "opt", ModifierKeys::altModifier },
        };
        const auto form = keyNameForm (word);
        for (const auto& [name, flag] : names)
            if (form == name)
                return flag;
        return std::nullopt;
    }

    /** A key as the keyboard gives it: what it types goes with it unless Ctrl is held, and a
        letter is upper case with Shift only. */
    KeyPress keyPressOf (int keyCode, juce::juce_wchar typed, int modifiers)
    {
        const bool shift = (modifiers & ModifierKeys::shiftModifier) != 0;
        const bool ctrl = (modifiers & (ModifierKeys::ctrlModifier | ModifierKeys::commandModifier)) != 0;
        if (typed != 0 && juce::CharacterFunctions::isLetter (typed))
        {
            typed = shift ? juce::CharacterFunctions::toUpperCase (typed) : juce::CharacterFunctions::toLowerCase (typed);
            keyCode = (int) typed;
        }
        return KeyPress (keyCode, ModifierKeys (modifiers), ctrl ? 0 : typed);
    }

    struct NamedKey
    {
        int keyCode = 0;
        juce::juce_wchar typed = 0;
    };

    std::optional<NamedKey> characterKey (const juce::String& text)
    {
        if (text.length() != 1)
            return std::nullopt;
        const auto c = text[0];
        // A lone blank is what the space bar types; other blanks, control characters and
        // delete are no character keys.
        if (c == ' ')
            return NamedKey { KeyPress::spaceKey, ' ' };
        if (c < ' ' || c == 0x7f)
            return std::nullopt;
        return NamedKey { (int) c, c };
    }

    std::optional<NamedKey> functionKey (const juce::String& form)
    {
        const auto digits = form.substring (1);
        if (! form.startsWithChar ('f') || digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789")
            || digits.startsWithChar ('0'))
            return std::nullopt;
        const int n = digits.getIntValue();
        if (n < 1 || n > 35)
            return std::nullopt;
        // The framework's codes run in three blocks.
        if (n <= 16)
            return NamedKey { KeyPress::F1Key + n - 1 };
        if (n <= 24)
            return NamedKey { KeyPress::F17Key + n - 17 };
        return NamedKey { KeyPress::F25Key + n - 25 };
    }

    std::optional<NamedKey> wordKey (const juce::String& form)
    {
        struct Name
        {
            juce::String name;
            NamedKey key;
        };
        static const std::vector<Name> names = [] {
            std::vector<Name> all = {
                { "space", { KeyPress::spaceKey, ' ' } },  { "spacebar", { KeyPress::spaceKey, ' ' } },
                { "enter", { KeyPress::returnKey } },      { "return", { KeyPress::returnKey } },
                { "tab", { KeyPress::tabKey } },           { "escape", { KeyPress::escapeKey } },
                { "esc", { KeyPress::escapeKey } },        { "backspace", { KeyPress::backspaceKey } },
                { "delete", { KeyPress::deleteKey } },     { "del", { KeyPress::deleteKey } },
                { "insert", { KeyPress::insertKey } },     { "ins", { KeyPress::insertKey } },
                { "home", { KeyPress::homeKey } },         { "end", { KeyPress::endKey } },
                { "pageup", { KeyPress::pageUpKey } },     { "pgup", { KeyPress::pageUpKey } },
                { "pagedown", { KeyPress::pageDownKey } }, { "pgdn", { KeyPress::pageDownKey } },
                { "plus", { '+', '+' } },                  { "minus", { '-', '-' } },
                { "play", { KeyPress::playKey } },         { "stop", { KeyPress::stopKey } },
                { "fastforward", { KeyPress::fastForwardKey } }, { "rewind", { KeyPress::rewindKey } },
            };
            for (const auto& [direction, code] : { std::pair { "up", KeyPress::upKey }, std::pair { "down", KeyPress::downKey },
                                                   std::pair { "left", KeyPress::leftKey }, std::pair { "right", KeyPress::rightKey } })
                for (const auto& spelled : { juce::String (direction), direction + juce::String ("arrow"),
                                             "arrow" + juce::String (direction), "cursor" + juce::String (direction) })
                    all.push_back ({ spelled, { code } });
            return all;
        }();
        for (const auto& [name, key] : names)
            if (form == name)
                return key;
        return std::nullopt;
    }

    /** A number pad key is the key it types: the window gets "numpad 5" as 5 and "numpad enter" as Enter. */
    std::optional<NamedKey> numberPadKey (const juce::String& form)
    {
        if (! form.startsWith ("numpad"))
            return std::nullopt;
        const auto key = form.substring (6);
        if (key.length() == 1 && key.containsOnly ("0123456789+-*/.="))
            return NamedKey { (int) key[0], key[0] };
        if (key == "enter")
            return NamedKey { KeyPress::returnKey };
        if (key == "delete" || key == "del")
            return NamedKey { KeyPress::deleteKey };
        return std::nullopt;
    }

    /** The one key a text names, modifiers apart. */
    std::optional<NamedKey> keyNamed (const juce::String& text)
    {
        if (auto character = characterKey (text))
            return character;
        const auto form = keyNameForm (text);
        if (auto word = wordKey (form))
            return word;
        if (auto function = functionKey (form))
            return function;
        return numberPadKey (form);
    }
} // namespace

std::optional<juce::KeyPress> KeyDescription::parse (const juce::String& text)
{
    auto rest = text == " " ? text : text.trim();
    int modifiers = 0;
    while (rest.isNotEmpty())
    {
        if (const auto key = keyNamed (rest))
            return keyPressOf (key->keyCode, key->typed, modifiers);

        // Not one key, so a modifier and its join come first; a join at the very start is a
        // key of its own, which is no key here with more after it.
        const int join = rest.indexOfAnyOf ("+-", 1);
        if (join < 0)
            return std::nullopt;
        const auto flag = modifierFlagOf (rest.substring (0, join));
        if (! flag)
            return std::nullopt;
        modifiers |= *flag;
        rest = rest.substring (join + 1).trim();
    }
    return std::nullopt;
}

juce::String KeyDescription::describeRefusal (const juce::String& text)
{
    return "No key is named \"" + text + "\": nothing was pressed";
}
} // namespace kavrodaw::ui
