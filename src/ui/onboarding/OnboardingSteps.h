#pragma once

#include "ui/onboarding/OnboardingStep.h"
#include "ui/onboarding/SpotlightOverlay.h"
#include "onboarding/UserProfileStore.h"

#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::onboarding
{
/** Step 0: explains in a question card why the speaker and microphone come first,
    opens the audio device selector in its own window and, when that closes, switches
    the voice assistant on. Declining goes on without voice. */
class AudioDeviceSetupStep final : public OnboardingStep
{
public:
    explicit AudioDeviceSetupStep (StepDeps deps);
    ~AudioDeviceSetupStep() override;

    juce::Identifier id() const override { return "onboarding.audioDeviceSetup"; }
    void enter() override;
    /** Closes a settings window that is still open, without switching voice on. */
    void exit() override;

    static juce::String getDialogTitle();
    static juce::String getDialogBody();
    static juce::String getOpenSettingsLabel();
    static juce::String getSkipLabel();

    /** The settings window while it is watched, else null. */
    juce::Component* getWatchedSettingsWindow() const;

private:
    class CloseDetector;

    void showExplainerDialog();
    void onExplainerResult (const DialogResult& result);
    void launchJuceAudioSettings();
    void onAudioSettingsClosed();
    void enableVoiceAssistant();

    StepDeps deps;
    bool entered = false;
    std::unique_ptr<CloseDetector> closeDetector;
};

/** Step 1: asks for the user's genres and DAW level, stores them and tells the chat. */
class WelcomeStep final : public OnboardingStep
{
public:
    explicit WelcomeStep (StepDeps deps);
    ~WelcomeStep() override;

    juce::Identifier id() const override { return "onboarding.creativeCalibration"; }
    void enter() override;
    /** Disarms the dialog's result and the pending chat lines. */
    void exit() override;

    static DialogSpec buildDialogSpec();
    static juce::StringArray getExperienceOptions();

private:
    void onDialogResult (const DialogResult& result);

    StepDeps deps;
    bool entered = false;
};

/** Step 2: describes the user to the assistant and greets them by genre. */
class ChatHandoffStep final : public OnboardingStep
{
public:
    struct GreetingEntry
    {
        juce::String genre, greeting, followUp;
    };
    struct Greeting
    {
        juce::String line, followUp;
    };

    explicit ChatHandoffStep (StepDeps deps);
    ~ChatHandoffStep() override;

    juce::Identifier id() const override { return "onboarding.chatHandoff"; }
    void enter() override;
    /** The pushed context stays; a greeting still playing runs nothing when it ends. */
    void exit() override;

    static const std::vector<GreetingEntry>& greetingTable();
    static juce::String buildSystemContext (const juce::StringArray& genres, ExperienceLevel level);
    static Greeting buildGreeting (const juce::StringArray& genres, ExperienceLevel level);

private:
    StepDeps deps;
    bool entered = false;
};

/** One suggested song; both texts non-empty. */
struct SongSuggestion
{
    juce::String title, artist;
};

/** The system prompt of the song-suggestion request. */
extern const char* const kSongSuggestionSystemPrompt;

/** "Genres: ...\nExperience: ...\nSuggest 4 songs." */
juce::String buildSongSuggestionUserPrompt (const juce::StringArray& genres, const juce::String& levelText);

/** The songs of a model reply: at most five, from {"songs": [{title, artist}...]}. A reply
    that is exactly one fenced block is unwrapped first; prose around JSON gives none.
    Replies over maxSongReplyBytes give none. Texts come back fit for display: control
    characters removed, emoji replaced, white space trimmed. */
std::vector<SongSuggestion> parseSongSuggestions (const juce::String& text);

/** Larger replies are not parsed. */
inline constexpr int maxSongReplyBytes = 512 * 1024;

/** Step 3: suggests songs that fit the user's sound and leads on to the remix assistant. */
class CreativePromptStep final : public OnboardingStep
{
public:
    explicit CreativePromptStep (StepDeps deps);
    ~CreativePromptStep() override;

    juce::Identifier id() const override { return "onboarding.creativePrompt"; }
    void enter() override;
    /** Disarms the pending reply, chips and lines. */
    void exit() override;

    static juce::String getBeat1Spoken();
    static juce::String getBeat2Spoken();
    static juce::String getBeat3Spoken();
    static juce::String getBeat5Spoken();
    /** Said instead of the promise to import a video while the tools for it are missing. */
    static juce::String getImportBlockedSpoken();
    /** Typed after "My picks aren't loading": what pasting a link will do, and no more. */
    static juce::String getImportPromiseTyped();
    static juce::String getSongInMindOption();
    /** Why a reply offers no songs: its failure, or what was wrong with its text. */
    static juce::String whyNoSongs (const SongSuggestionReply& reply);

    const std::vector<SongSuggestion>& getSongs() const noexcept { return songs; }

private:
    void decideFetchOrUseCache();
    void proceedWithReply (const SongSuggestionReply& reply);
    void revealSongs();
    /** The paste-a-link lines; with a reason (why no songs came), that too, in its words. */
    void revealEmptyFallback (const juce::String& reason);
    juce::String videoImportBlocker() const;
    void explainBlockedImport (const juce::String& blocker);
    void onChoice (int index);
    void openRemixAndAdvance();

    StepDeps deps;
    std::vector<SongSuggestion> songs;
    bool entered = false;
};

/** Steps 4 to 6: the spotlit tours of the transport, the timeline and a track header. */
class TransportTutorialStep final : public OnboardingStep
{
public:
    explicit TransportTutorialStep (StepDeps deps);
    ~TransportTutorialStep() override;

    juce::Identifier id() const override { return "onboarding.coreOrientation"; }
    void enter() override;
    /** Disarms the tour's pending answer and takes the spotlight down. */
    void exit() override;

    static juce::StringArray getTargetIds();
    /** Reads the experience level from the profile. */
    static juce::String getPrimaryText();
    static juce::String getPrimaryText (ExperienceLevel level);
    static juce::String getSecondaryText();

private:
    StepDeps deps;
    bool entered = false;
};

class TimelineTutorialStep final : public OnboardingStep
{
public:
    explicit TimelineTutorialStep (StepDeps deps);
    ~TimelineTutorialStep() override;

    juce::Identifier id() const override { return "onboarding.timelineTutorial"; }
    void enter() override;
    void exit() override;

    static juce::StringArray getTargetIds();
    static juce::String getPrimaryText();
    static juce::String getSecondaryText();

private:
    StepDeps deps;
    bool entered = false;
};

class TrackTutorialStep final : public OnboardingStep
{
public:
    explicit TrackTutorialStep (StepDeps deps);
    ~TrackTutorialStep() override;

    juce::Identifier id() const override { return "onboarding.trackTutorial"; }
    void enter() override;
    void exit() override;

    static juce::StringArray getTargetIds();
    static juce::StringArray getFallbackTargetIds();
    static juce::String getPrimaryText (ExperienceLevel level);
    static juce::String getSecondaryText (ExperienceLevel level);

private:
    StepDeps deps;
    bool entered = false;
};

/** Step 7: marks onboarding complete, takes the spotlight down and says goodbye. */
class CompletionStep final : public OnboardingStep
{
public:
    explicit CompletionStep (StepDeps deps);
    ~CompletionStep() override;

    juce::Identifier id() const override { return "onboarding.completion"; }
    void enter() override;
    void exit() override;

    static juce::String buildSpokenLine (const IVoiceAssistantControl* voiceAssistant);
    static juce::String getClosingLine();

private:
    StepDeps deps;
    bool entered = false;
};

/** The eight steps of the default script, each with its own copy of the deps. */
std::vector<std::unique_ptr<OnboardingStep>> buildDefaultScript (const StepDeps& deps);

/** One row of the step-name table: short name and identifier, in script order. */
struct OnboardingStepName
{
    const char* shortName;
    const char* identifier;
};

/** The eight rows, in script order. */
const std::vector<OnboardingStepName>& onboardingStepNames();

/** The step index (0 to 7) a name gives: its index in digits (below 8), its short
    name or its identifier, compared trimmed, lower-cased, with '_' and ' ' as '-'
    and without a leading "onboarding.". */
std::optional<int> parseOnboardingStepName (const juce::String& text);

/** "0:audio-device (onboarding.audioDeviceSetup), 1:welcome (...), ..." */
juce::String onboardingStepNamesList();
} // namespace kavrodaw::onboarding

