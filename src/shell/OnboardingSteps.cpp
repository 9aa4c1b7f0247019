#include "shell/OnboardingSteps.h"

namespace kavrodaw::startup
{
namespace
{
    struct Step
    {
        const char* id;
        const char* telemetryName;
    };

    constexpr Step steps[] = {
        { "audio-device", "onboarding.audioDeviceSetup" },
        { "welcome", "onboarding.creativeCalibration" },
        { "chat-handoff", "onboarding.chatHandoff" },
        { "creative-prompt", "onboarding.creativePrompt" },
        { "transport", "onboarding.coreOrientation" },
        { "timeline-tutorial", "onboarding.timelineTutorial" },
        { "track-tutorial", "onboarding.trackTutorial" },
        { "completion", "onboarding.completion" },
    };

    juce::String normalise (const juce::String& text)
    {
        auto s = text.trim().toLowerCase().replaceCharacter ('_', '-').replaceCharacter (' ', '-');
        if (s.startsWith ("onboarding."))
            s = s.substring (11);
        return s;
    }
} // namespace

std::optional<int> parseOnboardingStepName (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789"))
    {
        const auto digits = trimmed.trimCharactersAtStart ("0");
        if (digits.isEmpty())
            return 0;
        if (digits.length() == 1 && digits.getIntValue() < (int) std::size (steps))
            return digits.getIntValue();
        return std::nullopt;
    }

    const auto key = normalise (name);
    if (key.isEmpty())
        return std::nullopt;

    for (int i = 0; i < (int) std::size (steps); ++i)
        if (key == normalise (steps[i].id) || key == normalise (steps[i].telemetryName))
            return i;

    return std::nullopt;
}

juce::String onboardingStepNamesList()
{
    juce::StringArray items;
    for (int i = 0; i < (int) std::size (steps); ++i)
        items.add (juce::String (i) + " " + steps[i].id + " (" + steps[i].telemetryName + ")");
    return items.joinIntoString (", ");
}
} // namespace kavrodaw::startup
