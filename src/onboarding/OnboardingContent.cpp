#include "onboarding/OnboardingContent.h"

namespace kavrodaw::onboarding
{
juce::StringArray getCanonicalGenreOptions()
{
    return { "Hip-Hop / Rap", "Trap", "Drill", "Plugg / PluggnB", "Rage", "Phonk", "Emo Rap", "Hyperpop",
             "Country Rap", "R&B / Soul", "Pop", "Bedroom Pop", "Country", "Electronic / Dance", "House / Club",
             "DnB (Drum and Bass)", "Jersey Club / Footwork", "Lo-fi / Chill", "Afrobeats / Afropop", "Amapiano",
             "Reggaeton", "Latin Trap", "Dancehall", "K-pop", "Rock / Alt", "Metal / Hardcore", "Experimental",
             "Soundtrack / Cinematic", "Other" };
}

juce::String joinGenreList (const juce::StringArray& genres)
{
    const int count = genres.size();
    if (count == 0)
        return "open format";
    if (count == 1)
        return genres[0];
    if (count == 2)
        return genres[0] + " and " + genres[1];

    juce::String text = genres[0];
    for (int i = 1; i < count - 1; ++i)
        text << ", " << genres[i];
    return text + ", and " + genres[count - 1];
}

juce::String acknowledgementForGenres (const juce::StringArray& genres)
{
    if (genres.isEmpty())
        return "Got it. Let's keep going.";
    return "Got it -- " + joinGenreList (genres) + ". Let's keep going.";
}
} // namespace kavrodaw::onboarding
