#include "app/AppSettings.h"

#include "app/KnownVoices.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier anthropicApiKeyKey ("anthropicApiKey");
    const juce::Identifier openaiApiKeyKey ("openaiApiKey");
    const juce::Identifier aiProviderKey ("aiProvider");
    const juce::Identifier aiModelTierKey ("aiModelTier");
    const juce::Identifier aiPromptHistoryKey ("aiPromptHistory");
    const juce::Identifier googleGeminiApiKeyKey ("googleGeminiApiKey");
    const juce::Identifier geminiModelPresetKey ("geminiModelPreset");
    const juce::Identifier geminiCustomGenerateUrlKey ("geminiCustomGenerateUrl");
    const juce::Identifier sampleGenerationApiUrlKey ("sampleGenerationApiUrl");
    const juce::Identifier sampleGenerationApiKeyKey ("sampleGenerationApiKey");

    const juce::Identifier transcriptionServerUrlKey ("transcriptionServerUrl");
    const juce::Identifier transcriptionServerApiKeyKey ("transcriptionServerApiKey");
    const juce::Identifier basicPitchServerUrlKey ("basicPitchServerUrl");
    const juce::Identifier customTranscriptionEndpointKey ("customTranscriptionEndpoint");
    const juce::Identifier customTranscriptionApiKeyKey ("customTranscriptionApiKey");
    const juce::Identifier preferredTranscriptionProviderKey ("preferredTranscriptionProvider");

    const juce::Identifier voiceAssistantMicEnabledKey ("voiceAssistantMicEnabled");
    const juce::Identifier voiceAssistantSpeechOutputEnabledKey ("voiceAssistantSpeechOutputEnabled");
    const juce::Identifier voiceAssistantVoiceKey ("voiceAssistantVoice");
    const juce::Identifier voiceAssistantRandomVoiceKey ("voiceAssistantRandomVoice");
    const juce::Identifier voiceAssistantWakeWordKey ("voiceAssistantWakeWord");
    const juce::Identifier voiceOverlayVisibleKey ("voiceOverlayVisible");
    const juce::Identifier voiceSpeechSetupProblemKey ("voiceSpeechSetupProblem");
    const juce::Identifier voiceSpeechSetupProblemForKey ("voiceSpeechSetupProblemFor");
    const juce::Identifier apiKeySourceKey ("apiKeySource");
    const juce::Identifier gatewayBaseUrlKey ("gatewayBaseUrl");
    const juce::Identifier runpodBaseUrlKey ("runpodBaseUrl");
    const juce::Identifier openaiBaseUrlKey ("openaiBaseUrl");
    const juce::Identifier anthropicBaseUrlKey ("anthropicBaseUrl");
    const juce::Identifier freesoundBaseUrlKey ("freesoundBaseUrl");

    juce::String providerRule (const juce::String& text)
    {
        return text.toLowerCase() == "openai" ? "openai" : "anthropic";
    }

    juce::String tierRule (const juce::String& text)
    {
        return text.toLowerCase() == "best" ? "best" : "standard";
    }

    juce::String keySourceRule (const juce::String& text)
    {
        return text.toLowerCase() == "gateway" ? "gateway" : "local";
    }
} // namespace

//==============================================================================
juce::String AppSettings::getAnthropicApiKey()              { return getSecret (anthropicApiKeyKey); }
void AppSettings::setAnthropicApiKey (const juce::String& key) { setSecret (anthropicApiKeyKey, key.trim()); }
juce::String AppSettings::getOpenAIApiKey()                 { return getSecret (openaiApiKeyKey); }
void AppSettings::setOpenAIApiKey (const juce::String& key) { setSecret (openaiApiKeyKey, key.trim()); }

juce::String AppSettings::getPreferredAIProvider()
{
    return providerRule (getText (aiProviderKey));
}

void AppSettings::setPreferredAIProvider (const juce::String& provider)
{
    setValue (aiProviderKey, providerRule (provider));
}

juce::String AppSettings::getAIModelTier()
{
    return tierRule (getText (aiModelTierKey));
}

