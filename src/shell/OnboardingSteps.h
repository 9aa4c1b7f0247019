#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::startup
{
/** The onboarding step index (0 to 7) for a developer step name: digits give
    that index when below 8; otherwise the text is compared, trimmed, lower-cased,
    with underscores and spaces as hyphens and without a leading "onboarding.",
    with the step ids and telemetry names treated the same way.
*/
std::optional<int> parseOnboardingStepName (const juce::String& name);

/** Every step's index, id and telemetry name, for the start-option error texts. */
juce::String onboardingStepNamesList();
} // namespace kavrodaw::startup
