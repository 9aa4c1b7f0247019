#include "ui/editor/MainEditor.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "ui/onboarding/ChatBridge.h"
#include "ui/onboarding/OnboardingCoordinator.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "ui/onboarding/SpotlightOverlay.h"
#include "onboarding/UserProfileStore.h"
#include "services/AssistantServices.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/VoiceAssistantAdapter.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/RemixFeature.h"
#include "youtube/DependencyManager.h"

namespace kavrodaw::ui
{
using onboarding::UserProfileStore;

namespace
{
    /** How long a start asked for before the editor has a size keeps waiting for one. */
    constexpr int layoutWaitStepMs = 50;
    constexpr int layoutWaitSteps = 400;

    /** One song-suggestion request through the client (null: none, an empty reply at
        once). The reply, an empty text on failure, or an empty text when the time
        limit passes first: whichever comes first is delivered, later, on the message
        thread; the others are dropped. */
    void sendSongSuggestionRequest (const cloud::LLMClient* client, int timeoutMs, const juce::StringArray& genres,
                                    const juce::String& experience, std::function<void (juce::String)> onDone)
    {
        if (client == nullptr)
        {
            if (onDone)
                onDone ({});
            return;
        }

        auto delivered = std::make_shared<std::atomic<bool>> (false);
        auto deliver = [delivered, onDone = std::move (onDone)] (juce::String text)
        {
            bool expected = false;
            if (! delivered->compare_exchange_strong (expected, true))
                return;
            juce::MessageManager::callAsync ([onDone, text]
            {
                if (onDone)
                    onDone (text);
            });
        };

        juce::Timer::callAfterDelay (timeoutMs, [deliver] { deliver ({}); });
        client->sendCommand (onboarding::buildSongSuggestionUserPrompt (genres, experience),
                             onboarding::kSongSuggestionSystemPrompt, juce::var(), juce::var(),
                             [deliver] (const cloud::LLMClient::Response& response)
                             {
                                 deliver (response.success ? response.text : juce::String());
                             });
    }
} // namespace

void MainEditor::setupOnboardingSurfaces()
{
    spotlightOverlay_ = std::make_unique<onboarding::SpotlightOverlay>();
    addChildComponent (*spotlightOverlay_);
    spotlightOverlay_->setBounds (getLocalBounds());

    // The bridge speaks through the voice assistant while it is on and its speech output
    // is; otherwise it paces the chat lines by their text alone.
    if (aiChatPanel_ != nullptr)
        onboardingChatBridge_ = onboarding::ChatBridge::fromRealSurfaces (
            *aiChatPanel_, std::make_unique<ui::VoiceAssistantAdapter> (voiceAssistant_));
    if (voiceAssistant_ != nullptr)
        onboardingVoiceSwitches_ = std::make_unique<ui::VoiceAssistantSwitches> (*voiceAssistant_);
}

void MainEditor::shutdownOnboarding()
{
    onboardingStartPending_ = false;
    stopOnboarding();
    onboardingChatBridge_.reset();
    onboardingVoiceSwitches_.reset();
    if (spotlightOverlay_ != nullptr)
        removeChildComponent (spotlightOverlay_.get());
    spotlightOverlay_.reset();
}

void MainEditor::stopOnboarding()
{
    // The coordinator leaves its step (which disarms what it waits for), then the
    // questions it left open close and the spotlight comes down.
    onboardingCoordinator_.reset();
    onboarding::DialogHost::withdrawAll (*this);
    if (spotlightOverlay_ != nullptr)
    {
        spotlightOverlay_->clear();
        spotlightOverlay_->hideNow();
    }
}

void MainEditor::maybeStartOnboarding()
{
    Logger::info ("MainEditor: onboarding auto-start disabled -- start it with --onboarding-step audio-device");
}

void MainEditor::requestSongSuggestions (const juce::StringArray& genres, const juce::String& experience,
                                         std::function<void (juce::String)> onDone)
{
    sendSongSuggestionRequest (aiCommandProcessor_ != nullptr ? &aiCommandProcessor_->getLLMClient() : nullptr,
                               songSuggestionTimeoutMs, genres, experience, std::move (onDone));
}

bool MainEditor::runOnboardingNow (bool resetProgress, int stepIndex)
{
    if (onboardingChatBridge_ == nullptr || aiChatPanel_ == nullptr)
    {
        Logger::warning ("MainEditor::runOnboardingNow: chat surface missing -- aborting");
        return false;
    }

    if (getWidth() <= 0 || getHeight() <= 0)
    {
        // Asked for before the window gave the editor its size: the start waits for it.
        const bool firstAsk = ! onboardingStartPending_;
        onboardingStartPending_ = true;
        pendingOnboardingStep_ = stepIndex;
        if (resetProgress)
        {
            UserProfileStore::setOnboardingCompleted (false);
            UserProfileStore::setOnboardingStepIndex (-1);
        }
        if (firstAsk)
        {
            Logger::info ("MainEditor::runOnboardingNow: editor not laid out yet -- starting once it is");
            onboardingStartRetries_ = 0;
            juce::Component::SafePointer<MainEditor> safeThis (this);
            std::shared_ptr<std::function<void()>> retry = std::make_shared<std::function<void()>>();
            *retry = [safeThis, weakRetry = std::weak_ptr<std::function<void()>> (retry)]
            {
                if (safeThis == nullptr || ! safeThis->onboardingStartPending_)
                    return;
                if (safeThis->getWidth() > 0 && safeThis->getHeight() > 0)
                {
                    safeThis->onboardingStartPending_ = false;
                    safeThis->runOnboardingNow (false, safeThis->pendingOnboardingStep_);
                    return;
                }
                if (++safeThis->onboardingStartRetries_ >= layoutWaitSteps)
                {
                    safeThis->onboardingStartPending_ = false;
                    Logger::warning ("MainEditor::runOnboardingNow: editor never laid out -- onboarding not started");
                    return;
                }
                if (auto again = weakRetry.lock())
                    juce::Timer::callAfterDelay (layoutWaitStepMs, [again] { (*again)(); });
            };
            juce::Timer::callAfterDelay (layoutWaitStepMs, [retry] { (*retry)(); });
        }
        return true;
    }
    onboardingStartPending_ = false;

    if (resetProgress)
    {
        UserProfileStore::setOnboardingCompleted (false);
        UserProfileStore::setOnboardingStepIndex (-1);
    }

    if (onboardingCoordinator_ != nullptr)
        Logger::info ("MainEditor: stopping the running onboarding before starting again");
    stopOnboarding();

    showAICommandPanel (true);
    onboardingStarted_ = true;
    buildOnboardingCoordinator();

    if (stepIndex < 0)
    {
        Logger::info ("MainEditor: starting onboarding coordinator (resume/from-zero)");
        onboardingCoordinator_->start();
    }
    else
    {
        Logger::info ("MainEditor: starting onboarding coordinator at step " + juce::String (stepIndex));
        onboardingCoordinator_->startAt (stepIndex);
    }
    return true;
}

void MainEditor::buildOnboardingCoordinator()
{
    juce::Component::SafePointer<MainEditor> safeThis (this);
    const auto post = [safeThis] (void (*action) (MainEditor&))
    {
        return [safeThis, action]
        {
            juce::MessageManager::callAsync ([safeThis, action]
            {
                if (safeThis != nullptr)
                    action (*safeThis);
            });
        };
    };

    onboarding::StepDeps deps;
    deps.chatBridge = onboardingChatBridge_.get();
    deps.spotlight = spotlightOverlay_.get();
    deps.dialogFactory = [safeThis] (onboarding::DialogSpec spec, std::function<void (const onboarding::DialogResult&)> onResult)
    {
        if (safeThis != nullptr)
            onboarding::DialogHost::launchAsync (*safeThis, std::move (spec), std::move (onResult));
    };
    deps.rootComponent = this;
    deps.chatPanel = aiChatPanel_.get();
    deps.openRemixAssistant = post ([] (MainEditor& e) { e.getFeatures().remix().toggleVeriZudoz(); });
    deps.videoImportBlocker = [safeThis]
    {
        if (safeThis == nullptr || safeThis->assistant_ == nullptr)
            return juce::String();
        return safeThis->assistant_->getYouTubeDependencyManager().getMissingToolsText();
    };
    deps.openGamePanel = post ([] (MainEditor& e) { e.getFeatures().game().showGamePanel (true); });
    deps.openAICommandPanel = post ([] (MainEditor& e) { e.showAICommandPanel (true); });
    deps.voiceAssistant = onboardingVoiceSwitches_.get();
    deps.audioDeviceManager = &audioEngine_.getDeviceManager();
    deps.songSuggestions = std::make_shared<onboarding::SongSuggestionPromise>();

    // Bound to the processor there is now; the client keeps no state of its own.
    std::shared_ptr<const cloud::LLMClient> client;
    if (aiCommandProcessor_ != nullptr)
        client = std::make_shared<const cloud::LLMClient> (aiCommandProcessor_->getLLMClient());
    deps.fetchSongSuggestions = [client] (const juce::StringArray& genres, const juce::String& experience,
                                          std::function<void (juce::String)> onDone)
    {
        sendSongSuggestionRequest (client.get(), songSuggestionTimeoutMs, genres, experience, std::move (onDone));
    };

    onboardingCoordinator_ = std::make_unique<onboarding::OnboardingCoordinator> (onboarding::buildDefaultScript (deps));

    // The end of a run is reported from inside the coordinator: it goes on a later turn.
    auto* built = onboardingCoordinator_.get();
    onboardingCoordinator_->onFinished = [safeThis, built]
    {
        juce::MessageManager::callAsync ([safeThis, built]
        {
            if (safeThis == nullptr || safeThis->onboardingCoordinator_.get() != built)
                return;
            auto finished = std::move (safeThis->onboardingCoordinator_);
            finished.reset();
            if (safeThis->spotlightOverlay_ != nullptr)
            {
                safeThis->spotlightOverlay_->clear();
                safeThis->spotlightOverlay_->hideNow();
            }
        });
    };
}
} // namespace kavrodaw::ui
