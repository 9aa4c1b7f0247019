#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::game
{
/** The engine's states; stored as plain integers. */
enum class GameState : int
{
    Idle = 0,
    Roulette = 1,
    ReferenceSetup = 2,
    AnalyzingReference = 3,
    Briefing = 4,
    SettingUp = 5,
    ActivePhase = 6,
    PhaseReview = 7,
    FinalReview = 8,
    Results = 9,
    TutorialSetup = 10,
    AnalyzingTutorial = 11,
    TutorialView = 12
};

enum class GameMode : int
{
    Songwriting = 0,
    SoundDesign = 1,
    Tutorial = 2
};

enum class Difficulty : int
{
    Chill = 0,
    Standard = 1,
    Intense = 2,
    Expert = 3
};

/** "Chill", "Standard", "Intense", "Expert"; "Standard" for any other value. */
juce::String difficultyDisplayName (Difficulty difficulty);

/** The length of every phase at this difficulty: 1200 - 300 x value seconds, 900 for any other value. */
int phaseSecondsFor (Difficulty difficulty);

/** A total score times the difficulty's factor (1, 1.5 truncated, 2, 3; 1 for any other value),
    saturating at the largest int instead of wrapping. */
int xpForScore (int totalScore, Difficulty difficulty);

/** Adds two experience counts without wrapping past the int range. */
int addSaturating (int a, int b);

struct SoundDesignTopic
{
    juce::String id;
    juce::String title;
    juce::String category;
    juce::String description;
};

/** The three built-in sound-design topics, a new list on every call, in a fixed order. */
std::vector<SoundDesignTopic> getBuiltInTopics();

struct Phase
{
    juce::String name;
    juce::String description;
    int durationSeconds = 180;
};

struct PhaseResult
{
    int phaseIndex = 0;
    int secondsUsed = 0;
    juce::String feedback;
    int score = 0;
};

struct ChallengeResult
{
    GameMode mode = GameMode::Songwriting;
    Difficulty difficulty = Difficulty::Standard;
    juce::String referenceSong;
    std::vector<PhaseResult> phaseResults;
    int totalScore = 0;
    juce::String summary;
    int xpEarned = 0;
};
} // namespace kavrodaw::game
