#include "shell/OnboardingSteps.h"

#include "onboarding/OnboardingSteps.h"

namespace kavrodaw::startup
{
std::optional<int> parseOnboardingStepName (const juce::String& name)
{
    return onboarding::parseOnboardingStepName (name);
}

juce::String onboardingStepNamesList()
{
    return onboarding::onboardingStepNamesList();
}
} // namespace kavrodaw::startup
