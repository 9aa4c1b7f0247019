#include "FilenameMetadata.h"

namespace kavrodaw::library
{
namespace
{
const char* const kNoteNames[] = { "C", "D", "E", "F", "G", "A", "B", "C#", "D#", "F#", "G#", "A#",
                                   "Db", "Eb", "Gb", "Ab", "Bb" };

const char* const kTypeHints[] = { "loop", "loops", "oneshot", "one-shot", "kick", "snare", "hat", "hihat", "clap",
                                   "perc", "bass", "sub", "lead", "pad", "chord", "atmo", "fx", "vocal", "vox",
                                   "break", "fill", "tom", "ride", "crash", "shaker", "tambourine" };

bool isNoteLetter (juce::juce_wchar c)
{
    return juce::String ("CDEFGAB").containsChar (juce::CharacterFunctions::toUpperCase (c));
}

bool isAllDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** C3, F#2, Bb1: a note with an octave. */
bool isOctaveNote (const juce::String& token)
{
    const int length = token.length();
    if ((length != 2 && length != 3) || ! isNoteLetter (token[0]))
        return false;

    int restStart = 1;
    if (length == 3 && (token[1] == '#' || token[1] == 'b'))
        restStart = 2;
    return isAllDigits (token.substring (restStart));
}

bool isKeyToken (const juce::String& token)
{
    if (token.isEmpty() || token.length() > 4)
        return false;

    const auto upper = token.toUpperCase();
    for (const auto* note : kNoteNames)
    {
        const juce::String entry (note);
        if (! upper.startsWith (entry.toUpperCase()))
            continue;

        const auto rest = token.substring (entry.length()).toLowerCase();
        if (rest.isEmpty() || rest == "m" || rest == "min" || rest == "maj")
            return true;
    }
    return false;
}

const char* const sharpNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
} // namespace

juce::String canonicalKey (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! isNoteLetter (trimmed[0]))
        return {};

    static const int letterPitch[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    int pitch = letterPitch[juce::CharacterFunctions::toUpperCase (trimmed[0]) - 'A'];

    int index = 1;
    const auto accidental = trimmed[index];
    if (accidental == '#' || accidental == 0x266f)
    {
        ++pitch;
        ++index;
    }
    else if (accidental == 'b' || accidental == 0x266d)
    {
        --pitch;
        ++index;
    }

    const auto rest = trimmed.substring (index).trim();
    const auto lower = rest.toLowerCase();
    bool minor = false;
    if (rest.isEmpty() || rest == "M" || lower == "maj" || lower == "major")
        minor = false;
    else if (rest == "m" || lower == "min" || lower == "minor")
        minor = true;
    else
        return {};

    return juce::String (sharpNames[(pitch + 12) % 12]) + (minor ? "m" : "M");
}

FilenameMetadata parseFilenameMetadata (const juce::String& name)
{
    FilenameMetadata result;
    juce::StringArray tokens;
    tokens.addTokens (name, " _-.", "");

    juce::StringArray tags;
    for (auto token : tokens)
    {
        token = token.trim();
        if (token.isEmpty())
            continue;

        if (isOctaveNote (token))
            continue;

        const auto number = token.toLowerCase().replace ("bpm", "");
        if (isAllDigits (number))
        {
            const int value = number.length() <= 4 ? number.getIntValue() : 0;
            if (value >= 60 && value <= 250 && ! result.bpm.has_value())
                result.bpm = static_cast<double> (value);
            continue;
        }

        if (! result.key.has_value() && isKeyToken (token))
        {
            result.key = canonicalKey (token);
            continue;
        }

        const auto lower = token.toLowerCase();
        for (const auto* hint : kTypeHints)
            if (lower == hint)
            {
                tags.addIfNotAlreadyThere (lower);
                break;
            }
    }

    if (! tags.isEmpty())
        result.tags = tags.joinIntoString (", ");
    return result;
}
} // namespace kavrodaw::library
