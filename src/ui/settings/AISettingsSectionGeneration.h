#pragma once

#include "ui/settings/AISettingsSection.h"
#include "ui/settings/SecretField.h"

namespace kavrodaw::ui
{
/** The "Sample Generation" section: the user's Google Gemini key for Lyria music
    generation (masked, with a "Show" toggle), the Lyria model preset and an
    optional custom generate address. The key rows are hidden, with a badge, while
    keys come from the cloud gateway.
*/
class AISettingsSectionGeneration final : public AISettingsSection
{
public:
    AISettingsSectionGeneration();

    void applySettings (AISettingsSnapshot& values) override;
    void refreshFromSettings() override;
    void keySourceChanged (bool gateway) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool areKeysLocal() const noexcept { return keysLocal; }

    SecretField geminiKeyEditor;
    juce::ComboBox presetBox;
    juce::TextEditor customUrlEditor;
    juce::Label geminiKeyLabel, presetLabel, customUrlLabel;
    juce::Label geminiKeyHint;

private:
    bool keysLocal = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AISettingsSectionGeneration)
};
} // namespace kavrodaw::ui
