#include "game/GameTypes.h"

#include <limits>

namespace kavrodaw::game
{
juce::String difficultyDisplayName (Difficulty difficulty)
{
    switch (difficulty)
    {
        case Difficulty::Chill:    return "Chill";
        case Difficulty::Standard: return "Standard";
        case Difficulty::Intense:  return "Intense";
        case Difficulty::Expert:   return "Expert";
    }
    return "Standard";
}

int phaseSecondsFor (Difficulty difficulty)
{
    const auto value = (int) difficulty;
    if (value >= 0 && value <= 3)
        return 1200 - 300 * value;
    return 900;
}

int xpForScore (int totalScore, Difficulty difficulty)
{
    const auto total = (juce::int64) totalScore;
    juce::int64 xp = total;
    switch (difficulty)
    {
        case Difficulty::Standard: xp = (total * 3) / 2; break;
        case Difficulty::Intense:  xp = total * 2; break;
        case Difficulty::Expert:   xp = total * 3; break;
        case Difficulty::Chill:    break;
    }
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), xp);
}

int addSaturating (int a, int b)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), (juce::int64) a + (juce::int64) b);
}

std::vector<SoundDesignTopic> getBuiltInTopics()
{
    return {
        { "parallel-compression", "Parallel Compression", "Dynamics",
          "Blend heavy compression with a dry signal for punchy, controlled dynamics" },
        { "kick-bass-relationship", "Kick & Bass Relationship", "Low End",
          "Carve frequency space so kick and bass coexist without masking" },
        { "vocal-chain", "Vocal Processing Chain", "Vocals",
          "Build a professional vocal chain: EQ, compression, de-essing, reverb send" },
    };
}
} // namespace kavrodaw::game
