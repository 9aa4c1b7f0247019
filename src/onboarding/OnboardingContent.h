#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::onboarding
{
/** The 29 genres onboarding offers, as shown and as stored in the profile. */
juce::StringArray getCanonicalGenreOptions();

/** An English list: "open format", "A", "A and B", "A, B, and C". */
juce::String joinGenreList (const juce::StringArray& genres);

/** The sentence that acknowledges a choice of genres. */
juce::String acknowledgementForGenres (const juce::StringArray& genres);
} // namespace kavrodaw::onboarding