void AppSettings::setAIModelTier (const juce::String& tier)
{
    setValue (aiModelTierKey, tierRule (tier));
}

juce::String AppSettings::resolveAIModelName (const juce::String& provider)
{
    const bool best = getAIModelTier() == "best";
    if (provider == "openai")
        return best ? "gpt-4o" : "gpt-4o-mini";
    return best ? "claude-opus-4-6" : "claude-sonnet-4-6";
}

juce::StringArray AppSettings::getAIPromptHistory()
{
    return toAllAsText (getValue (aiPromptHistoryKey));
}

void AppSettings::addAIPromptHistory (const juce::String& prompt)
{
    const auto trimmed = prompt.trim();
    if (trimmed.isEmpty())
        return;

    std::lock_guard<std::recursive_mutex> lock (getLock());
    auto history = getAIPromptHistory();
    history.removeString (trimmed);
    history.insert (0, trimmed);
    while (history.size() > maxPromptHistory)
        history.remove (history.size() - 1);

    setValue (aiPromptHistoryKey, fromStrings (history));
}

//==============================================================================
juce::String AppSettings::getGoogleGeminiApiKey()              { return getSecret (googleGeminiApiKeyKey); }
void AppSettings::setGoogleGeminiApiKey (const juce::String& key) { setSecret (googleGeminiApiKeyKey, key.trim()); }

int AppSettings::getGeminiModelPresetIndex()
{
    const auto stored = getValue (geminiModelPresetKey);
    return ! stored.isVoid() && (int) stored > 0 ? 1 : 0;
}

void AppSettings::setGeminiModelPresetIndex (int index)
{
    setValue (geminiModelPresetKey, index > 0 ? 1 : 0);
}

juce::String AppSettings::getGeminiCustomGenerateUrl()   { return getText (geminiCustomGenerateUrlKey).trim(); }
void AppSettings::setGeminiCustomGenerateUrl (const juce::String& url) { setValue (geminiCustomGenerateUrlKey, url.trimEnd()); }
juce::String AppSettings::getSampleGenerationApiUrl()    { return getText (sampleGenerationApiUrlKey).trim(); }
void AppSettings::setSampleGenerationApiUrl (const juce::String& url) { setValue (sampleGenerationApiUrlKey, url.trimEnd()); }
juce::String AppSettings::getSampleGenerationApiKey()    { return getSecret (sampleGenerationApiKeyKey); }
void AppSettings::setSampleGenerationApiKey (const juce::String& key) { setSecret (sampleGenerationApiKeyKey, key.trim()); }

//==============================================================================
juce::String AppSettings::getTranscriptionServerUrl()      { return getText (transcriptionServerUrlKey); }
void AppSettings::setTranscriptionServerUrl (const juce::String& url) { setValue (transcriptionServerUrlKey, url); }
juce::String AppSettings::getTranscriptionServerApiKey()   { return getSecret (transcriptionServerApiKeyKey); }
void AppSettings::setTranscriptionServerApiKey (const juce::String& key) { setSecret (transcriptionServerApiKeyKey, key); }
juce::String AppSettings::getBasicPitchServerUrl()         { return getText (basicPitchServerUrlKey); }
void AppSettings::setBasicPitchServerUrl (const juce::String& url) { setValue (basicPitchServerUrlKey, url); }
juce::String AppSettings::getCustomTranscriptionEndpoint() { return getText (customTranscriptionEndpointKey); }
void AppSettings::setCustomTranscriptionEndpoint (const juce::String& url) { setValue (customTranscriptionEndpointKey, url); }
juce::String AppSettings::getCustomTranscriptionApiKey()   { return getSecret (customTranscriptionApiKeyKey); }
void AppSettings::setCustomTranscriptionApiKey (const juce::String& key) { setSecret (customTranscriptionApiKeyKey, key); }

juce::String AppSettings::getPreferredTranscriptionProvider()
{
    const auto text = getText (preferredTranscriptionProviderKey);
    return text.isEmpty() ? juce::String ("transcription_server") : text;
}

void AppSettings::setPreferredTranscriptionProvider (const juce::String& provider)
{
    setValue (preferredTranscriptionProviderKey, provider);
}

