#include "ai/generators/DrumPatternGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavrodaw::ai
{
namespace drumtest
{
constexpr int kick = 36, snare = 38, clap = 39, hat = 42, pedal = 44;

DrumPatternRequest fixedVelocity (const std::string& style, int bars, juce::int64 seed)
{
    DrumPatternRequest request;
    request.style = style;
    request.bars = bars;
    request.seed = seed;
    request.velocityMin = request.velocityMax = 0.5f;
    return request;
}

std::vector<double> startsOf (const std::vector<MidiNoteSpec>& notes, int note)
{
    std::vector<double> starts;
    for (const auto& n : notes)
        if (n.noteNumber == note)
            starts.push_back (n.startBeat);
    return starts;
}

std::vector<MidiNoteSpec> only (const std::vector<MidiNoteSpec>& notes, int note)
{
    std::vector<MidiNoteSpec> result;
    std::copy_if (notes.begin(), notes.end(), std::back_inserter (result), [&] (const auto& n) { return n.noteNumber == note; });
    return result;
}
} // namespace drumtest

using namespace drumtest;

TEST (DrumPattern, RolesAndTheGeneralMidiMap)
{
    const auto map = defaultGmDrumMap();
    const DrumMap expected { -1, 36, 35, 38, 39, 42, 46, 44, 41, 47, 50, 49, 51, 37, 56 };
    EXPECT_EQ (map, expected);
    EXPECT_STREQ (gmRoleName ((int) GmRole::eightOhEight), "808");
    EXPECT_STREQ (gmRoleName ((int) GmRole::closedHat), "closed_hat");
    EXPECT_STREQ (gmRoleName (15), "unknown");
    EXPECT_STREQ (gmRoleName (200), "unknown");
}

TEST (DrumPattern, HouseBarIsFourOnTheFloorWithBackBeatAndOffbeatHats)
{
    const auto notes = generateDrumPattern (fixedVelocity ("house", 1, 99), defaultGmDrumMap());

    const auto kicks = only (notes, kick);
    for (double beat : { 0.0, 1.0, 2.0, 3.0 })
    {
        const auto it = std::find_if (kicks.begin(), kicks.end(), [&] (const auto& n) { return n.startBeat == beat; });
        ASSERT_NE (it, kicks.end()) << beat;
        EXPECT_NEAR (it->velocity, beat == 0.0 ? 0.77f : 0.668f, 1.0e-5f);
    }
    for (const auto& k : kicks)
    {
        EXPECT_NEAR (k.lengthBeats, 0.15, 1.0e-12);
        EXPECT_DOUBLE_EQ (std::fmod (k.startBeat, 0.25), 0.0); // extra kicks only on the sixteenths between
        if (std::fmod (k.startBeat, 1.0) != 0.0)
        {
            EXPECT_NEAR (k.velocity, 0.668f, 1.0e-5f);
        }
    }

    EXPECT_EQ (startsOf (notes, snare), (std::vector<double> { 1.0, 3.0 }));
    for (const auto& s : only (notes, snare))
    {
        EXPECT_NEAR (s.velocity, 0.71f, 1.0e-5f);
        EXPECT_NEAR (s.lengthBeats, 0.125, 1.0e-12);
    }

    EXPECT_EQ (startsOf (notes, hat), (std::vector<double> { 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5 }));
    for (const auto& h : only (notes, hat))
    {
        EXPECT_NEAR (h.velocity, 0.548f, 1.0e-5f);
        EXPECT_NEAR (h.lengthBeats, 0.08, 1.0e-12);
        EXPECT_EQ (h.channel, 1);
    }
    EXPECT_EQ (notes.size(), kicks.size() + 2 + 8);
}

TEST (DrumPattern, TrapPhraseEndHasClapRollAndFills)
{
    const auto notes = generateDrumPattern (fixedVelocity ("trap", 4, 3), defaultGmDrumMap());

    EXPECT_EQ (startsOf (notes, clap), (std::vector<double> { 15.5 }));
    EXPECT_NEAR (only (notes, clap).front().velocity, 0.572f, 1.0e-5f);

    std::vector<MidiNoteSpec> roll;
    std::copy_if (notes.begin(), notes.end(), std::back_inserter (roll),
                  [] (const auto& n) { return n.noteNumber == hat && std::abs (n.lengthBeats - 0.05775) < 1.0e-9; });
    ASSERT_EQ (roll.size(), 3u);
    const double rollStarts[] = { 15.0, 15.0, 15.25 };
    const float rollVelocities[] = { 0.488f, 0.53f, 0.572f };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ (roll[i].startBeat, rollStarts[i]);
        EXPECT_NEAR (roll[i].velocity, rollVelocities[i], 1.0e-5f);
    }

    // Fills live on the last two steps of the phrase-end bar only.
    for (const auto& n : notes)
    {
        const bool fillKick = n.noteNumber == kick && std::abs (n.lengthBeats - 0.35 * 0.25) < 1.0e-9;
        const bool fillSnare = n.noteNumber == snare && std::abs (n.lengthBeats - 0.4 * 0.25) < 1.0e-9;
        if (fillKick || fillSnare)
        {
            EXPECT_TRUE (n.startBeat == 15.5 || n.startBeat == 15.75) << n.startBeat;
        }
    }
}

