#include <gtest/gtest.h>

#include "model/MusicalKey.h"

using namespace kavrodaw::model;

TEST (MusicalKey, RootsAreNormalisedOrRefused)
{
    struct Case { const char* in; std::optional<juce::String> out; };
    const Case cases[] = {
        { " f# ", juce::String ("F#") }, { "Bb", juce::String ("Bb") }, { "bb", juce::String ("Bb") },
        { "BB", juce::String ("Bb") }, { "c", juce::String ("C") }, { "", juce::String ("C") },
        { "E\xe2\x99\xad", juce::String ("Eb") },
        { "H", std::nullopt }, { "C##", std::nullopt }, { "Cx", std::nullopt }, { "F #", std::nullopt },
        { "#", std::nullopt }, { "Do", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (MusicalKey::normaliseRoot (juce::String::fromUTF8 (c.in)), c.out);
    }

    EXPECT_EQ (MusicalKey::rootToPitchClass ("C"), 0);
    EXPECT_EQ (MusicalKey::rootToPitchClass ("Bb"), 10);
    EXPECT_EQ (MusicalKey::rootToPitchClass ("B#"), 0);
    EXPECT_EQ (MusicalKey::rootToPitchClass ("Cb"), 11);
    EXPECT_EQ (MusicalKey::rootToPitchClass ("X"), -1);
}
