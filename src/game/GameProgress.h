#pragma once

#include "game/GameTypes.h"

#include <functional>
#include <vector>

namespace kavrodaw::game
{
/** The player's standing across launches: finished challenges, experience points
    and the level they give, the best score, a streak of consecutive days and the
    last 20 challenges, kept in "game_progress.json" beside the settings.

    Loaded once at construction and saved after every recorded challenge through
    the checked writer. A file that does not parse (or is not an object) leaves the
    defaults, names the problem in getLoadError and is kept aside under a
    time-stamped name before the next save replaces it.
*/
class GameProgress final
{
public:
    struct HistoryEntry
    {
        juce::String referenceSong;
        juce::String mode;
        juce::String difficulty;
        int score = 0;
        int xpEarned = 0;
        juce::String date;
    };

    using Clock = std::function<juce::Time()>;

    static constexpr int maxHistory = 20;
    /** Largest progress file read. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** The file beside the settings, the system clock. */
    GameProgress();
    /** Another file, and a clock (local time) for the dates; an empty clock is the system's. */
    GameProgress (juce::File file, Clock clock);

    void load();
    /** Writes the file; the reason when it failed (also logged). */
    juce::Result save() const;
    void recordChallenge (const ChallengeResult& result);

    static juce::File getProgressFile();
    const juce::File& getFile() const noexcept { return file; }

    /** Empty when the file was absent or read well; otherwise why it was not used. */
    const juce::String& getLoadError() const noexcept { return loadError; }

    static int levelForXp (int xp);
    static int xpRequiredForLevel (int level);
    int getLevel() const;
    int getXpForNextLevel() const;
    float getLevelProgress() const;

    int totalChallenges = 0;
    int xp = 0;
    int bestScore = 0;
    int streak = 0;
    juce::String lastPlayDate;
    std::vector<HistoryEntry> history;

private:
    juce::Time now() const;

    juce::File file;
    Clock clock;
    juce::String loadError;
    /** The file could not be read as progress: it is kept aside before the next save. */
    mutable bool keepAsideBeforeSave = false;
};
} // namespace kavrodaw::game
