#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ui
{
/** The 19 values the AI settings dialog deals with, as the settings store reads them.

    The dialog captures one when it is built and compares what its controls hold
    with it on "Save": only the values that differ are written, so a dialog that is
    cancelled or saved unchanged leaves "settings.json" and the secret store as they
    were. A plain value; message thread only (capture reads the settings file).
*/
struct AISettingsSnapshot
{
    juce::String preferredAIProvider;
    juce::String anthropicApiKey;
    juce::String openAIApiKey;
    juce::String aiModelTier;
    bool voiceAssistantEnabled = false;
    juce::String voiceAssistantVoice;
    bool voiceAssistantRandomVoice = false;
    juce::String voiceAssistantWakeWord;
    juce::String googleGeminiApiKey;
    int geminiModelPresetIndex = 0;
    juce::String geminiCustomGenerateUrl;
    juce::String freesoundApiKey;
    juce::String apiKeySource;
    juce::String gatewayBaseUrl;
    juce::String runPodApiKey;
    juce::String allegroEndpointId;
    juce::String musicLangEndpointId;
    juce::String midiAdvancedEndpointId;
    juce::String synthDesignEndpointId;

    /** Reads the 19 values through the settings store's getters, in field order. */
    static AISettingsSnapshot capture();

    /** The settings keys a save wrote, in field order, and those of them that do not
        read back as written (the write failed). */
    struct StoreResult
    {
        juce::StringArray written;
        juce::StringArray failed;
    };

    /** Writes, through the settings store's setters and under the settings lock, each
        value of `edited` that differs from this snapshot, in field order, then reads
        the written values back.
    */
    StoreResult storeChanges (const AISettingsSnapshot& edited) const;

    bool operator== (const AISettingsSnapshot&) const = default;
};
} // namespace kavrodaw::ui
