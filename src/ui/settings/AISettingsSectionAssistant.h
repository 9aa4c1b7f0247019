#pragma once

#include "ui/settings/AISettingsSection.h"
#include "ui/settings/SecretField.h"

namespace kavrodaw::ui
{
/** The "AI Assistant" section: the language-model provider, the user's Anthropic
    and OpenAI keys (masked, each with a "Show" toggle) with a masked status line
    that follows the fields as the user types, and the model quality tier.

    While keys come from the cloud gateway (or in a production build) the key rows
    are hidden and a badge says so; the key source is read when the section is built.
*/
class AISettingsSectionAssistant final : public AISettingsSection
{
public:
    AISettingsSectionAssistant();

    void applySettings (AISettingsSnapshot& values) override;
    void refreshFromSettings() override;
    void keySourceChanged (bool gateway) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** "not set" for an empty key, "stored" for one of at most 4 characters, else
        "stored (..." followed by its last 4 characters and ")". */
    static juce::String maskKey (const juce::String& key);

    /** Sets the status line from what the two key fields hold now. */
    void updateKeyStatus();

    bool areKeysLocal() const noexcept { return keysLocal; }

    juce::ComboBox providerBox;
    SecretField anthropicKeyEditor;
    SecretField openAIKeyEditor;
    juce::ComboBox tierBox;
    juce::Label providerLabel, anthropicKeyLabel, openAIKeyLabel, tierLabel;
    juce::Label keyStatusLabel;

private:
    bool keysLocal = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AISettingsSectionAssistant)
};
} // namespace kavrodaw::ui
