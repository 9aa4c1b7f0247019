#include "ui/settings/AISettingsSnapshot.h"

#include "app/AppSettings.h"

#include <mutex>

namespace kavrodaw::ui
{
AISettingsSnapshot AISettingsSnapshot::capture()
{
    AISettingsSnapshot s;
    s.preferredAIProvider = AppSettings::getPreferredAIProvider();
    s.anthropicApiKey = AppSettings::getAnthropicApiKey();
    s.openAIApiKey = AppSettings::getOpenAIApiKey();
    s.aiModelTier = AppSettings::getAIModelTier();
    s.voiceAssistantEnabled = AppSettings::getVoiceAssistantEnabled();
    s.voiceAssistantVoice = AppSettings::getVoiceAssistantVoice();
    s.voiceAssistantRandomVoice = AppSettings::getVoiceAssistantRandomVoice();
    s.voiceAssistantWakeWord = AppSettings::getVoiceAssistantWakeWord();
    s.googleGeminiApiKey = AppSettings::getGoogleGeminiApiKey();
    s.geminiModelPresetIndex = AppSettings::getGeminiModelPresetIndex();
    s.geminiCustomGenerateUrl = AppSettings::getGeminiCustomGenerateUrl();
    s.freesoundApiKey = AppSettings::getFreesoundApiKey();
    s.apiKeySource = AppSettings::getApiKeySource();
    s.gatewayBaseUrl = AppSettings::getGatewayBaseUrl();
    s.runPodApiKey = AppSettings::getRunPodApiKey();
    s.allegroEndpointId = AppSettings::getRunPodEndpointId ("allegro");
    s.musicLangEndpointId = AppSettings::getRunPodEndpointId ("musiclang");
    s.midiAdvancedEndpointId = AppSettings::getRunPodEndpointId ("midiadvanced");
    s.synthDesignEndpointId = AppSettings::getRunPodEndpointId ("synthdesign");
    return s;
}

juce::StringArray AISettingsSnapshot::storeChanges (const AISettingsSnapshot& e) const
{
    // One lock around the whole save, so no other writer lands between two of its keys.
    std::lock_guard<std::recursive_mutex> lock (AppSettings::getLock());
    juce::StringArray written;

    const auto store = [&written] (bool changed, const char* key, auto&& write)
    {
        if (changed)
        {
            write();
            written.add (key);
        }
    };

    store (e.preferredAIProvider != preferredAIProvider, "aiProvider", [&] { AppSettings::setPreferredAIProvider (e.preferredAIProvider); });
    store (e.anthropicApiKey != anthropicApiKey, "anthropicApiKey", [&] { AppSettings::setAnthropicApiKey (e.anthropicApiKey); });
    store (e.openAIApiKey != openAIApiKey, "openaiApiKey", [&] { AppSettings::setOpenAIApiKey (e.openAIApiKey); });
    store (e.aiModelTier != aiModelTier, "aiModelTier", [&] { AppSettings::setAIModelTier (e.aiModelTier); });
    store (e.voiceAssistantEnabled != voiceAssistantEnabled, "featureFlags",
           [&] { AppSettings::setVoiceAssistantEnabled (e.voiceAssistantEnabled); });
    store (e.voiceAssistantVoice != voiceAssistantVoice, "voiceAssistantVoice", [&] { AppSettings::setVoiceAssistantVoice (e.voiceAssistantVoice); });
    store (e.voiceAssistantRandomVoice != voiceAssistantRandomVoice, "voiceAssistantRandomVoice",
           [&] { AppSettings::setVoiceAssistantRandomVoice (e.voiceAssistantRandomVoice); });
    store (e.voiceAssistantWakeWord != voiceAssistantWakeWord, "voiceAssistantWakeWord",
           [&] { AppSettings::setVoiceAssistantWakeWord (e.voiceAssistantWakeWord); });
    store (e.googleGeminiApiKey != googleGeminiApiKey, "googleGeminiApiKey", [&] { AppSettings::setGoogleGeminiApiKey (e.googleGeminiApiKey); });
    store (e.geminiModelPresetIndex != geminiModelPresetIndex, "geminiModelPreset",
           [&] { AppSettings::setGeminiModelPresetIndex (e.geminiModelPresetIndex); });
    store (e.geminiCustomGenerateUrl != geminiCustomGenerateUrl, "geminiCustomGenerateUrl",
           [&] { AppSettings::setGeminiCustomGenerateUrl (e.geminiCustomGenerateUrl); });
    store (e.freesoundApiKey != freesoundApiKey, "freesoundApiKey", [&] { AppSettings::setFreesoundApiKey (e.freesoundApiKey); });
    store (e.apiKeySource != apiKeySource, "apiKeySource", [&] { AppSettings::setApiKeySource (e.apiKeySource); });
    store (e.gatewayBaseUrl != gatewayBaseUrl, "gatewayBaseUrl", [&] { AppSettings::setGatewayBaseUrl (e.gatewayBaseUrl); });
    store (e.runPodApiKey != runPodApiKey, "runpodApiKey", [&] { AppSettings::setRunPodApiKey (e.runPodApiKey); });
    store (e.allegroEndpointId != allegroEndpointId, "runpodEndpoint_allegro", [&] { AppSettings::setRunPodEndpointId ("allegro", e.allegroEndpointId); });
    store (e.musicLangEndpointId != musicLangEndpointId, "runpodEndpoint_musiclang",
           [&] { AppSettings::setRunPodEndpointId ("musiclang", e.musicLangEndpointId); });
    store (e.midiAdvancedEndpointId != midiAdvancedEndpointId, "runpodEndpoint_midiadvanced",
           [&] { AppSettings::setRunPodEndpointId ("midiadvanced", e.midiAdvancedEndpointId); });
    store (e.synthDesignEndpointId != synthDesignEndpointId, "runpodEndpoint_synthdesign",
           [&] { AppSettings::setRunPodEndpointId ("synthdesign", e.synthDesignEndpointId); });
    return written;
}
} // namespace kavrodaw::ui
