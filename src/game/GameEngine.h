#pragma once

#include "ai/registry/ActionRegistry.h"
#include "cloud/LLMClient.h"
#include "game/GameTypes.h"
#include "game/ReferenceAnalysis.h"
#include "game/TutorialAnalyzer.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::game
{
/** The game mode: timed production challenges against a reference song, and the
    tutorial mode. A state machine of thirteen states; the game panel installs the
    three callbacks, calls the operations and reads the state members after each
    callback. Message thread only.

    A request that fails (the client's failure, or an answer with nothing usable in
    it) is never taken for an answer: its reason is posted and kept in `failure`, a
    failed set-up or review ends the challenge back at the briefing, and nothing is
    scored, so no result reaches the player's progress.

    Every language-model request and tutorial job carries the challenge generation
    it was made for; reset and every start begin a new one, and an answer of an
    earlier generation is dropped, so a late answer never moves a newer challenge
    (or an idle engine) on. Answers that arrive after the engine is gone do nothing.
*/
class GameEngine final : public juce::Timer
{
public:
    GameEngine (model::Project& project, model::ActionExecutor& executor, plugins::PluginManager* pluginManager,
                AudioEngine* audioEngine);
    ~GameEngine() override;

    std::function<void()> onStateChanged;
    std::function<void (int secondsRemaining)> onTimerTick;
    std::function<void (const juce::String& message)> onCoachMessage;

    // The flow before a challenge.
    void setState (GameState newState);
    void enterRoulette();
    void enterBriefing (GameMode newMode);
    void enterReferenceSetup (const juce::String& title, const juce::String& artist);
    void proceedFromReferenceSetup();
    void analyzeReference (const juce::String& title, const juce::String& artist);

    // A challenge.
    void startSongwriting (Difficulty newDifficulty, bool generateSkeleton);
    void startSoundDesign (const SoundDesignTopic& topic, Difficulty newDifficulty);
    void advancePhase();
    void skipPhase();
    void resumeNextPhase();
    void requestHint();
    void requestPhaseReview();
    void requestFinalReview();
    void finishChallenge();
    void reset();

    /** One countdown step: only in ActivePhase; the phase ends when no second is left. */
    void timerCallback() override;

    // Tutorial mode.
    void enterTutorialSetup();
    void analyzeTutorial (const juce::String& videoUrl);

    const Phase* getCurrentPhase() const;

    /** True once an analysis of the reference has succeeded (it has sections): a
        failed one leaves only the entered title and artist. */
    bool hasReferenceAnalysis() const noexcept { return ! referenceAnalysis.structure.empty(); }

    /** The project the challenges set up, and the executor their edits go through. */
    model::Project& getProject() noexcept { return project; }
    model::ActionExecutor& getExecutor() noexcept { return executor; }

    /** The current challenge generation: a new one begins with every start and reset. */
    juce::uint64 getGeneration() const noexcept { return generation; }

    static juce::String extractJsonFromMarkdown (const juce::String& text);
    static juce::String stripMarkdown (const juce::String& text);
    static juce::String instrumentToRole (const juce::String& instrument);
    static juce::String genreToMidiStyle (const juce::String& genre);

    /** Sections past this many make no phase (a model may answer with thousands). */
    static constexpr int maxPhases = 64;
    /** A final review's total score is taken up to this value. */
    static constexpr int maxTotalScore = 1000000;
    /** The name of the one undo step a challenge's set-up makes in the project. */
    static constexpr const char* setUpStepName = "Set Up Challenge";
    /** Largest review answer read as JSON. */
    static constexpr juce::int64 maxAnswerJsonBytes = 4 * 1024 * 1024;

    // Internal operations, public for the panel's and the tests' reading.
    void setupProjectForSongwriting();
    /** Runs one tool call through the engine's registry; false (nothing done) for an unknown tool or refused arguments. */
    bool executeToolCall (const juce::String& toolName, const juce::var& arguments);
    void generateSectionSkeleton();
    void buildSongwritingPhases();
    void buildSoundDesignPhases();
    juce::String buildCoachingSystemPrompt() const;
    juce::String buildPhaseReviewPrompt() const;
    juce::String buildFinalReviewPrompt() const;
    juce::String buildSoundDesignSetupPrompt() const;
    int computeXp() const;

    /** A key text split as the set-up reads it: (root, scale); an empty root sets nothing. */
    static std::pair<juce::String, juce::String> splitKey (const juce::String& key);

    /** The default total score: ten times the average phase score, 50 without a result. */
    static int defaultTotalScore (const std::vector<PhaseResult>& results);

    /** A review's "score" when it is a whole number from 1 to 10, else 7. */
    static int reviewScore (const juce::var& score);

    /** A final review's "totalScore" when above 0 (at most maxTotalScore), else the fallback. */
    static int totalScoreOf (const juce::var& totalScore, int fallback);

    /** The registry the engine creates its actions from. */
    const ai::ActionRegistry& getRegistry() const noexcept { return registry; }

    // State, read by the panel; written only by the engine.
    GameState state = GameState::Idle;
    GameMode mode = GameMode::Songwriting;
    Difficulty difficulty = Difficulty::Standard;
    ReferenceAnalysis referenceAnalysis;
    TutorialAnalysis tutorialAnalysis;
    SoundDesignTopic currentTopic;
    std::vector<Phase> phases;
    int currentPhaseIndex = 0;
    int secondsRemaining = 0;
    std::vector<PhaseResult> phaseResults;
    ChallengeResult challengeResult;
    juce::StringArray coachMessages;
    juce::int64 phaseStartTime = 0;
    /** The message of the last failed request ("Review failed: " and the reason); empty
        until one fails, and again from the next analysis, start or reset. */
    juce::String failure;

private:
    void postCoachMessage (const juce::String& message);
    void fireStateChanged();
    void startPhaseAt (int index);
    void beginNewGeneration();
    /** Posts the message, keeps it as `failure` and ends the challenge unscored at the briefing. */
    void challengeFailed (const juce::String& message);
    /** The client's reason for a failed request, never empty. */
    static juce::String reasonOf (const cloud::LLMClient::Response& response);

    /** Sends one request; the answer text reaches handler on the message thread, once
        more posted, only when the engine lives and the generation is still current. */
    void sendRequest (const juce::String& userMessage, const juce::String& systemPrompt, const juce::var& tools,
                      std::function<void (const cloud::LLMClient::Response&)> handler);

    /** Wraps a handler so that it runs only while the engine lives and its generation is current. */
    template <typename... Args>
    std::function<void (Args...)> guarded (std::function<void (Args...)> handler);

    juce::var sessionContext() const;

    model::Project& project;
    model::ActionExecutor& executor;
    plugins::PluginManager* pluginManager;
    AudioEngine* audioEngine;
    cloud::LLMClient llmClient;
    ai::ActionRegistry registry;
    ReferenceAnalyzer referenceAnalyzer;
    TutorialAnalyzer tutorialAnalyzer;

    juce::uint64 generation = 0;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GameEngine)
};
} // namespace kavrodaw::game
