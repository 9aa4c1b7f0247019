#include "ui/editor/features/OnboardingFeature.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "ui/onboarding/ChatBridge.h"
#include "ui/onboarding/OnboardingCoordinator.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "ui/onboarding/SpotlightOverlay.h"
#include "onboarding/UserProfileStore.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/VoiceAssistantAdapter.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/VoiceFeature.h"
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
                                    const juce::String& experience, std::function<void (onboarding::SongSuggestionReply)> onDone)
    {
        if (client == nullptr)
        {
            if (onDone)
                onDone ({ {}, "The chat assistant is not available, so no language model can be asked." });
            return;
        }

        auto delivered = std::make_shared<std::atomic<bool>> (false);
        auto deliver = [delivered, onDone = std::move (onDone)] (onboarding::SongSuggestionReply reply)
        {
            bool expected = false;
            if (! delivered->compare_exchange_strong (expected, true))
                return;
            juce::MessageManager::callAsync ([onDone, reply]
            {
                if (onDone)
                    onDone (reply);
            });
        };

        juce::Timer::callAfterDelay (timeoutMs, [deliver, timeoutMs]
        {
            const auto seconds = timeoutMs % 1000 == 0 ? juce::String (timeoutMs / 1000) : juce::String (timeoutMs / 1000.0, 1);
            deliver ({ {}, "The language model did not answer within " + seconds + " seconds." });
        });
        client->sendCommand (onboarding::buildSongSuggestionUserPrompt (genres, experience),
                             onboarding::kSongSuggestionSystemPrompt, juce::var(), juce::var(),
                             [deliver] (const cloud::LLMClient::Response& response)
                             {
                                 if (response.success)
                                     deliver ({ response.text, {} });
                                 else
                                     deliver ({ {}, response.text.trim().isNotEmpty() ? response.text.trim()
                                                                                      : juce::String ("The language model failed without a reason.") });
                             });
    }
} // namespace

OnboardingFeature::OnboardingFeature (EditorHost& host) : host_ (host) {}

OnboardingFeature::~OnboardingFeature() = default;

void OnboardingFeature::start()
{
    auto& editor = host_.getEditorComponent();
    spotlightOverlay_ = std::make_unique<onboarding::SpotlightOverlay>();
    editor.addChildComponent (*spotlightOverlay_);
    spotlightOverlay_->setBounds (editor.getLocalBounds());

    // The bridge speaks through the voice assistant while it is on and its speech output
    // is; otherwise it paces the chat lines by their text alone.
    auto* chatPanel = host_.getFeatures().chat().getAIChatPanel();
    auto* voiceAssistant = host_.getFeatures().voice().getVoiceAssistant();
    if (chatPanel != nullptr)
        onboardingChatBridge_ = onboarding::ChatBridge::fromRealSurfaces (
            *chatPanel, std::make_unique<ui::VoiceAssistantAdapter> (voiceAssistant));
    if (voiceAssistant != nullptr)
        onboardingVoiceSwitches_ = std::make_unique<ui::VoiceAssistantSwitches> (*voiceAssistant);
}

void OnboardingFeature::shutdown()
{
    onboardingStartPending_ = false;
    stopOnboarding();
    onboardingChatBridge_.reset();
    onboardingVoiceSwitches_.reset();
    if (spotlightOverlay_ != nullptr)
        host_.getEditorComponent().removeChildComponent (spotlightOverlay_.get());
    spotlightOverlay_.reset();
}

void OnboardingFeature::stopOnboarding()
{
    // The coordinator leaves its step (which disarms what it waits for), then the
    // questions it left open close and the spotlight comes down.
    onboardingCoordinator_.reset();
    onboarding::DialogHost::withdrawAll (host_.getEditorComponent());
    if (spotlightOverlay_ != nullptr)
    {
        spotlightOverlay_->clear();
        spotlightOverlay_->hideNow();
    }
}

