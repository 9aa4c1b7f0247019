#pragma once

#include "ui/settings/AISettingsSection.h"

namespace kavrodaw::ui
{
/** The "Audio Transcription" section: one explanatory text; it stores nothing. */
class AISettingsSectionTranscription final : public AISettingsSection
{
public:
    AISettingsSectionTranscription();

    void applySettings (AISettingsSnapshot&) override {}
    void refreshFromSettings() override {}

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where a self-hosted transcription service is described: the README's section on the local service. */
    static constexpr const char* localServiceReference = "README.md, section \"Backend service\"";

    juce::Label infoLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AISettingsSectionTranscription)
};
} // namespace kavrodaw::ui
