#pragma once

#include "ui/editor/features/EditorHost.h"

#include <functional>
#include <memory>

namespace kavrodaw::onboarding
{
class ChatBridge;
class OnboardingCoordinator;
class SpotlightOverlay;
struct SongSuggestionReply;
} // namespace kavrodaw::onboarding

namespace kavrodaw::ui
{
class VoiceAssistantSwitches;

/** Onboarding: the spotlight, the chat bridge and the coordinator of a run. */
class OnboardingFeature final : public EditorFeature
{
public:
    explicit OnboardingFeature (EditorHost& host);
    ~OnboardingFeature() override;

    /** The spotlight (hidden) and the chat bridge over the chat panel. */
    void start() override;
    /** Onboarding's part of the teardown: the coordinator, the chat bridge, the spotlight. */
    void shutdown() override;

    /** Starts onboarding (resetting the stored progress when asked) at the step, or at the
        stored resume point for a negative index. A run still going is stopped first.
        Before the editor has a size the start waits until it has one. False, with the
        reason logged, when there is no chat to talk through. */
    bool runOnboardingNow (bool resetProgress, int stepIndex);

    /** The onboarding's spotlight (once the editor is whole), its chat bridge (when the chat
        panel exists) and the running coordinator (null when no run is going). */
    onboarding::SpotlightOverlay* getSpotlightOverlay() noexcept { return spotlightOverlay_.get(); }
    onboarding::ChatBridge* getOnboardingChatBridge() noexcept { return onboardingChatBridge_.get(); }
    onboarding::OnboardingCoordinator* getOnboardingCoordinator() noexcept { return onboardingCoordinator_.get(); }
    /** Onboarding never starts by itself: this only says so in the log. */
    void maybeStartOnboarding();
    /** One language-model request for songs that fit; onDone runs once on the message
        thread with the reply, or with no text and the reason on failure (the service's
        words) or after the time limit. */
    void requestSongSuggestions (const juce::StringArray& genres, const juce::String& experience,
                                 std::function<void (onboarding::SongSuggestionReply)> onDone);
    static constexpr int songSuggestionTimeoutMs = 4000;

private:
    void buildOnboardingCoordinator();
    /** Stops a run: the coordinator goes, its dialogs close and the spotlight is cleared and hidden. */
    void stopOnboarding();

    EditorHost& host_;
    // The spotlight over the editor, the chat bridge over the chat panel and the coordinator
    // of a run; torn down in that reverse order before the chat panel goes.
    std::unique_ptr<onboarding::SpotlightOverlay> spotlightOverlay_;
    std::unique_ptr<onboarding::ChatBridge> onboardingChatBridge_;
    // The assistant's switches as the steps use them (none without an assistant).
    std::unique_ptr<VoiceAssistantSwitches> onboardingVoiceSwitches_;
    std::unique_ptr<onboarding::OnboardingCoordinator> onboardingCoordinator_;
    bool onboardingStarted_ = false;
    // A start asked for before the editor had a size: its arguments, and whether one waits.
    bool onboardingStartPending_ = false;
    int pendingOnboardingStep_ = -1;
    int onboardingStartRetries_ = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OnboardingFeature)
    JUCE_DECLARE_NON_COPYABLE (OnboardingFeature)
};
} // namespace kavrodaw::ui