TEST (DrumPattern, SeededDrawOrderGivesTheKnownBars)
{
    struct Case
    {
        const char* style;
        juce::int64 seed;
        std::vector<double> kicks, snares, hats;
    };
    const Case cases[] = {
        { "rap", 1, { 0, 0.5, 1.75, 2, 2.75 }, { 1, 3 }, { 0, 1, 2, 3 } },
        { "trap", 7, { 0, 1, 2 }, { 1, 3 }, { 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5 } },
    };

    for (const auto& c : cases)
    {
        const auto notes = generateDrumPattern (fixedVelocity (c.style, 1, c.seed), defaultGmDrumMap());
        EXPECT_EQ (startsOf (notes, kick), c.kicks) << c.style;
        EXPECT_EQ (startsOf (notes, snare), c.snares) << c.style;
        EXPECT_EQ (startsOf (notes, hat), c.hats) << c.style;
        EXPECT_EQ (notes.size(), c.kicks.size() + c.snares.size() + c.hats.size()) << c.style;
        EXPECT_TRUE (std::is_sorted (notes.begin(), notes.end(),
                                     [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; }))
            << c.style << ": generated step by step";
    }
}

TEST (DrumPattern, SeedsRepeatAndZeroDrawsAfresh)
{
    auto request = fixedVelocity ("rap", 8, 12345);
    request.velocityMin = 0.2f;
    request.velocityMax = 0.9f;
    request.humanizeBeats = 0.03;
    EXPECT_EQ (generateDrumPattern (request, defaultGmDrumMap()), generateDrumPattern (request, defaultGmDrumMap()));

    // Swapped velocity bounds act as ordered ones.
    auto swapped = request;
    std::swap (swapped.velocityMin, swapped.velocityMax);
    EXPECT_EQ (generateDrumPattern (swapped, defaultGmDrumMap()), generateDrumPattern (request, defaultGmDrumMap()));

    request.seed = 0;
    const auto first = generateDrumPattern (request, defaultGmDrumMap());
    bool differs = false;
    for (int attempt = 0; attempt < 5 && ! differs; ++attempt)
        differs = generateDrumPattern (request, defaultGmDrumMap()) != first;
    EXPECT_TRUE (differs);
}

TEST (DrumPattern, EdgesOfTheRequest)
{
    auto request = fixedVelocity ("house", 0, 5);
    EXPECT_TRUE (generateDrumPattern (request, defaultGmDrumMap()).empty());
    request.bars = -3; // refused quietly, never a length error
    EXPECT_TRUE (generateDrumPattern (request, defaultGmDrumMap()).empty());

    // A grid of 0 rounds to sixteenths of a beat; humanised times never go below 0.
    request = fixedVelocity ("metal", 2, 5);
    request.quantizeBeats = 0.0;
    request.humanizeBeats = 0.05;
    for (const auto& n : generateDrumPattern (request, defaultGmDrumMap()))
    {
        EXPECT_GE (n.startBeat, 0.0);
        EXPECT_NEAR (std::remainder (n.startBeat, 0.0625), 0.0, 1.0e-12) << n.startBeat;
    }

    // One step per bar: every position is that step.
    request = fixedVelocity ("house", 2, 5);
    request.stepsPerBar = 1;
    const auto single = generateDrumPattern (request, defaultGmDrumMap());
    for (const auto& n : single)
        EXPECT_TRUE (n.startBeat == 0.0 || n.startBeat == 4.0) << n.startBeat;
    EXPECT_EQ (startsOf (single, kick).size(), 2u);

    // Lofi: kick and snare together on beat 3, no back-beat.
    const auto lofi = generateDrumPattern (fixedVelocity ("lofi", 1, 5), defaultGmDrumMap());
    EXPECT_EQ (startsOf (lofi, snare), (std::vector<double> { 2.0 }));
    const auto lofiKicks = startsOf (lofi, kick);
    EXPECT_NE (std::find (lofiKicks.begin(), lofiKicks.end(), 2.0), lofiKicks.end());

    // Nine bars: the fills come in bars 3, 7 and 8 only; no clap or roll in one bar.
    for (juce::int64 seed = 1; seed <= 5; ++seed)
    {
        const auto nine = generateDrumPattern (fixedVelocity ("trap", 9, seed), defaultGmDrumMap());
        for (const auto& n : nine)
            if ((n.noteNumber == kick && std::abs (n.lengthBeats - 0.0875) < 1.0e-9)
                || (n.noteNumber == snare && std::abs (n.lengthBeats - 0.1) < 1.0e-9))
            {
                const int bar = (int) (n.startBeat / 4.0);
                EXPECT_TRUE (bar == 3 || bar == 7 || bar == 8) << n.startBeat;
            }
        const auto one = generateDrumPattern (fixedVelocity ("trap", 1, seed), defaultGmDrumMap());
        EXPECT_TRUE (startsOf (one, clap).empty());
        for (const auto& n : one)
            EXPECT_FALSE (n.noteNumber == pedal) << "pedal hats only in odd bars";
    }
}
} // namespace kavrodaw::ai
