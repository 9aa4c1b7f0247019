#include "voice/WakePhrase.h"

namespace kavrodaw::voice::wake
{
namespace
{
    constexpr int maxSpokenLength = 2000;
    constexpr int minCutIndex = 200;

    bool isWordChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    juce::String effectivePhrase (const juce::String& configured)
    {
        const auto trimmed = configured.trim();
        return trimmed.isEmpty() ? juce::String (defaultPhrase) : trimmed;
    }

    /** The text after position, without leading white space and one leading
        ",", "." or "!" (and the white space after it). */
    juce::String commandAfter (const juce::String& transcript, int position)
    {
        auto result = transcript.substring (position).trimStart();

        if (result.startsWithChar (',') || result.startsWithChar ('.') || result.startsWithChar ('!'))
            result = result.substring (1).trimStart();

        return result;
    }
} // namespace

const juce::StringArray& table()
{
    static const juce::StringArray phrases {
        "hey kavro",
        "hey cavro", "hey kavroh", "hey cabro", "hey kevro", "hey calvo", "hey kafro", "hey gavro",
        "a kavro",
        "a cavro",
        "hey carve row",
        "kavro",
        "cavro", "kavroh", "cabro", "kevro", "calvo", "kafro", "gavro", "kabro",
        "cavaro", "caviro", "kavra", "cavrow", "kahvro", "carvo", "kovro",
    };
    return phrases;
}

int findWholeWords (const juce::String& text, const juce::String& phrase)
{
    if (phrase.isEmpty())
        return -1;

    for (int from = 0;;)
    {
        const auto index = text.indexOfIgnoreCase (from, phrase);
        if (index < 0)
            return -1;

        const auto end = index + phrase.length();
        const bool startsWord = index == 0 || ! isWordChar (text[index - 1]) || ! isWordChar (phrase[0]);
        const bool endsWord = end >= text.length() || ! isWordChar (text[end]) || ! isWordChar (phrase.getLastCharacter());

        if (startsWord && endsWord)
            return index;

        from = index + 1;
    }
}

bool containsWakeWord (const juce::String& transcript, const juce::String& configuredPhrase)
{
    if (findWholeWords (transcript, effectivePhrase (configuredPhrase)) >= 0)
        return true;

    for (const auto& phrase : table())
        if (findWholeWords (transcript, phrase) >= 0)
            return true;

    return false;
}

juce::String stripWakeWordPrefix (const juce::String& transcript, const juce::String& configuredPhrase)
{
    for (const auto& phrase : table())
        if (const auto index = findWholeWords (transcript, phrase); index >= 0)
            return commandAfter (transcript, index + phrase.length());

    const auto phrase = effectivePhrase (configuredPhrase);
    if (const auto index = findWholeWords (transcript, phrase); index >= 0)
        return commandAfter (transcript, index + phrase.length());

    return transcript;
}

bool isSilenceMarker (const juce::String& trimmedTranscript)
{
    return trimmedTranscript.startsWithIgnoreCase ("[silence");
}

juce::String removeTags (juce::String text)
{
    for (;;)
    {
        const auto open = text.indexOfChar ('[');
        const auto close = text.indexOfChar (']');

        if (open < 0 || close < 0 || close < open)
            return text;

        text = (text.substring (0, open) + text.substring (close + 1)).trim();
    }
}

juce::String truncateForTts (const juce::String& text)
{
    if (text.length() <= maxSpokenLength)
        return text;

    const auto lastStop = text.substring (0, maxSpokenLength).lastIndexOfChar ('.');

    if (lastStop >= minCutIndex)
        return text.substring (0, lastStop + 1);

    return text.substring (0, maxSpokenLength + 1);
}
} // namespace kavrodaw::voice::wake
