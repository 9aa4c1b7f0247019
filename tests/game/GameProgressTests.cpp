#include "app/AtomicFileWriter.h"
#include "game/GameProgress.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::game
{
namespace
{
    class GameProgressTest : public ::testing::Test
    {
    protected:
        juce::File file() const { return appData.getKavroFolder().getChildFile ("game_progress.json"); }

        GameProgress progressAt (const juce::String& day)
        {
            return GameProgress (file(), [day] { return juce::Time::fromISO8601 (day + "T12:00:00"); });
        }

        static ChallengeResult result (int score, int xp, GameMode mode = GameMode::Songwriting)
        {
            ChallengeResult r;
            r.mode = mode;
            r.difficulty = Difficulty::Intense;
            r.referenceSong = "Song " + juce::String (score) + " - Band";
            r.totalScore = score;
            r.xpEarned = xp;
            return r;
        }

        juce::StringArray filesBeside() const
        {
            juce::StringArray names;
            for (const auto& f : file().getParentDirectory().findChildFiles (juce::File::findFiles, false))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }

        test::TempAppData appData;
    };
} // namespace

TEST_F (GameProgressTest, TheFileLivesBesideTheSettings)
{
    EXPECT_EQ (GameProgress::getProgressFile(), file());
    GameProgress fresh;
    EXPECT_EQ (fresh.totalChallenges, 0);
    EXPECT_FALSE (file().exists()) << "nothing is written at construction";
}

TEST_F (GameProgressTest, StreaksFollowTheLocalDate)
{
    auto first = progressAt ("2026-03-07");
    first.recordChallenge (result (70, 140));
    EXPECT_EQ (first.streak, 1);
    EXPECT_EQ (first.totalChallenges, 1);
    EXPECT_EQ (first.bestScore, 70);

    const struct
    {
        const char* day;
        int streak;
    } days[] = { { "2026-03-07", 1 }, { "2026-03-08", 2 }, { "2026-03-09", 3 }, { "2026-03-12", 1 }, { "2026-03-13", 2 } };
    for (const auto& d : days)
    {
        auto later = progressAt (d.day);
        later.recordChallenge (result (60, 10));
        EXPECT_EQ (later.streak, d.streak) << d.day;
        EXPECT_EQ (later.lastPlayDate, d.day);
    }

    const GameProgress reread (file(), {});
    EXPECT_EQ (reread.totalChallenges, 6);
    EXPECT_EQ (reread.xp, 190);
    EXPECT_EQ (reread.bestScore, 70);
    ASSERT_EQ (reread.history.size(), 6u);
    EXPECT_EQ (reread.history[0].mode, "Songwriting");
    EXPECT_EQ (reread.history[0].difficulty, "Intense");
    EXPECT_EQ (reread.history[0].date, "2026-03-07");

    EXPECT_TRUE (file().loadFileAsString().contains ("\r\n"));
}

TEST_F (GameProgressTest, HistoryKeepsTheLastTwenty)
{
    auto progress = progressAt ("2026-01-01");
    for (int i = 1; i <= 21; ++i)
        progress.recordChallenge (result (i, 1, i == 21 ? GameMode::Tutorial : GameMode::SoundDesign));
    const GameProgress reread (file(), {});
    ASSERT_EQ (reread.history.size(), 20u);
    EXPECT_EQ (reread.history.front().score, 2);
    EXPECT_EQ (reread.history.back().mode, "Sound Design");
}

TEST_F (GameProgressTest, Levels)
{
    const struct
    {
        int xp, level, next;
        float progress;
    } cases[] = { { 0, 0, 100, 0.0f }, { 99, 0, 100, 0.99f }, { 100, 1, 400, 0.0f }, { 150, 1, 400, 50.0f / 300.0f },
                  { 400, 2, 900, 0.0f }, { 10000, 10, 12100, 0.0f } };
    for (const auto& c : cases)
    {
        auto progress = progressAt ("2026-01-01");
        progress.xp = c.xp;
        EXPECT_EQ (progress.getLevel(), c.level) << c.xp;
        EXPECT_EQ (progress.getXpForNextLevel(), c.next) << c.xp;
        EXPECT_NEAR (progress.getLevelProgress(), c.progress, 1.0e-5) << c.xp;
    }
}

TEST_F (GameProgressTest, DamagedFilesAreKeptAsideAndNothingElseIsLost)
{
    const char* damaged[] = { "", "[1, 2, 3]", "{\"xp\": ", "\xff\xfe garbage" };
    for (const auto* content : damaged)
    {
        file().getParentDirectory().deleteRecursively();
        ASSERT_TRUE (file().getParentDirectory().createDirectory());
        {
            juce::FileOutputStream out (file());
            ASSERT_TRUE (out.openedOk());
            out.write (content, strlen (content));
        }
        const auto settings = file().getSiblingFile ("settings.json");
        ASSERT_TRUE (settings.replaceWithText ("{\"keep\": true}"));

        auto progress = progressAt ("2026-02-02");
        EXPECT_EQ (progress.xp, 0) << content;
        EXPECT_TRUE (progress.getLoadError().contains ("game_progress.json")) << content;
        EXPECT_FALSE (file().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.corrupt-*").size() > 0)
            << "nothing is moved before a save";

        progress.recordChallenge (result (50, 75));
        const auto kept = file().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*corrupt*");
        ASSERT_EQ (kept.size(), 1) << content << " " << filesBeside().joinIntoString (", ");
        juce::MemoryBlock keptBytes;
        kept[0].loadFileAsData (keptBytes);
        EXPECT_EQ (keptBytes, juce::MemoryBlock (content, strlen (content)));
        EXPECT_EQ (settings.loadFileAsString(), "{\"keep\": true}");
        EXPECT_EQ (GameProgress (file(), {}).xp, 75);
    }
}

TEST_F (GameProgressTest, OddValuesLoadAsFarAsTheyGo)
{
    ASSERT_TRUE (file().getParentDirectory().createDirectory());
    ASSERT_TRUE (file().replaceWithText (R"({"totalChallenges": "4", "xp": 1e12, "streak": 2, "lastPlayDate": "2026-04-01",
        "history": [7, {"referenceSong": "A - B", "score": 80}, "x", {"mode": "Songwriting"}]})"));
    auto progress = progressAt ("2026-04-02");
    EXPECT_TRUE (progress.getLoadError().isEmpty());
    EXPECT_EQ (progress.totalChallenges, 4);
    EXPECT_EQ (progress.xp, std::numeric_limits<int>::max());
    ASSERT_EQ (progress.history.size(), 2u);
    EXPECT_EQ (progress.history[0].score, 80);

    progress.recordChallenge (result (10, 500));
    EXPECT_EQ (progress.xp, std::numeric_limits<int>::max()) << "experience saturates";
    EXPECT_EQ (progress.streak, 3);
}

TEST_F (GameProgressTest, AFailedSaveKeepsTheOldFile)
{
    auto progress = progressAt ("2026-05-05");
    progress.recordChallenge (result (40, 40));
    const auto before = file().loadFileAsString();
    AtomicFileWriter::setByteLimitForTesting (10);
    progress.recordChallenge (result (90, 90));
    AtomicFileWriter::setByteLimitForTesting (-1);
    EXPECT_EQ (file().loadFileAsString(), before);
    EXPECT_EQ (progress.xp, 130) << "the values in memory stay";
}
} // namespace kavrodaw::game
