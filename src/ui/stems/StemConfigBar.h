#pragma once

#include "stems/ModelConfig.h"
#include "stems/records/StemRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace kavrodaw::ui
{
/** One row in which the user chooses how a stem separation runs: mode, device,
    model and quality. The owner fills the lists and reads the choice back; the
    mode chooser holds "Cloud" alone, disabled, so the bar stays in Cloud mode
    and shows the cloud model chooser.

    Filling and choosing by the owner never notifies: onConfigChanged fires for
    the user's own picks only. Message thread only.
*/
class StemConfigBar final : public juce::Component
{
public:
    using CloudModel = std::pair<juce::String, juce::String>; // (model id, display name)

    /** Raised when the user picks a device, a model or a quality. */
    std::function<void()> onConfigChanged;
    /** For a change of mode; the bar never raises it, since its mode cannot change. */
    std::function<void (stems::SeparationMode)> onModeChanged;

    StemConfigBar();

    void setDevices (const std::vector<stems::ComputeDevice>& list);
    void setModels (const std::vector<stems::ModelConfig>& list);
    void setCloudModels (const std::vector<CloudModel>& list);

    /** The chosen device; an empty CPU device (no name, no memory, score 0) when none is chosen. */
    stems::ComputeDevice getSelectedDevice() const;
    stems::SeparationQuality getSelectedQuality() const noexcept { return selectedQuality; }
    /** The id of the chosen cloud model (Cloud mode) or on-device model (Local); "" when none. */
    juce::String getSelectedModelId() const;
    stems::SeparationMode getMode() const noexcept { return mode; }

    void setSelectedDeviceIndex (int index);
    void applyModeVisibility();
    void updateQualityButtons();

    /** The name a device is listed under: its own, else one for its type. */
    static juce::String deviceName (const stems::ComputeDevice& device);

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The narrowest the bar shows every label and quality button whole. */
    int getMinimumWidth() const;

    // The children, for the owner's layout checks and tests.
    juce::ComboBox& getModeCombo() noexcept { return modeCombo; }
    juce::ComboBox& getDeviceCombo() noexcept { return deviceCombo; }
    juce::ComboBox& getLocalModelCombo() noexcept { return localModelCombo; }
    juce::ComboBox& getCloudModelCombo() noexcept { return cloudModelCombo; }
    juce::TextButton& getQualityButton (stems::SeparationQuality quality) noexcept;
    juce::Label& getQualityLabel() noexcept { return qualityLabel; }

    /** For the Local rules only: the bar offers no way to change its mode. */
    void setModeForTesting (stems::SeparationMode m);

private:
    void initQualityButtons();

    stems::SeparationMode mode = stems::SeparationMode::Cloud;
    juce::Label modeLabel { {}, "Mode:" };
    juce::ComboBox modeCombo;
    juce::Label deviceLabel { {}, "Device:" };
    juce::ComboBox deviceCombo;
    juce::Label modelLabel { {}, "Model:" };
    juce::ComboBox localModelCombo;
    juce::ComboBox cloudModelCombo;
    juce::Label qualityLabel { {}, "Quality:" };
    juce::TextButton draftButton { "Draft" }, standardButton { "Standard" }, highButton { "High" };
    stems::SeparationQuality selectedQuality = stems::SeparationQuality::Standard;
    std::vector<stems::ComputeDevice> devices;
    std::vector<stems::ModelConfig> localModels;
    std::vector<CloudModel> cloudModels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemConfigBar)
};
} // namespace kavrodaw::ui