void OnboardingFeature::maybeStartOnboarding()
{
    Logger::info ("MainEditor: onboarding auto-start disabled -- start it with --onboarding-step audio-device");
}

void OnboardingFeature::requestSongSuggestions (const juce::StringArray& genres, const juce::String& experience,
                                                std::function<void (onboarding::SongSuggestionReply)> onDone)
{
    sendSongSuggestionRequest (&host_.getAssistant().getCommandProcessor().getLLMClient(), songSuggestionTimeoutMs, genres,
                               experience, std::move (onDone));
}

bool OnboardingFeature::runOnboardingNow (bool resetProgress, int stepIndex)
{
    auto& editor = host_.getEditorComponent();
    if (onboardingChatBridge_ == nullptr || host_.getFeatures().chat().getAIChatPanel() == nullptr)
    {
        Logger::warning ("MainEditor::runOnboardingNow: chat surface missing -- aborting");
        return false;
    }

    if (editor.getWidth() <= 0 || editor.getHeight() <= 0)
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
            juce::WeakReference<OnboardingFeature> safeThis (this);
            std::shared_ptr<std::function<void()>> retry = std::make_shared<std::function<void()>>();
            *retry = [safeThis, weakRetry = std::weak_ptr<std::function<void()>> (retry)]
            {
                if (safeThis == nullptr || ! safeThis->onboardingStartPending_)
                    return;
                const auto& laidOut = safeThis->host_.getEditorComponent();
                if (laidOut.getWidth() > 0 && laidOut.getHeight() > 0)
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

    host_.getFeatures().chat().showAICommandPanel (true);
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

void OnboardingFeature::buildOnboardingCoordinator()
{
    juce::WeakReference<OnboardingFeature> safeThis (this);
    const auto post = [safeThis] (void (*action) (EditorHost&))
    {
        return [safeThis, action]
        {
            juce::MessageManager::callAsync ([safeThis, action]
            {
                if (safeThis != nullptr)
                    action (safeThis->host_);
            });
        };
    };

    onboarding::StepDeps deps;
    deps.chatBridge = onboardingChatBridge_.get();
    deps.spotlight = spotlightOverlay_.get();
    deps.dialogFactory = [safeThis] (onboarding::DialogSpec spec, std::function<void (const onboarding::DialogResult&)> onResult)
    {
        if (safeThis != nullptr)
            onboarding::DialogHost::launchAsync (safeThis->host_.getEditorComponent(), std::move (spec), std::move (onResult));
    };
    deps.rootComponent = &host_.getEditorComponent();
    deps.chatPanel = host_.getFeatures().chat().getAIChatPanel();
    deps.openRemixAssistant = post ([] (EditorHost& e) { e.getFeatures().remix().toggleVeriZudoz(); });
    deps.videoImportBlocker = [safeThis]
    {
        if (safeThis == nullptr)
            return juce::String();
        return safeThis->host_.getAssistant().getYouTubeDependencyManager().getMissingToolsText();
    };
    deps.openGamePanel = post ([] (EditorHost& e) { e.showFloatingPanel (EditorHost::FloatingPanel::game, true); });
    deps.openAICommandPanel = post ([] (EditorHost& e) { e.getFeatures().chat().showAICommandPanel (true); });
    deps.voiceAssistant = onboardingVoiceSwitches_.get();
    deps.audioDeviceManager = &host_.getSession().getAudioEngine().getDeviceManager();
    deps.songSuggestions = std::make_shared<onboarding::SongSuggestionPromise>();

    // Bound to the processor there is now; the client keeps no state of its own.
    auto client = std::make_shared<const cloud::LLMClient> (host_.getAssistant().getCommandProcessor().getLLMClient());
    deps.fetchSongSuggestions = [client] (const juce::StringArray& genres, const juce::String& experience,
                                          std::function<void (onboarding::SongSuggestionReply)> onDone)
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
