#pragma once

#include "stock_plugins/KavroPluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace kavrodaw::stock::ui
{
/** The design shared by the gate and compressor editors: seven knobs, a detector box, a
    bypass switch, a program box with "Defaults", and a bar meter of one published value
    repainted 30 times a second. Controls send every change to their parameter at once;
    sync() brings them back in line after a program change made here.
*/
class KavroDynamicsEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** What differs between the editors built on this design. */
    struct Design
    {
        const char* title;
        const char* subtitle;
        std::array<const char*, 8> captions;
        std::array<const char*, 7> knobIds;
        std::array<const char*, 7> suffixes;
        juce::Colour accent;
        const char* meterCaption;
        float meterFullScaleDb;
        int width, height, titleWidth, maxColumnWidth;
        bool brightCaptions;
    };

    KavroDynamicsEditor (juce::AudioProcessor&, const Design&, const std::atomic<float>& meterValue);
    ~KavroDynamicsEditor() override;

    juce::AudioParameterFloat* findF (const juce::String& id) const;
    juce::AudioParameterChoice* findC (const juce::String& id) const;
    juce::AudioParameterBool* findB (const juce::String& id) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Controls, for the host's tests and accessibility.
    juce::ComboBox& getPresetSelector() noexcept { return presetSelector; }
    juce::TextButton& getDefaultsButton() noexcept { return defaultsButton; }
    juce::ToggleButton& getBypassSwitch() noexcept { return bypassSwitch; }
    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::Label& getCaption (int index) { return captions[(size_t) index]; }
    juce::ComboBox& getDetectorSelector() noexcept { return detectorSelector; }
    juce::Label& getTitleLabel() noexcept { return title; }
    juce::Rectangle<int> getMeterBounds() const noexcept { return meterBounds; }

protected:
    void wire();
    void sync();

private:
    void timerCallback() override;

    juce::AudioProcessor& plugin;
    const Design design;
    const std::atomic<float>& meter;
    KavroPluginLookAndFeel lookAndFeel;
    juce::Label title, subtitle;
    juce::ComboBox presetSelector;
    juce::TextButton defaultsButton { "Defaults" };
    juce::ToggleButton bypassSwitch { "Bypass" };
    std::array<juce::Label, 8> captions;
    std::array<juce::Slider, 7> knobs;
    juce::ComboBox detectorSelector;
    juce::Rectangle<int> meterBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroDynamicsEditor)
};

} // namespace kavrodaw::stock::ui
