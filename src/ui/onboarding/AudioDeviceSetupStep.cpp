#include "ui/onboarding/OnboardingSteps.h"

#include "app/Logger.h"
#include "ui/onboarding/ChatBridge.h"
#include "ui/SelfSizingContent.h"
#include "ui/Theme.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace kavrodaw::onboarding
{
/** Watches the settings window and runs onClosed once when it is deleted. */
class AudioDeviceSetupStep::CloseDetector final : public juce::ComponentListener
{
public:
    CloseDetector (juce::Component& window, std::function<void()> closed)
        : watched (&window), onClosed (std::move (closed))
    {
        window.addComponentListener (this);
    }

    ~CloseDetector() override
    {
        if (watched != nullptr)
            watched->removeComponentListener (this);
    }

    void componentBeingDeleted (juce::Component&) override
    {
        watched = nullptr;
        // The function may destroy this detector: it runs from a copy.
        auto fn = std::exchange (onClosed, nullptr);
        if (fn)
            fn();
    }

    juce::Component* watched = nullptr;
    std::function<void()> onClosed;
};

AudioDeviceSetupStep::AudioDeviceSetupStep (StepDeps d) : deps (std::move (d)) {}
AudioDeviceSetupStep::~AudioDeviceSetupStep() { disarm(); }

juce::String AudioDeviceSetupStep::getDialogTitle() { return "Set your audio device"; }

juce::String AudioDeviceSetupStep::getDialogBody()
{
    return "I'd like to talk to you and listen for your wake word, but first you should pick the right speaker and "
           "microphone -- especially if you have multiple audio devices plugged in.\n\n"
           "Click 'Open audio settings' to choose your devices. The settings panel has a 'Test' button next to the "
           "output -- use it to confirm sound is coming from the right speaker before you close the panel.\n\n"
           "If you'd rather skip this for now, the assistant will stay silent and the rest of onboarding will be "
           "text-only. You can change devices any time from the menu later.";
}

juce::String AudioDeviceSetupStep::getOpenSettingsLabel() { return "Open audio settings"; }
juce::String AudioDeviceSetupStep::getSkipLabel() { return "Skip for now"; }

juce::Component* AudioDeviceSetupStep::getWatchedSettingsWindow() const
{
    return closeDetector != nullptr ? closeDetector->watched : nullptr;
}

void AudioDeviceSetupStep::enter()
{
    if (entered)
        return;
    entered = true;

    if (deps.voiceAssistant == nullptr || deps.audioDeviceManager == nullptr)
    {
        Logger::warning ("AudioDeviceSetupStep: missing deps -- skipping");
        advance();
        return;
    }
    if (! deps.dialogFactory)
    {
        Logger::warning ("AudioDeviceSetupStep: no dialogFactory -- skipping");
        advance();
        return;
    }
    showExplainerDialog();
}

void AudioDeviceSetupStep::showExplainerDialog()
{
    DialogSpec spec;
    spec.title = getDialogTitle();
    spec.body = getDialogBody();
    spec.submitLabel = getOpenSettingsLabel();
    spec.cancelLabel = getSkipLabel();
    spec.allowDismiss = true;
    deps.dialogFactory (std::move (spec), guarded ([this] (const DialogResult& result) { onExplainerResult (result); }));
}

void AudioDeviceSetupStep::onExplainerResult (const DialogResult& result)
{
    if (result.submitted)
    {
        launchJuceAudioSettings();
        return;
    }
    Logger::info ("AudioDeviceSetupStep: user skipped audio setup");
    advance();
}

void AudioDeviceSetupStep::launchJuceAudioSettings()
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (*deps.audioDeviceManager, 0, 2, 0, 2, false,
                                                                          false, false, false);
    selector->setSize (500, 270);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new ui::SelfSizingContent (std::move (selector)));
    options.dialogTitle = "Audio Device Settings";
    options.dialogBackgroundColour = ui::getTheme().windowBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
    {
        Logger::warning ("AudioDeviceSetupStep: the audio settings window did not open -- continuing");
        onAudioSettingsClosed();
        return;
    }

    closeDetector = std::make_unique<CloseDetector> (*window, guarded ([this]
    {
        closeDetector.reset();
        onAudioSettingsClosed();
    }));
}

void AudioDeviceSetupStep::onAudioSettingsClosed()
{
    enableVoiceAssistant();
    advance();
}

void AudioDeviceSetupStep::enableVoiceAssistant()
{
    if (deps.voiceAssistant == nullptr)
        return;
    deps.voiceAssistant->setSpeechOutputEnabled (true);
    deps.voiceAssistant->setMicEnabled (true);
    deps.voiceAssistant->setEnabled (true);
    Logger::info ("AudioDeviceSetupStep: voice assistant enabled");
}

void AudioDeviceSetupStep::exit()
{
    disarm();
    if (closeDetector == nullptr)
        return;

    // A window still open when the step is left (a restart, the editor closing) closes
    // without a result: nothing waits for it any more.
    juce::Component::SafePointer<juce::Component> window (closeDetector->watched);
    closeDetector.reset();
    if (window != nullptr)
        window->exitModalState (0);
}

//==============================================================================
CompletionStep::CompletionStep (StepDeps d) : deps (std::move (d)) {}
CompletionStep::~CompletionStep() { disarm(); }

juce::String CompletionStep::buildSpokenLine (const IVoiceAssistantControl* voiceAssistant)
{
    const auto wake = voiceAssistant != nullptr ? voiceAssistant->getWakeWord() : juce::String ("Kavro");
    return "That's your studio. Say '" + wake + "' or type anything.";
}

juce::String CompletionStep::getClosingLine() { return "I'm here the whole time. Have fun."; }

void CompletionStep::enter()
{
    if (entered)
    {
        Logger::warning ("CompletionStep::enter called twice -- ignoring");
        return;
    }
    entered = true;

    UserProfileStore::setOnboardingCompleted (true);
    Logger::info ("CompletionStep: onboarding marked complete");

    if (deps.spotlight != nullptr)
    {
        deps.spotlight->clear();
        deps.spotlight->animateOut (250, nullptr);
    }

    if (deps.chatBridge == nullptr)
    {
        Logger::warning ("CompletionStep: no chat bridge -- completing without farewell");
        advance();
        return;
    }

    deps.chatBridge->popSystemContext();
    deps.chatBridge->speakAndType (buildSpokenLine (deps.voiceAssistant), guarded ([this]
    {
        deps.chatBridge->typeOnly (getClosingLine());
        advance();
    }));
}

void CompletionStep::exit() { disarm(); }
} // namespace kavrodaw::onboarding
