#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "app/KnownVoices.h"
#include "support/TempAppData.h"

using namespace kavrodaw;

namespace
{
/** Reads one getter after storing a raw JSON value (or nothing) under a key. */
template <typename Getter>
auto readAfterStoring (const char* key, const char* rawJson, Getter getter)
{
    test::TempAppData appData;
    if (rawJson != nullptr)
        test::writeSettingsText (juce::String ("{\"") + key + "\":" + rawJson + "}");
    return getter();
}
} // namespace

TEST (AppSettingsAiServices, StoredChoicesReadThroughTheirRules)
{
    struct Case { const char* key; const char* stored; juce::String (*get)(); const char* expected; };
    const Case cases[] = {
        { "aiProvider", R"("OpenAI")", AppSettings::getPreferredAIProvider, "openai" },
        { "aiProvider", R"("Anthropic")", AppSettings::getPreferredAIProvider, "anthropic" },
        { "aiProvider", R"("gemini")", AppSettings::getPreferredAIProvider, "anthropic" },
        { "aiProvider", R"("")", AppSettings::getPreferredAIProvider, "anthropic" },
        { "aiProvider", nullptr, AppSettings::getPreferredAIProvider, "anthropic" },
        { "aiModelTier", R"("BEST")", AppSettings::getAIModelTier, "best" },
        { "aiModelTier", R"("premium")", AppSettings::getAIModelTier, "standard" },
        { "aiModelTier", nullptr, AppSettings::getAIModelTier, "standard" },
        { "apiKeySource", R"("GATEWAY")", AppSettings::getApiKeySource, "gateway" },
        { "apiKeySource", R"("cloud")", AppSettings::getApiKeySource, "local" },
        { "apiKeySource", nullptr, AppSettings::getApiKeySource, "local" },
        { "voiceAssistantVoice", R"("bm_lewis")", AppSettings::getVoiceAssistantVoice, "bm_lewis" },
        { "voiceAssistantVoice", R"("AF_BELLA")", AppSettings::getVoiceAssistantVoice, "af_heart" },
        { "voiceAssistantVoice", R"("af_bellax")", AppSettings::getVoiceAssistantVoice, "af_heart" },
        { "voiceAssistantVoice", R"("")", AppSettings::getVoiceAssistantVoice, "af_heart" },
        { "voiceAssistantWakeWord", R"("")", AppSettings::getVoiceAssistantWakeWord, "Kavro" },
        { "voiceAssistantWakeWord", R"("Hey Studio")", AppSettings::getVoiceAssistantWakeWord, "Hey Studio" },
        { "preferredTranscriptionProvider", R"("")", AppSettings::getPreferredTranscriptionProvider, "transcription_server" },
        { "preferredTranscriptionProvider", nullptr, AppSettings::getPreferredTranscriptionProvider, "transcription_server" },
        { "preferredTranscriptionProvider", R"("custom")", AppSettings::getPreferredTranscriptionProvider, "custom" },
        { "sampleGenerationApiUrl", R"("  http://h/  ")", AppSettings::getSampleGenerationApiUrl, "http://h/" },
        { "gatewayBaseUrl", R"(" http://g ")", AppSettings::getGatewayBaseUrl, "http://g" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + (c.stored != nullptr ? c.stored : "(missing)"));
        EXPECT_EQ (readAfterStoring (c.key, c.stored, c.get), c.expected);
    }
}

TEST (AppSettingsAiServices, SettersNormaliseWhatTheyStore)
{
    test::TempAppData appData;
    struct Case { void (*set) (const juce::String&); const char* given; const char* key; const char* stored; };
    const Case cases[] = {
        { AppSettings::setPreferredAIProvider, "OpenAI", "aiProvider", "openai" },
        { AppSettings::setPreferredAIProvider, "mistral", "aiProvider", "anthropic" },
        { AppSettings::setAIModelTier, "Best", "aiModelTier", "best" },
        { AppSettings::setAIModelTier, "fast", "aiModelTier", "standard" },
        { AppSettings::setApiKeySource, "Gateway", "apiKeySource", "gateway" },
        { AppSettings::setApiKeySource, "mine", "apiKeySource", "local" },
        { AppSettings::setSampleGenerationApiUrl, "  http://s  ", "sampleGenerationApiUrl", "  http://s" },
        { AppSettings::setGeminiCustomGenerateUrl, " http://g \t", "geminiCustomGenerateUrl", " http://g" },
        { AppSettings::setGatewayBaseUrl, " http://gw ", "gatewayBaseUrl", "http://gw" },
        { AppSettings::setVoiceAssistantVoice, "not_a_voice", "voiceAssistantVoice", "not_a_voice" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " <- " + c.given);
        c.set (c.given);
        EXPECT_EQ (AppSettings::getValue (c.key).toString(), c.stored);
    }
}

TEST (AppSettingsAiServices, ModelNameFollowsProviderAndTier)
{
    test::TempAppData appData;
    struct Case { const char* tier; const char* provider; const char* model; };
    const Case cases[] = {
        { "best", "openai", "gpt-4o" },          { "standard", "openai", "gpt-4o-mini" },
        { "best", "anthropic", "claude-opus-4-6" }, { "standard", "anthropic", "claude-sonnet-4-6" },
        { "best", "OpenAI", "claude-opus-4-6" }, // the provider comparison is case-sensitive
        { "standard", "", "claude-sonnet-4-6" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tier) + "/" + c.provider);
        AppSettings::setAIModelTier (c.tier);
        EXPECT_EQ (AppSettings::resolveAIModelName (c.provider), c.model);
    }
}

TEST (AppSettingsAiServices, PromptHistoryIsTrimmedUniqueNewestFirstAndCapped)
{
    test::TempAppData appData;
    AppSettings::addAIPromptHistory ("  make a beat  ");
    AppSettings::addAIPromptHistory ("add reverb");
    AppSettings::addAIPromptHistory ("make a beat");
    AppSettings::addAIPromptHistory ("   ");
    EXPECT_EQ (AppSettings::getAIPromptHistory(), juce::StringArray ({ "make a beat", "add reverb" }));

    for (int i = 0; i < 12; ++i)
        AppSettings::addAIPromptHistory ("prompt " + juce::String (i));
    const auto history = AppSettings::getAIPromptHistory();
    ASSERT_EQ (history.size(), 10);
    EXPECT_EQ (history[0], "prompt 11");
    EXPECT_EQ (history[9], "prompt 2");
}

TEST (AppSettingsAiServices, GeminiPresetIsZeroOrOne)
{
    struct Case { const char* stored; int expected; };
    const Case reads[] = { { nullptr, 0 }, { "7", 1 }, { "1", 1 }, { "0", 0 }, { "-3", 0 }, { "\"x\"", 0 } };
    for (const auto& c : reads)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(missing)");
        EXPECT_EQ (readAfterStoring ("geminiModelPreset", c.stored, AppSettings::getGeminiModelPresetIndex), c.expected);
    }

    test::TempAppData appData;
    const std::pair<int, int> writes[] = { { 5, 1 }, { -1, 0 }, { 1, 1 }, { 0, 0 } };
    for (auto [given, stored] : writes)
    {
        AppSettings::setGeminiModelPresetIndex (given);
        EXPECT_EQ ((int) AppSettings::getValue ("geminiModelPreset"), stored);
    }
}

TEST (AppSettingsAiServices, VoiceSwitchesUseTheirDefaultsWhenMissingOrNull)
{
    struct Case { const char* key; bool (*get)(); bool whenMissing; };
    const Case cases[] = {
        { "voiceAssistantMicEnabled", AppSettings::getVoiceAssistantMicEnabled, false },
        { "voiceAssistantSpeechOutputEnabled", AppSettings::getVoiceAssistantSpeechOutputEnabled, true },
        { "voiceAssistantRandomVoice", AppSettings::getVoiceAssistantRandomVoice, false },
        { "voiceOverlayVisible", AppSettings::getVoiceOverlayVisible, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (readAfterStoring (c.key, nullptr, c.get), c.whenMissing);
        EXPECT_EQ (readAfterStoring (c.key, "null", c.get), c.whenMissing);
        EXPECT_EQ (readAfterStoring (c.key, "false", c.get), false);
        EXPECT_EQ (readAfterStoring (c.key, "true", c.get), true);
    }

    EXPECT_EQ (voice::getKnownVoices().size(), 11);
    EXPECT_TRUE (voice::isKnownVoice ("am_michael"));
    EXPECT_FALSE (voice::isKnownVoice ("Am_michael"));
}
