#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::startup
{
/** The onboarding step index (0 to 7) a "--onboarding-step" value names: the index in
    digits, a step's short name or its identifier (the onboarding's one table). */
std::optional<int> parseOnboardingStepName (const juce::String& name);

/** Every step's index, short name and identifier, for the start option's error texts. */
juce::String onboardingStepNamesList();
} // namespace kavrodaw::startup
