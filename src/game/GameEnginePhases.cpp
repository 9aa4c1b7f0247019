#include "game/GameEngine.h"

#include "game/GameText.h"

namespace kavrodaw::game
{
int GameEngine::defaultTotalScore (const std::vector<PhaseResult>& results)
{
    if (results.empty())
        return 50;
    juce::int64 sum = 0;
    for (const auto& r : results)
        sum += r.score;
    return (int) ((sum * 100) / ((juce::int64) results.size() * 10));
}

int GameEngine::reviewScore (const juce::var& score)
{
    const auto value = text::wholeNumber (score, 1000);
    return value.has_value() && *value >= 1 && *value <= 10 ? (int) *value : 7;
}

int GameEngine::totalScoreOf (const juce::var& totalScore, int fallback)
{
    const auto value = text::wholeNumber (totalScore, maxTotalScore);
    return value.has_value() && *value > 0 ? (int) *value : fallback;
}

void GameEngine::startPhaseAt (int index)
{
    secondsRemaining = phases[(size_t) index].durationSeconds;
    phaseStartTime = juce::Time::currentTimeMillis();
    setState (GameState::ActivePhase);
    startTimer (1000);
}

void GameEngine::timerCallback()
{
    if (state != GameState::ActivePhase)
        return;
    --secondsRemaining;
    if (onTimerTick)
        onTimerTick (secondsRemaining);
    if (secondsRemaining < 1)
    {
        stopTimer();
        advancePhase();
    }
}

void GameEngine::advancePhase()
{
    stopTimer();
    PhaseResult result;
    result.phaseIndex = currentPhaseIndex;
    if (const auto* phase = getCurrentPhase())
        result.secondsUsed = phase->durationSeconds - secondsRemaining;
    phaseResults.push_back (result);
    requestPhaseReview();
}

void GameEngine::requestPhaseReview()
{
    setState (GameState::PhaseReview);
    const auto* phase = getCurrentPhase();
    const auto name = phase != nullptr ? phase->name : juce::String ("unknown");

    sendRequest ("Review what the user has done for phase: " + name
                     + ". Return JSON: {\"feedback\": \"...\", \"score\": <1-10>}",
                 buildPhaseReviewPrompt(), juce::var(), [this] (const cloud::LLMClient::Response& response)
    {
        if (! response.success)
        {
            challengeFailed ("Review failed: " + reasonOf (response));
            return;
        }
        const auto& answer = response.text;
        auto feedback = stripMarkdown (answer);
        auto score = 7;
        bool scoreGiven = false;
        const auto root = text::parseObject (extractJsonFromMarkdown (answer), maxAnswerJsonBytes);
        if (text::isJsonObject (root))
        {
            const auto& given = root["feedback"];
            if (given.isString() && given.toString().isNotEmpty())
                feedback = stripMarkdown (given.toString());
            score = reviewScore (root["score"]);
            scoreGiven = root.hasProperty ("score");
        }
        // An answer with neither words nor a score (an empty object, a bare reply) reviews nothing.
        if (feedback.isEmpty() && ! scoreGiven)
        {
            challengeFailed ("Review failed: the language model's answer held no review.");
            return;
        }

        if (! phaseResults.empty())
        {
            phaseResults.back().feedback = feedback;
            phaseResults.back().score = score;
        }
        postCoachMessage (feedback);
        ++currentPhaseIndex;

        if (currentPhaseIndex < (int) phases.size())
            fireStateChanged();
        else
            requestFinalReview();
    });
}

void GameEngine::resumeNextPhase()
{
    if (currentPhaseIndex >= 0 && currentPhaseIndex < (int) phases.size())
        startPhaseAt (currentPhaseIndex);
    else
        requestFinalReview();
}

void GameEngine::skipPhase()
{
    stopTimer();
    phaseResults.push_back ({ currentPhaseIndex, 0, "Skipped", 3 });
    postCoachMessage ("Section skipped. Moving on...");
    ++currentPhaseIndex;
    if (currentPhaseIndex >= 0 && currentPhaseIndex < (int) phases.size())
        startPhaseAt (currentPhaseIndex);
    else
        requestFinalReview();
}

void GameEngine::requestHint()
{
    if (state != GameState::ActivePhase)
        return;
    const auto* phase = getCurrentPhase();
    const auto name = phase != nullptr ? phase->name : juce::String ("this section");

    sendRequest ("I need a hint for: " + name + ". " + juce::String (secondsRemaining) + " seconds remaining.",
                 buildCoachingSystemPrompt(), juce::var(), [this] (const cloud::LLMClient::Response& response)
    {
        if (! response.success)
        {
            postCoachMessage ("Hint failed: " + reasonOf (response));
            return;
        }
        const auto hint = stripMarkdown (response.text);
        if (hint.isNotEmpty())
            postCoachMessage (hint);
    });
}

void GameEngine::finishChallenge()
{
    stopTimer();
    if (state == GameState::ActivePhase)
    {
        PhaseResult result;
        result.phaseIndex = currentPhaseIndex;
        if (const auto* phase = getCurrentPhase())
            result.secondsUsed = phase->durationSeconds - secondsRemaining;
        phaseResults.push_back (result);
    }
    requestFinalReview();
}

void GameEngine::requestFinalReview()
{
    setState (GameState::FinalReview);
    sendRequest ("Provide a final review of the user's work. Return JSON: {\"summary\": \"...\", \"totalScore\": <1-100>}",
                 buildFinalReviewPrompt(), juce::var(), [this] (const cloud::LLMClient::Response& response)
    {
        if (! response.success)
        {
            challengeFailed ("Final review failed: " + reasonOf (response));
            return;
        }
        const auto& answer = response.text;
        auto summary = stripMarkdown (answer);
        auto total = defaultTotalScore (phaseResults);
        bool totalGiven = false;
        const auto root = text::parseObject (extractJsonFromMarkdown (answer), maxAnswerJsonBytes);
        if (text::isJsonObject (root))
        {
            const auto& given = root["summary"];
            if (given.isString() && given.toString().isNotEmpty())
                summary = stripMarkdown (given.toString());
            total = totalScoreOf (root["totalScore"], total);
            totalGiven = root.hasProperty ("totalScore");
        }
        if (summary.isEmpty() && ! totalGiven)
        {
            challengeFailed ("Final review failed: the language model's answer held no review.");
            return;
        }

        challengeResult = {};
        challengeResult.mode = mode;
        challengeResult.difficulty = difficulty;
        challengeResult.referenceSong = referenceAnalysis.song + " - " + referenceAnalysis.artist;
        challengeResult.phaseResults = phaseResults;
        challengeResult.totalScore = total;
        challengeResult.summary = summary;
        challengeResult.xpEarned = computeXp();

        postCoachMessage (summary);
        setState (GameState::Results);
    });
}

void GameEngine::reset()
{
    stopTimer();
    beginNewGeneration();
    tutorialAnalyzer.cancelAll();
    state = GameState::Idle;
    phases.clear();
    phaseResults.clear();
    coachMessages.clear();
    currentPhaseIndex = 0;
    secondsRemaining = 0;
    challengeResult = {};
    referenceAnalysis = {};
    tutorialAnalysis = {};
    fireStateChanged();
}
} // namespace kavrodaw::game
