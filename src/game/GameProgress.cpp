#include "game/GameProgress.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"
#include "game/GameText.h"

#include <cmath>
#include <limits>

namespace kavrodaw::game
{
namespace
{
    constexpr juce::int64 intLimit = std::numeric_limits<int>::max();

    int storedInt (const juce::var& object, const char* key)
    {
        return (int) text::wholeNumber (object[key], intLimit).value_or (0);
    }

    juce::String dateText (juce::Time time) { return time.formatted ("%Y-%m-%d"); }
} // namespace

GameProgress::GameProgress() : GameProgress (getProgressFile(), {}) {}

GameProgress::GameProgress (juce::File fileToUse, Clock clockToUse) : file (std::move (fileToUse)), clock (std::move (clockToUse))
{
    load();
}

juce::File GameProgress::getProgressFile()
{
    return kavroConfigFolder().getChildFile ("game_progress.json");
}

juce::Time GameProgress::now() const
{
    return clock ? clock() : juce::Time::getCurrentTime();
}

void GameProgress::load()
{
    loadError = {};
    if (! file.exists())
        return;

    juce::var root;
    const auto read = OutsideText::readJsonFile (file, OutsideText::JsonType::object, root, maxFileBytes);
    if (read.failed())
    {
        loadError = "The game progress file " + file.getFullPathName() + " could not be read: " + read.getErrorMessage();
        keepAsideBeforeSave = true;
        Logger::warning ("GameProgress: " + loadError + "; starting from fresh progress, the file is kept aside at the next save");
        return;
    }

    totalChallenges = storedInt (root, "totalChallenges");
    xp = storedInt (root, "xp");
    bestScore = storedInt (root, "bestScore");
    streak = storedInt (root, "streak");
    lastPlayDate = text::plainText (root, "lastPlayDate");

    history.clear();
    if (const auto* entries = root["history"].getArray())
    {
        for (const auto& element : *entries)
        {
            if (! text::isJsonObject (element))
                continue;
            history.push_back ({ text::plainText (element, "referenceSong"), text::plainText (element, "mode"), text::plainText (element, "difficulty"),
                                 storedInt (element, "score"), storedInt (element, "xpEarned"), text::plainText (element, "date") });
        }
        while ((int) history.size() > maxHistory)
            history.erase (history.begin());
    }
}

juce::Result GameProgress::save() const
{
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("totalChallenges", totalChallenges);
    root->setProperty ("xp", xp);
    root->setProperty ("bestScore", bestScore);
    root->setProperty ("streak", streak);
    root->setProperty ("lastPlayDate", lastPlayDate);

    juce::Array<juce::var> entries;
    for (const auto& entry : history)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("referenceSong", entry.referenceSong);
        object->setProperty ("mode", entry.mode);
        object->setProperty ("difficulty", entry.difficulty);
        object->setProperty ("score", entry.score);
        object->setProperty ("xpEarned", entry.xpEarned);
        object->setProperty ("date", entry.date);
        entries.add (juce::var (object));
    }
    root->setProperty ("history", entries);

    if (keepAsideBeforeSave && file.existsAsFile())
    {
        if (AtomicFileWriter::keepAside (file, "GameProgress: the progress file did not parse").getFullPathName().isEmpty())
        {
            const auto failure = juce::Result::fail ("The unreadable game progress file " + file.getFullPathName()
                                                     + " could not be kept aside; it was not replaced.");
            Logger::warning ("GameProgress: " + failure.getErrorMessage());
            return failure;
        }
    }
    keepAsideBeforeSave = false;

    if (! file.getParentDirectory().createDirectory())
    {
        const auto failure = juce::Result::fail ("Could not create the folder of " + file.getFullPathName());
        Logger::warning ("GameProgress: " + failure.getErrorMessage());
        return failure;
    }

    auto textToWrite = JsonWriter::toString (rootVar, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto written = AtomicFileWriter::writeText (file, textToWrite);
    if (written.failed())
        Logger::warning ("GameProgress: could not save " + file.getFullPathName() + ": " + written.getErrorMessage());
    return written;
}

void GameProgress::recordChallenge (const ChallengeResult& result)
{
    totalChallenges = addSaturating (totalChallenges, 1);
    xp = addSaturating (xp, result.xpEarned);
    bestScore = juce::jmax (bestScore, result.totalScore);

    const auto current = now();
    const auto today = dateText (current);
    if (lastPlayDate != today)
    {
        const auto yesterday = dateText (current - juce::RelativeTime::days (1));
        streak = lastPlayDate == yesterday ? addSaturating (streak, 1) : 1;
    }
    lastPlayDate = today;

    history.push_back ({ result.referenceSong, result.mode == GameMode::Songwriting ? "Songwriting" : "Sound Design",
                         difficultyDisplayName (result.difficulty), result.totalScore, result.xpEarned, today });
    while ((int) history.size() > maxHistory)
        history.erase (history.begin());

    (void) save();
}

int GameProgress::levelForXp (int xpValue)
{
    if (xpValue <= 0)
        return 0;
    return (int) std::floor (std::sqrt ((double) xpValue / 100.0));
}

int GameProgress::xpRequiredForLevel (int level)
{
    const auto required = (juce::int64) level * level * 100;
    return (int) juce::jmin (required, intLimit);
}

int GameProgress::getLevel() const
{
    return levelForXp (xp);
}

int GameProgress::getXpForNextLevel() const
{
    return xpRequiredForLevel (getLevel() + 1);
}

float GameProgress::getLevelProgress() const
{
    const auto level = getLevel();
    const auto from = (double) xpRequiredForLevel (level);
    const auto span = (double) xpRequiredForLevel (level + 1) - from;
    if (span <= 0.0)
        return 0.0f;
    return (float) (((double) xp - from) / span);
}
} // namespace kavrodaw::game
