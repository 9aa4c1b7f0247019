#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The "Audio Inputs" settings page: one tick box per input channel of the
    current audio device. Every click applies the ticked set to the device
    manager at once (the device reopens with it; the engine's saved device state
    keeps it). A 2 Hz poll rebuilds the list when the device's channel names or
    its highest active input change. Message thread only.
*/
class AudioInputSettingsPanel : public juce::Component,
                                private juce::Timer
{
public:
    explicit AudioInputSettingsPanel (juce::AudioDeviceManager& deviceManager);
    ~AudioInputSettingsPanel() override;

    void rebuildChannelList();
    void applyChannelSelection();

    /** The fingerprint of the device's channel names and highest active input (0 without a device). */
    int computeDeviceSignature() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    struct ChannelRow
    {
        int channelIndex = 0;
        juce::String displayName;
        std::unique_ptr<juce::ToggleButton> toggle;
    };

    //==============================================================================
    juce::AudioDeviceManager& deviceManager;
    juce::Label titleLabel, hintLabel;
    std::vector<ChannelRow> channelRows;
    juce::Label deviceLabel;
    int deviceSignature = 0;
    /** The outcome of the last applied selection, at the bottom. */
    juce::Label statusLabel;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioInputSettingsPanel)
};
} // namespace kavrodaw::ui
