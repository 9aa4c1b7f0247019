#pragma once

#include "ui/onboarding/DialogHost.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw::onboarding
{
class IChatBridge;
class SpotlightOverlay;

/** What the onboarding steps use of the voice assistant: its switches and its wake
    phrase. The editor adapts its assistant to this; without one the pointer is null
    and the steps run text-only. Message thread only.
*/
class IVoiceAssistantControl
{
public:
    virtual ~IVoiceAssistantControl() = default;

    virtual void setSpeechOutputEnabled (bool enabled) = 0;
    virtual void setMicEnabled (bool enabled) = 0;
    virtual void setEnabled (bool enabled) = 0;
    virtual juce::String getWakeWord() const = 0;
};

/** What a song-suggestion request came back with: the model's text, or why there is
    none (the service's or the client's own words, or the time limit). A plain text
    converts to a reply with no failure. */
struct SongSuggestionReply
{
    SongSuggestionReply (juce::String replyText = {}, juce::String whyNone = {}) // NOLINT: a text is a reply
        : text (std::move (replyText)), failure (std::move (whyNone))
    {
    }

    juce::String text;
    juce::String failure;
};

/** One song-suggestion reply shared by the steps of one run: the welcome step fills
    it when it asks in the background, the creative prompt step reads it. */
struct SongSuggestionPromise
{
    std::atomic<bool> ready { false };
    juce::String json;
    juce::String failure; // why json is empty, when the request failed
    std::mutex lock;
};

/** Everything a step is given, by value; pointers are not owned and may be null. */
struct StepDeps
{
    using DialogFactory = std::function<void (DialogSpec, std::function<void (const DialogResult&)>)>;
    using SongSuggestionFetcher
        = std::function<void (const juce::StringArray& genres, const juce::String& level, std::function<void (SongSuggestionReply)>)>;

    IChatBridge* chatBridge = nullptr;
    SpotlightOverlay* spotlight = nullptr;
    DialogFactory dialogFactory;
    juce::Component* rootComponent = nullptr;
    juce::Component* chatPanel = nullptr;
    std::function<void()> openRemixAssistant;
    /** Why a video's audio cannot be imported on this computer (what is missing and how to
        install it); empty, or not set, when it can. */
    std::function<juce::String()> videoImportBlocker;
    std::function<void()> openGamePanel;
    std::function<void()> openAICommandPanel;
    IVoiceAssistantControl* voiceAssistant = nullptr;
    juce::AudioDeviceManager* audioDeviceManager = nullptr;
    std::shared_ptr<SongSuggestionPromise> songSuggestions;
    SongSuggestionFetcher fetchSongSuggestions;
};

/** One step of the onboarding script. The coordinator sets onAdvance and onSkip before
    enter() and clears them before exit(); a step calls a copy of them (see next()),
    never the member, because the coordinator may clear them and enter the next step
    while it handles the call. Message thread only.
*/
class OnboardingStep
{
public:
    virtual ~OnboardingStep() = default;

    virtual juce::Identifier id() const = 0;
    virtual void enter() = 0;
    virtual void exit() = 0;

    std::function<void()> onAdvance;
    std::function<void()> onSkip;

protected:
    /** Calls a copy of onAdvance when it is set. */
    void advance() const
    {
        if (auto fn = onAdvance)
            fn();
    }
    /** Calls a copy of onSkip when it is set. */
    void skip() const
    {
        if (auto fn = onSkip)
            fn();
    }

    /** A continuation that runs the function only while the step is armed: exit()
        of a step that uses it calls disarm(), and its destruction does too. */
    template <typename Fn>
    auto guarded (Fn fn) const
    {
        return [token = std::weak_ptr<bool> (armed), fn = std::move (fn)] (auto&&... args)
        {
            if (auto alive = token.lock(); alive != nullptr && *alive)
                fn (std::forward<decltype (args)> (args)...);
        };
    }
    void disarm()
    {
        *armed = false;
        armed = std::make_shared<bool> (true);
    }
    /** The current arming flag: false once the step disarms. */
    std::shared_ptr<bool> armedFlag() const { return armed; }

private:
    std::shared_ptr<bool> armed = std::make_shared<bool> (true);
};
} // namespace kavrodaw::onboarding
