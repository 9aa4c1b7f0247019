#include "ui/settings/AISettingsSnapshot.h"

#include "app/AppSettings.h"

#include <functional>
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

AISettingsSnapshot::StoreResult AISettingsSnapshot::storeChanges (const AISettingsSnapshot& edited) const
{
    struct Value
    {
        const char* key;
        std::function<bool (const AISettingsSnapshot&, const AISettingsSnapshot&)> differs;
        std::function<void (const AISettingsSnapshot&)> write;
    };

#define KAVRO_AI_VALUE(key, field, setter) \
    Value { key, [] (const AISettingsSnapshot& a, const AISettingsSnapshot& b) { return a.field != b.field; }, \
            [] (const AISettingsSnapshot& v) { setter; } }

    static const Value values[] = {
        KAVRO_AI_VALUE ("aiProvider", preferredAIProvider, AppSettings::setPreferredAIProvider (v.preferredAIProvider)),
        KAVRO_AI_VALUE ("anthropicApiKey", anthropicApiKey, AppSettings::setAnthropicApiKey (v.anthropicApiKey)),
        KAVRO_AI_VALUE ("openaiApiKey", openAIApiKey, AppSettings::setOpenAIApiKey (v.openAIApiKey)),
        KAVRO_AI_VALUE ("aiModelTier", aiModelTier, AppSettings::setAIModelTier (v.aiModelTier)),
        KAVRO_AI_VALUE ("featureFlags", voiceAssistantEnabled, AppSettings::setVoiceAssistantEnabled (v.voiceAssistantEnabled)),
        KAVRO_AI_VALUE ("voiceAssistantVoice", voiceAssistantVoice, AppSettings::setVoiceAssistantVoice (v.voiceAssistantVoice)),
        KAVRO_AI_VALUE ("voiceAssistantRandomVoice", voiceAssistantRandomVoice, AppSettings::setVoiceAssistantRandomVoice (v.voiceAssistantRandomVoice)),
        KAVRO_AI_VALUE ("voiceAssistantWakeWord", voiceAssistantWakeWord, AppSettings::setVoiceAssistantWakeWord (v.voiceAssistantWakeWord)),
        KAVRO_AI_VALUE ("googleGeminiApiKey", googleGeminiApiKey, AppSettings::setGoogleGeminiApiKey (v.googleGeminiApiKey)),
        KAVRO_AI_VALUE ("geminiModelPreset", geminiModelPresetIndex, AppSettings::setGeminiModelPresetIndex (v.geminiModelPresetIndex)),
        KAVRO_AI_VALUE ("geminiCustomGenerateUrl", geminiCustomGenerateUrl, AppSettings::setGeminiCustomGenerateUrl (v.geminiCustomGenerateUrl)),
        KAVRO_AI_VALUE ("freesoundApiKey", freesoundApiKey, AppSettings::setFreesoundApiKey (v.freesoundApiKey)),
        KAVRO_AI_VALUE ("apiKeySource", apiKeySource, AppSettings::setApiKeySource (v.apiKeySource)),
        KAVRO_AI_VALUE ("gatewayBaseUrl", gatewayBaseUrl, AppSettings::setGatewayBaseUrl (v.gatewayBaseUrl)),
        KAVRO_AI_VALUE ("runpodApiKey", runPodApiKey, AppSettings::setRunPodApiKey (v.runPodApiKey)),
        KAVRO_AI_VALUE ("runpodEndpoint_allegro", allegroEndpointId, AppSettings::setRunPodEndpointId ("allegro", v.allegroEndpointId)),
        KAVRO_AI_VALUE ("runpodEndpoint_musiclang", musicLangEndpointId, AppSettings::setRunPodEndpointId ("musiclang", v.musicLangEndpointId)),
        KAVRO_AI_VALUE ("runpodEndpoint_midiadvanced", midiAdvancedEndpointId,
                        AppSettings::setRunPodEndpointId ("midiadvanced", v.midiAdvancedEndpointId)),
        KAVRO_AI_VALUE ("runpodEndpoint_synthdesign", synthDesignEndpointId,
                        AppSettings::setRunPodEndpointId ("synthdesign", v.synthDesignEndpointId)),
    };
#undef KAVRO_AI_VALUE

    // One lock around the whole save, so no other writer lands between two of its keys.
    std::lock_guard<std::recursive_mutex> lock (AppSettings::getLock());
    StoreResult result;
    for (const auto& value : values)
    {
        if (value.differs (*this, edited))
        {
            value.write (edited);
            result.written.add (value.key);
            // The flag reads back from memory, so its save is judged by the file write itself.
            if (juce::String (value.key) == "featureFlags" && AppSettings::getLastWriteResult().failed())
                result.failed.add (value.key);
        }
    }

    // Read back what was written: a value that did not land (a full disk, a refused
    // keyring) is reported, never taken for saved. An empty wake word reads as the default.
    auto expected = edited;
    if (expected.voiceAssistantWakeWord.isEmpty())
        expected.voiceAssistantWakeWord = "Kavro";
    const auto stored = capture();
    for (const auto& value : values)
        if (result.written.contains (value.key) && value.differs (stored, expected))
            result.failed.addIfNotAlreadyThere (value.key);
    return result;
}
} // namespace kavrodaw::ui
