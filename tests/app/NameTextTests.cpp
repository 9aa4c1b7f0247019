#include "app/NameText.h"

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
