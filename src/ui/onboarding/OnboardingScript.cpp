#include "ui/onboarding/OnboardingSteps.h"

#include "app/Logger.h"

namespace kavrodaw::onboarding
{
const std::vector<OnboardingStepName>& onboardingStepNames()
{
    static const std::vector<OnboardingStepName> names {
        { "audio-device", "onboarding.audioDeviceSetup" },
        { "welcome", "onboarding.creativeCalibration" },
        { "chat-handoff", "onboarding.chatHandoff" },
        { "creative-prompt", "onboarding.creativePrompt" },
        { "transport", "onboarding.coreOrientation" },
        { "timeline-tutorial", "onboarding.timelineTutorial" },
        { "track-tutorial", "onboarding.trackTutorial" },
        { "completion", "onboarding.completion" },
    };
    return names;
}

namespace
{
    juce::String canonicalise (const juce::String& text)
    {
        auto s = text.trim().toLowerCase().replaceCharacter ('_', '-').replaceCharacter (' ', '-');
        if (s.startsWith ("onboarding."))
            s = s.substring (11);
        return s;
    }
} // namespace

std::optional<int> parseOnboardingStepName (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;

    const auto& names = onboardingStepNames();
    const auto trimmed = text.trim();
    if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789"))
    {
        // Leading zeros count for nothing; anything longer than one digit is past the script.
        const auto digits = trimmed.trimCharactersAtStart ("0");
        if (digits.isEmpty())
            return 0;
        if (digits.length() == 1 && digits.getIntValue() < (int) names.size())
            return digits.getIntValue();
        return std::nullopt;
    }

    const auto key = canonicalise (text);
    if (key.isEmpty())
        return std::nullopt;

    for (int i = 0; i < (int) names.size(); ++i)
        if (key == names[(size_t) i].shortName || key == canonicalise (names[(size_t) i].identifier))
            return i;

    return std::nullopt;
}

juce::String onboardingStepNamesList()
{
    juce::StringArray items;
    const auto& names = onboardingStepNames();
    for (int i = 0; i < (int) names.size(); ++i)
        items.add (juce::String (i) + ":" + names[(size_t) i].shortName + " (" + names[(size_t) i].identifier + ")");
    return items.joinIntoString (", ");
}

std::vector<std::unique_ptr<OnboardingStep>> buildDefaultScript (const StepDeps& deps)
{
    std::vector<std::unique_ptr<OnboardingStep>> steps;
    steps.push_back (std::make_unique<AudioDeviceSetupStep> (deps));
    steps.push_back (std::make_unique<WelcomeStep> (deps));
    steps.push_back (std::make_unique<ChatHandoffStep> (deps));
    steps.push_back (std::make_unique<CreativePromptStep> (deps));
    steps.push_back (std::make_unique<TransportTutorialStep> (deps));
    steps.push_back (std::make_unique<TimelineTutorialStep> (deps));
    steps.push_back (std::make_unique<TrackTutorialStep> (deps));
    steps.push_back (std::make_unique<CompletionStep> (deps));
    Logger::info ("OnboardingScript: built default script with " + juce::String ((int) steps.size()) + " steps");
    return steps;
}
} // namespace kavrodaw::onboarding
