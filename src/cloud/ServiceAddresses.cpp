#include "cloud/ServiceAddresses.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"

namespace kavrodaw::cloud
{
juce::String defaultServiceBaseUrl (OutsideService service)
{
    switch (service)
    {
        case OutsideService::runPod:    return "https://api.runpod.ai";
        case OutsideService::openAI:    return "https://api.openai.com";
        case OutsideService::anthropic: return "https://api.anthropic.com";
        case OutsideService::freesound: return "https://freesound.org";
        case OutsideService::gemini:    return "https://generativelanguage.googleapis.com";
    }
    return {};
}

juce::String serviceBaseUrl (OutsideService service)
{
    const char* variable = nullptr;
    juce::String stored;
    switch (service)
    {
        case OutsideService::runPod:    variable = "KAVRO_RUNPOD_BASE_URL";    stored = AppSettings::getRunPodBaseUrl(); break;
        case OutsideService::openAI:    variable = "KAVRO_OPENAI_BASE_URL";    stored = AppSettings::getOpenAIBaseUrl(); break;
        case OutsideService::anthropic: variable = "KAVRO_ANTHROPIC_BASE_URL"; stored = AppSettings::getAnthropicBaseUrl(); break;
        case OutsideService::freesound: variable = "KAVRO_FREESOUND_BASE_URL"; stored = AppSettings::getFreesoundBaseUrl(); break;
        case OutsideService::gemini:    variable = "KAVRO_GEMINI_BASE_URL";    stored = AppSettings::getText (juce::Identifier ("geminiBaseUrl")); break;
    }

    auto chosen = juce::SystemStats::getEnvironmentVariable (variable, {}).trim();
    if (chosen.isEmpty())
        chosen = stored.trim();
    if (chosen.isEmpty())
        chosen = defaultServiceBaseUrl (service);
    while (chosen.endsWithChar ('/'))
        chosen = chosen.dropLastCharacters (1);
    return chosen;
}

bool mayCarryKeyTo (const juce::String& url, const juce::String& clientName)
{
    if (kavrodaw::mayCarryCredentials (url))
        return true;
    Logger::warning (clientName + ": refusing to send a key to " + kavrodaw::originOf (url)
                     + " (only https, or http on this machine)");
    return false;
}
} // namespace kavrodaw::cloud
