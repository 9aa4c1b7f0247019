#pragma once

#include "ui/settings/AISettingsSection.h"
#include "ui/settings/SecretField.h"

#include <functional>

namespace kavrodaw::ui
{
/** The "Advanced" section: the RunPod key and the synth-design endpoint id with a
    status line that follows both fields as the user types, the Freesound key,
    where service keys come from ("Local (settings.json)" or "Cloud Gateway") and
    the gateway's base address, with a warning line while that address is neither
    https nor loopback (keys are never sent to such an address).
*/
class AISettingsSectionAdvanced final : public AISettingsSection
{
public:
    AISettingsSectionAdvanced();

    void applySettings (AISettingsSnapshot& values) override;
    void refreshFromSettings() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Recomputes the synth-design status line from the two fields. */
    void updateSynthDesignStatus();

    /** Shows or hides the warning under the gateway address from what the field holds. */
    void updateGatewayWarning();

    /** An endpoint id as typed or pasted, reduced to the bare id: a full service
        address, a trailing "/run" or "/runsync" and trailing slashes are dropped. */
    static juce::String bareEndpointId (const juce::String& typed);

    /** The synth-design model's name in the ready status. */
    static constexpr const char* synthDesignModelLabel = "Kavro Synth Design";

    /** Called when the user picks another key source, with true for "Cloud Gateway". */
    std::function<void (bool gateway)> onKeySourceChanged;

    SecretField runPodKeyEditor;
    juce::TextEditor synthDesignEndpointEditor;
    SecretField freesoundKeyEditor;
    juce::ComboBox keySourceBox;
    juce::TextEditor gatewayUrlEditor;
    juce::Label runPodKeyLabel, synthDesignEndpointLabel, freesoundKeyLabel, keySourceLabel, gatewayUrlLabel;
    juce::Label synthDesignStatusLabel;
    juce::Label gatewayWarningLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AISettingsSectionAdvanced)
};
} // namespace kavrodaw::ui
