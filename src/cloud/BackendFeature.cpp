#include "cloud/BackendFeature.h"

namespace kavrodaw::cloud
{
namespace
{
    struct FeatureTexts
    {
        const char* prefix;
        const char* signIn;
        const char* timedOut;
    };

    const FeatureTexts& textsFor (BackendFeature feature)
    {
        static const FeatureTexts table[] = {
            { "Transcription", "Sign in to use cloud transcription.", "Transcription timed out. Try a shorter clip or run it again." },
            { "Speech recognition", "Sign in to use the voice assistant.", "Speech recognition timed out. Try again." },
            { "Text-to-speech", "Sign in to use spoken responses.", "Text-to-speech timed out. Try again." },
            { "Chord generation", "Sign in to use cloud chord generation.", "Chord generation timed out. Try again or use fewer bars." },
            { "Music generation", "Sign in to use cloud music generation.", "Music generation timed out. Try a shorter duration or try again." },
            { "MiniMax generation", "Sign in to use MiniMax music generation.", "MiniMax generation timed out. Try again." },
            { "MIDI arrangement", "Sign in to use AI MIDI arrangement.", "MIDI arrangement timed out. Try a simpler prompt or try again." },
            { "Stem separation", "Sign in to use cloud stem separation.", "Stem separation timed out. Try a shorter clip or try again." },
        };
        static const FeatureTexts fallback { "Backend request", "Sign in to use this feature.", "Request timed out." };

        const auto index = (int) feature;
        return index >= 0 && index < (int) std::size (table) ? table[index] : fallback;
    }
} // namespace

juce::String formatUserFacingError (BackendFeature feature, const juce::String& code, const juce::String& message)
{
    const auto& texts = textsFor (feature);

    if (code == "auth_missing" || code == "auth_invalid" || code == "auth_expired")
        return texts.signIn;
    if (code == "rate_limited")
        return "Too many requests. Please wait a moment and try again.";
    if (code == "upstream_timeout")
        return texts.timedOut;

    juce::String text (texts.prefix);
    text << " failed";
    if (code.isNotEmpty())
        text << " (" << code << ")";
    if (message.isNotEmpty())
        text << ": " << message;
    else
        text << ".";
    return text;
}
} // namespace kavrodaw::cloud