namespace kavrodaw::onboarding::tutorial
{
/** The first component under and including root whose component ID equals id, depth first. */
juce::Component* findChildWithIDRecursive (juce::Component* root, const juce::String& id);

/** The components found for the ids, in their order, each once. */
std::vector<juce::Component*> lookupTargets (juce::Component* root, const juce::StringArray& ids);

/** Spotlights the targets, says the line, then offers "Next" and "Complete" on the
    callout and as chat chips; the first answer fades the spotlight out and runs the
    matching continuation. An armed token that has expired (or reads false) by the
    time an answer or the fade-out arrives runs nothing: the calling step disarms it
    when it is left. Without a chat bridge onNext runs at once.

    The spotlight lights the targets found, or when none is found the fallback ones.
    While the tour is up it looks the names up again every followIntervalMs: a target
    built or rebuilt after the tour began (the track headers come after the window)
    is lit once it exists. */
void runTutorial (const onboarding::StepDeps& deps, const juce::StringArray& targetIds,
                  onboarding::SpotlightOverlay::CalloutText callout, const juce::String& spokenText,
                  std::function<void()> onNext, std::function<void()> onComplete,
                  std::shared_ptr<bool> armed = nullptr, const juce::StringArray& fallbackIds = {});

/** How often a tour on screen looks its targets up again. */
constexpr int followIntervalMs = 250;
} // namespace kavrodaw::onboarding::tutorial
