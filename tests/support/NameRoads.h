#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

namespace kavrodaw::test
{
/** Text from code points, for names whose characters show nothing or look like others. */
inline juce::String codePoints (std::initializer_list<juce::juce_wchar> characters)
{
    juce::String text;
    for (const auto c : characters)
        text += juce::String::charToString (c);
    return text;
}

/** The text with the code point put in at the index. */
inline juce::String withCharacter (const juce::String& text, int index, juce::juce_wchar c)
{
    return text.substring (0, index) + juce::String::charToString (c) + text.substring (index);
}

/** One row of the table every road that names a track, bus, VCA group or marker is held to
    (the agents' tools, the chat, the track header, the mixer, undo, redo, a file opened).
    The fixture of each road holds one thing of each kind named "FX" and the master bus, and
    no track, group or marker named "Master".

    sent: the name as typed or sent. shows: the name stored, cleaned and trimmed (empty: it
    shows nothing and is refused). oneNameWithFx: it is one name with "FX" (another width,
    invisible characters), so it is taken. readsAsMaster: as a bus name it names or reads as
    the master bus (it is refused). */
struct NameRoadCase
{
    const char* label;
    juce::String sent;
    juce::String shows;
    bool oneNameWithFx = false;
    bool readsAsMaster = false;
};

inline std::vector<NameRoadCase> nameRoadCases()
{
    const juce::String master ("Master");
    const auto fullwidth = [] (const char* ascii)
    {
        juce::String text;
        for (auto* p = ascii; *p != 0; ++p)
            text += juce::String::charToString ((juce::juce_wchar) (0xff01 + (*p - '!')));
        return text;
    };
    return {
        // Format characters (Unicode's Cf) and the combining grapheme joiner are dropped.
        { "zero-width space", withCharacter (master, 3, 0x200b), master, false, true },
        { "soft hyphen", withCharacter (master, 3, 0x00ad), master, false, true },
        { "byte order mark", master + codePoints ({ 0xfeff }), master, false, true },
        { "word joiner", master + codePoints ({ 0x2060 }), master, false, true },
        { "combining grapheme joiner", master + codePoints ({ 0x034f }), master, false, true },
        { "joiners and a direction mark", codePoints ({ 0x200d }) + "Ma" + codePoints ({ 0x200c }) + "ster" + codePoints ({ 0x200e }),
          master, false, true },
        { "zero-width space after FX", "FX" + codePoints ({ 0x200b }), "FX", true, false },
        // Every Unicode space and the line and paragraph separators are one plain space, then trimmed.
        { "no-break space", master + codePoints ({ 0x00a0 }), master, false, true },
        { "ideographic space", master + codePoints ({ 0x3000 }), master, false, true },
        { "line separator", master + codePoints ({ 0x2028 }), master, false, true },
        { "em space and narrow no-break space", codePoints ({ 0x2003 }) + "FX" + codePoints ({ 0x202f }), "FX", true, false },
        { "spaces inside", "Lead" + codePoints ({ 0x2003 }) + "Guitar" + codePoints ({ 0x2029 }), "Lead Guitar", false, false },
        { "Hangul fillers after and inside", "FX" + codePoints ({ 0x3164, 0xffa0 }), "FX", true, false },
        { "a Hangul choseong filler between words", "Lead" + codePoints ({ 0x115f }) + "Bass" + codePoints ({ 0x1160 }), "Lead Bass", false, false },
        // A name that shows nothing is blank.
        { "only a zero-width space", codePoints ({ 0x200b }), {} },
        { "only a no-break space", codePoints ({ 0x00a0 }), {} },
        { "only an ideographic space", codePoints ({ 0x3000 }), {} },
        { "only a line separator", codePoints ({ 0x2028 }), {} },
        { "only a byte order mark", codePoints ({ 0xfeff }), {} },
        { "a lone combining acute", codePoints ({ 0x0301 }), {} },
        { "a Hangul filler", codePoints ({ 0x3164 }), {} },
        { "spaces, joiners and a mark", codePoints ({ 0x2002, 0x200d, 0x0301, 0x3000 }), {} },
        // Compatibility forms keep their text and are one name with the plain letters.
        { "fullwidth FX", fullwidth ("FX"), fullwidth ("FX"), true, false },
        { "fullwidth fx", fullwidth ("fx"), fullwidth ("fx"), true, false },
        { "fullwidth Master", fullwidth ("Master"), fullwidth ("Master"), false, true },
        { "Roman numeral M", codePoints ({ 0x216f }) + "aster", codePoints ({ 0x216f }) + "aster", false, true },
        // Cyrillic and Greek letters drawn like Latin ones.
        { "Cyrillic capital Em", codePoints ({ 0x041c }) + "aster", codePoints ({ 0x041c }) + "aster", false, true },
        { "Cyrillic small a", "M" + codePoints ({ 0x0430 }) + "ster", "M" + codePoints ({ 0x0430 }) + "ster", false, true },
        { "Cyrillic small ge for r", "Maste" + codePoints ({ 0x0433 }), "Maste" + codePoints ({ 0x0433 }), false, true },
        { "Greek capital Mu", codePoints ({ 0x039c }) + "aster", codePoints ({ 0x039c }) + "aster", false, true },
        { "Greek capitals Tau and Epsilon", "MAS" + codePoints ({ 0x03a4, 0x0395 }) + "R", "MAS" + codePoints ({ 0x03a4, 0x0395 }) + "R", false, true },
        // Names near those that are names of their own.
        { "a Greek word", codePoints ({ 0x039c, 0x03ac, 0x03b8, 0x03b7, 0x03bc, 0x03b1 }), codePoints ({ 0x039c, 0x03ac, 0x03b8, 0x03b7, 0x03bc, 0x03b1 }) },
        { "Mastering", "Mastering", "Mastering" },
        { "FX with an accent", "F" + codePoints ({ 0x00c9 }) + "X", "F" + codePoints ({ 0x00c9 }) + "X" },
    };
}

/** What a road that numbers a taken name stores for the case, for a bus or a thing of another
    kind (for which readsAsMaster does not count): empty when it is refused. */
inline juce::String storedForNumberingRoad (const NameRoadCase& c, bool isBus)
{
    if (c.shows.isEmpty() || (isBus && c.readsAsMaster))
        return {};
    return c.oneNameWithFx ? c.shows + " 2" : c.shows;
}

/** The text as a JSON string as an agent may send it: every character past ASCII as its
    backslash-u escape (a pair of them beyond the first plane). */
inline juce::String jsonString (const juce::String& text)
{
    juce::String json ("\"");
    const auto escape = [&json] (juce::uint32 unit) { json << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4); };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        if (c == '"' || c == '\\')
            json << "\\" << juce::String::charToString ((juce::juce_wchar) c);
        else if (c >= 0x20 && c < 0x7f)
            json << juce::String::charToString ((juce::juce_wchar) c);
        else if (c >= 0x10000)
        {
            escape (0xd800 + ((c - 0x10000) >> 10));
            escape (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
            escape (c);
    }
    return json + "\"";
}
} // namespace kavrodaw::test
