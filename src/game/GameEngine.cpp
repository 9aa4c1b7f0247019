#include "game/GameEngine.h"

#include "model/ActionExecutor.h"
#include "ai/context/SessionContextBuilder.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "game/GameText.h"
#include "model/Project.h"

namespace kavrodaw::game
{
GameEngine::GameEngine (model::Project& projectToUse, model::ActionExecutor& executorToUse,
                        plugins::PluginManager* pluginManagerToUse, AudioEngine* audioEngineToUse)
    : project (projectToUse),
      executor (executorToUse),
      pluginManager (pluginManagerToUse),
      audioEngine (audioEngineToUse),
      registry (ai::ToolServices { audioEngineToUse, nullptr })
{
    ai::registerBuiltInTools (registry);
}

GameEngine::~GameEngine()
{
    stopTimer();
    *aliveToken = false;
    tutorialAnalyzer.cancelAll();
}

//==============================================================================
void GameEngine::fireStateChanged()
{
    if (onStateChanged)
        onStateChanged();
}

void GameEngine::setState (GameState newState)
{
    state = newState;
    fireStateChanged();
}

void GameEngine::postCoachMessage (const juce::String& message)
{
    coachMessages.add (message);
    if (onCoachMessage)
        onCoachMessage (coachMessages[coachMessages.size() - 1]);
}

void GameEngine::beginNewGeneration()
{
    ++generation;
    failure.clear();
}

void GameEngine::challengeFailed (const juce::String& message)
{
    stopTimer();
    Logger::warning ("GameEngine: " + message);
    failure = message;
    challengeResult = {};
    postCoachMessage (message);
    setState (GameState::Briefing);
}

juce::String GameEngine::reasonOf (const cloud::LLMClient::Response& response)
{
    const auto text = response.text.trim();
    return text.isNotEmpty() ? text : juce::String ("the language model did not answer.");
}

template <typename... Args>
std::function<void (Args...)> GameEngine::guarded (std::function<void (Args...)> handler)
{
    return [weak = std::weak_ptr<bool> (aliveToken), requestGeneration = generation, this,
            handler = std::move (handler)] (Args... args)
    {
        const auto alive = weak.lock();
        if (alive == nullptr || ! *alive || requestGeneration != generation)
            return;
        handler (std::forward<Args> (args)...);
    };
}

juce::var GameEngine::sessionContext() const
{
    return ai::SessionContextBuilder::build (project, pluginManager, 0.0);
}

void GameEngine::sendRequest (const juce::String& userMessage, const juce::String& systemPrompt, const juce::var& tools,
                              std::function<void (const cloud::LLMClient::Response&)> handler)
{
    auto onAnswer = guarded (std::move (handler));
    llmClient.sendCommand (userMessage, systemPrompt, tools, sessionContext(),
                           [onAnswer] (const cloud::LLMClient::Response& response)
    {
        // Handled once more posted, as every answer of the game mode is.
        juce::MessageManager::callAsync ([onAnswer, response] { onAnswer (response); });
    });
}

//==============================================================================
void GameEngine::enterRoulette()
{
    setState (GameState::Roulette);
}

void GameEngine::enterBriefing (GameMode newMode)
{
    mode = newMode;
    setState (GameState::Briefing);
}

void GameEngine::enterReferenceSetup (const juce::String& title, const juce::String& artist)
{
    referenceAnalysis.song = title;
    referenceAnalysis.artist = artist;
    setState (GameState::ReferenceSetup);
}

void GameEngine::proceedFromReferenceSetup()
{
    const auto title = referenceAnalysis.song;
    const auto artist = referenceAnalysis.artist;
    analyzeReference (title, artist);
}

void GameEngine::analyzeReference (const juce::String& title, const juce::String& artist)
{
    beginNewGeneration();
    setState (GameState::AnalyzingReference);
    coachMessages.clear();
    postCoachMessage ("Analyzing \"" + title + "\" by " + artist + "...");

    referenceAnalyzer.analyze (title, artist, guarded (std::function<void (bool, ReferenceAnalysis, juce::String)> (
        [this] (bool success, ReferenceAnalysis analysis, juce::String error)
    {
        if (success)
        {
            referenceAnalysis = std::move (analysis);
            postCoachMessage ("Analysis complete! " + juce::String ((int) referenceAnalysis.structure.size())
                              + " sections identified at " + juce::String ((int) referenceAnalysis.tempo) + " BPM in "
                              + referenceAnalysis.key);
        }
        else
        {
            failure = "Analysis failed: " + error;
            postCoachMessage (failure);
        }
        setState (GameState::Briefing);
    })));
}

const Phase* GameEngine::getCurrentPhase() const
{
    if (currentPhaseIndex < 0 || currentPhaseIndex >= (int) phases.size())
        return nullptr;
    return &phases[(size_t) currentPhaseIndex];
}

juce::String GameEngine::extractJsonFromMarkdown (const juce::String& text)
{
    return text::extractJsonFromMarkdown (text);
}

juce::String GameEngine::stripMarkdown (const juce::String& text)
{
    return text::stripMarkdown (text);
}

//==============================================================================
void GameEngine::enterTutorialSetup()
{
    beginNewGeneration();
    tutorialAnalyzer.cancelAll();
    mode = GameMode::Tutorial;
    tutorialAnalysis = {};
    setState (GameState::TutorialSetup);
}

void GameEngine::analyzeTutorial (const juce::String& videoUrl)
{
    beginNewGeneration();
    tutorialAnalyzer.cancelAll();
    setState (GameState::AnalyzingTutorial);
    coachMessages.clear();
    postCoachMessage ("Analyzing tutorial video...");

    auto onComplete = guarded (std::function<void (bool, TutorialAnalysis, juce::String)> (
        [this] (bool success, TutorialAnalysis analysis, juce::String message)
    {
        tutorialAnalysis = std::move (analysis);
        if (success)
        {
            Logger::info ("GameEngine: tutorial analysis complete -- " + juce::String ((int) tutorialAnalysis.phases.size())
                          + " phases, title=" + tutorialAnalysis.meta.title);
            postCoachMessage ("Tutorial analysis complete: " + tutorialAnalysis.meta.title);
        }
        else
        {
            Logger::warning ("GameEngine: tutorial analysis failed -- " + message);
            // Kept as the failure too: the tutorial view shows it, whatever the coach list does.
            failure = "Analysis failed: " + message;
            postCoachMessage (failure);
        }
        setState (GameState::TutorialView);
    }));

    auto onFrames = guarded (std::function<void (TutorialAnalyzer::Frames)> ([this] (TutorialAnalyzer::Frames batch)
    {
        for (auto& [timestamp, image] : batch)
            tutorialAnalysis.frames[timestamp] = image;
        Logger::info ("GameEngine: tutorial frames received -- " + juce::String ((int) batch.size()) + " thumbnails");
        fireStateChanged();
    }));

    tutorialAnalyzer.analyze (videoUrl, std::move (onComplete), std::move (onFrames));
}
} // namespace kavrodaw::game
