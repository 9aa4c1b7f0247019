#include "model/MusicalKey.h"

namespace kavrodaw::model
{
std::optional<juce::String> MusicalKey::normaliseRoot (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return juce::String ("C");

    auto p = trimmed.getCharPointer();
    const auto letter = juce::CharacterFunctions::toUpperCase (p.getAndAdvance());
    if (letter < 'A' || letter > 'G')
        return std::nullopt;

    juce::String root = juce::String::charToString (letter);
    if (p.isEmpty())
        return root;

    const auto accidental = p.getAndAdvance();
    if (! p.isEmpty())
        return std::nullopt;

    switch (accidental)
    {
        case '#':
        case 0x266F: // sharp sign
            return root + "#";
        case 'b':
        case 'B':
        case 0x266D: // flat sign
            return root + "b";
        default:
            return std::nullopt;
    }
}

int MusicalKey::rootToPitchClass (const juce::String& root)
{
    static const int letterPitch[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    if (root.isEmpty() || root.length() > 2 || root[0] < 'A' || root[0] > 'G')
        return -1;

    auto pc = letterPitch[root[0] - 'A'];
    if (root.length() == 2)
    {
        if (root[1] == '#')
            pc += 1;
        else if (root[1] == 'b')
            pc += 11;
        else
            return -1;
    }
    return pc % 12;
}
} // namespace kavrodaw::model
