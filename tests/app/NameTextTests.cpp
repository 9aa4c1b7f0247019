#include "app/NameText.h"
#include "support/NameRoads.h"

#include <gtest/gtest.h>

using namespace kavrodaw;

TEST (NameText, ANameIsOneLineOfCharactersAProjectFileCanHold)
{
    const auto emoji = juce::String::fromUTF8 ("Keys \xf0\x9f\x8e\xb9");
    const auto fffd = juce::String::fromUTF8 ("\xef\xbf\xbd");
    struct Case { const char* label; juce::String name; juce::String stored; };
    const Case cases[] = {
        { "plain",                     "Bass",                                   "Bass" },
        { "beyond the first plane",    emoji,                                    emoji },
        { "accents and symbols",       juce::String::fromUTF8 ("Caf\xc3\xa9 & <Co> \"x\""), juce::String::fromUTF8 ("Caf\xc3\xa9 & <Co> \"x\"") },
        { "line breaks and tabs",      "Line1\nLine2\tEnd\r",                    "Line1 Line2 End " },
        { "other controls dropped",    juce::String ("A") + juce::String::charToString (1) + "B" + juce::String::charToString (0x1b)
                                           + "C" + juce::String::charToString (0x7f) + juce::String::charToString (0x85) + "D",
                                                                                 "ABCD" },
        { "surrogate half",            "A" + juce::String::charToString (0xd83c) + "B",  "A" + fffd + "B" },
        { "non-characters",            juce::String::charToString (0xfffe) + juce::String::charToString (0xffff), fffd + fffd },
        { "empty",                     "",                                       "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (NameText::clean (c.name), c.stored);
        EXPECT_TRUE (NameText::isClean (NameText::clean (c.name)));
        EXPECT_EQ (NameText::isClean (c.name), c.name == c.stored);
    }
}

TEST (NameText, ALatinLetterAndItsCombiningMarkAreStoredAsTheOneComposedLetter)
{
    const auto u = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    const auto mark = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    struct Case { const char* label; juce::String name; juce::String stored; };
    const Case cases[] = {
        { "acute",                      "Cafe" + mark (0x301) + " Noir",    u ("Caf\xc3\xa9 Noir") },
        { "grave, circumflex, tilde",   "a" + mark (0x300) + "e" + mark (0x302) + "n" + mark (0x303), u ("\xc3\xa0\xc3\xaa\xc3\xb1") },
        { "diaeresis and ring",         "U" + mark (0x308) + "A" + mark (0x30a), u ("\xc3\x9c\xc3\x85") },
        { "cedilla and caron",          "c" + mark (0x327) + "S" + mark (0x30c), u ("\xc3\xa7\xc5\xa0") },
        { "two marks in two steps",     "o" + mark (0x302) + mark (0x301),  u ("\xe1\xbb\x91") },
        { "a control between",          "e" + mark (7) + mark (0x301),      u ("\xc3\xa9") },
        { "no letter takes the mark",   "x" + mark (0x301),                 "x" + mark (0x301) },
        { "a mark first stays",         mark (0x301) + "e",                 mark (0x301) + "e" },
        { "composed already",           u ("Caf\xc3\xa9"),                  u ("Caf\xc3\xa9") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (NameText::clean (c.name), c.stored);
        EXPECT_TRUE (NameText::isClean (NameText::clean (c.name)));
    }

    // One name to every comparison, in any case and with outer spaces or controls.
    EXPECT_TRUE (NameText::sameName (" CAFE" + mark (0x301) + " noir\t", u ("Caf\xc3\xa9 Noir")));
    EXPECT_TRUE (NameText::sameName ("Lead\tVox", "lead vox"));
    EXPECT_TRUE (NameText::sameName ("Mas" + mark (7) + "ter", "master"));
    EXPECT_FALSE (NameText::sameName ("Cafe", u ("Caf\xc3\xa9")));
}

// The rule itself over the table every naming road is held to: what a name shows is what is
// stored, a name that shows nothing is blank, compatibility forms and invisible characters are
// one name with the plain letters, and a name drawn in Cyrillic or Greek letters like "Master"
// reads as it.
TEST (NameText, InvisibleSpaceAndLookAlikeCharactersAreTheNameTheyShow)
{
    for (const auto& c : test::nameRoadCases())
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (NameText::isBlank (c.sent), c.shows.isEmpty());
        if (c.shows.isNotEmpty())
        {
            EXPECT_EQ (NameText::clean (c.sent).trim(), c.shows);
            EXPECT_TRUE (NameText::isClean (c.shows));
            EXPECT_EQ (NameText::key (c.sent), NameText::key (c.shows)); // the stored text keeps the key
        }
        EXPECT_EQ (NameText::sameName (c.sent, "FX"), c.oneNameWithFx);
        EXPECT_EQ (NameText::readsAs (c.sent, "Master"), c.readsAsMaster);
    }

    // Keys fold case and compatibility forms beyond the ASCII letters, whatever the locale.
    const auto u = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    EXPECT_TRUE (NameText::sameName (u ("Stra\xc3\x9f" "e"), "STRASSE"));
    EXPECT_TRUE (NameText::sameName (u ("\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91"), u ("\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1"))); // Greek capitals and smalls
    EXPECT_TRUE (NameText::sameName (u ("\xef\xac\x81lter"), "Filter"));                     // the fi ligature
    EXPECT_TRUE (NameText::sameName ("Kick " + test::codePoints ({ 0x2167 }), "kick viii"));    // Roman numeral eight
    EXPECT_FALSE (NameText::sameName ("I", u ("\xc4\xb1")));                                  // dotless i is a letter of its own
    // Spaces in a run read as one, wherever they came from.
    EXPECT_TRUE (NameText::sameName ("Lead Vox", "Lead  Vox"));
    EXPECT_TRUE (NameText::sameName ("Lead Vox", "Lead" + test::codePoints ({ 0x3000, 0x00a0 }) + "Vox"));
    EXPECT_FALSE (NameText::sameName ("Lead Vox", "LeadVox"));
    // A look-alike reads as the Latin name; it is still its own name to every lookup.
    EXPECT_FALSE (NameText::sameName (test::codePoints ({ 0x041c }) + "aster", "Master"));
    EXPECT_FALSE (NameText::readsAs (test::codePoints ({ 0x041c }) + "aster", "Mister"));
}