//==============================================================================
bool AppSettings::getVoiceAssistantMicEnabled()         { return getBool (voiceAssistantMicEnabledKey, false); }
void AppSettings::setVoiceAssistantMicEnabled (bool enabled) { setValue (voiceAssistantMicEnabledKey, enabled); }
bool AppSettings::getVoiceAssistantSpeechOutputEnabled() { return getBool (voiceAssistantSpeechOutputEnabledKey, true); }
void AppSettings::setVoiceAssistantSpeechOutputEnabled (bool enabled) { setValue (voiceAssistantSpeechOutputEnabledKey, enabled); }

juce::String AppSettings::getVoiceAssistantVoice()
{
    const auto text = getText (voiceAssistantVoiceKey);
    return text.isNotEmpty() && voice::isKnownVoice (text) ? text : juce::String ("af_heart");
}

void AppSettings::setVoiceAssistantVoice (const juce::String& voiceId) { setValue (voiceAssistantVoiceKey, voiceId); }
bool AppSettings::getVoiceAssistantRandomVoice()          { return getBool (voiceAssistantRandomVoiceKey, false); }
void AppSettings::setVoiceAssistantRandomVoice (bool random) { setValue (voiceAssistantRandomVoiceKey, random); }

juce::String AppSettings::getVoiceAssistantWakeWord()
{
    const auto text = getText (voiceAssistantWakeWordKey);
    return text.isEmpty() ? juce::String ("Kavro") : text;
}

void AppSettings::setVoiceAssistantWakeWord (const juce::String& wakeWord) { setValue (voiceAssistantWakeWordKey, wakeWord); }
juce::String AppSettings::getVoiceSpeechSetupProblem()    { return getText (voiceSpeechSetupProblemKey); }
juce::String AppSettings::getVoiceSpeechSetupProblemFor() { return getText (voiceSpeechSetupProblemForKey); }

void AppSettings::setVoiceSpeechSetupProblem (const juce::String& reason, const juce::String& setup)
{
    // Both in one write: a reason is never read beside another set-up's name.
    modifyRoot ([&] (juce::DynamicObject& root)
    {
        root.setProperty (voiceSpeechSetupProblemKey, reason);
        root.setProperty (voiceSpeechSetupProblemForKey, reason.isEmpty() ? juce::String() : setup);
        return true;
    });
}
bool AppSettings::getVoiceOverlayVisible()               { return getBool (voiceOverlayVisibleKey, true); }
void AppSettings::setVoiceOverlayVisible (bool visible)  { setValue (voiceOverlayVisibleKey, visible); }

juce::String AppSettings::getApiKeySource()              { return keySourceRule (getText (apiKeySourceKey)); }
void AppSettings::setApiKeySource (const juce::String& source) { setValue (apiKeySourceKey, keySourceRule (source)); }
juce::String AppSettings::getGatewayBaseUrl()            { return getText (gatewayBaseUrlKey).trim(); }
void AppSettings::setGatewayBaseUrl (const juce::String& url) { setValue (gatewayBaseUrlKey, url.trim()); }

juce::String AppSettings::getRunPodBaseUrl()                  { return getText (runpodBaseUrlKey).trim(); }
void AppSettings::setRunPodBaseUrl (const juce::String& url)    { setValue (runpodBaseUrlKey, url.trim()); }
juce::String AppSettings::getOpenAIBaseUrl()                  { return getText (openaiBaseUrlKey).trim(); }
void AppSettings::setOpenAIBaseUrl (const juce::String& url)    { setValue (openaiBaseUrlKey, url.trim()); }
juce::String AppSettings::getAnthropicBaseUrl()               { return getText (anthropicBaseUrlKey).trim(); }
void AppSettings::setAnthropicBaseUrl (const juce::String& url) { setValue (anthropicBaseUrlKey, url.trim()); }
juce::String AppSettings::getFreesoundBaseUrl()               { return getText (freesoundBaseUrlKey).trim(); }
void AppSettings::setFreesoundBaseUrl (const juce::String& url) { setValue (freesoundBaseUrlKey, url.trim()); }
} // namespace kavrodaw
