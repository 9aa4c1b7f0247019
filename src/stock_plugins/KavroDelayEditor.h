#pragma once

#include "stock_plugins/KavroPluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kavrodaw::stock
{
class KavroDelayPlugin;
}

namespace kavrodaw::stock::ui
{
/** The delay's editor (880 x 450): seven knobs, the division box (refilled from the
    parameter's choices at every sync), "Sync" and "Bypass", the program box with
    "Defaults", and a tap display of eight echo levels (mix x feedback^k) at 20 Hz.
*/
class KavroDelayEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KavroDelayEditor (KavroDelayPlugin&);
    ~KavroDelayEditor() override;

    juce::AudioParameterFloat* findFloat (const juce::String& id) const;
    juce::AudioParameterChoice* findC (const juce::String& id) const;
    juce::AudioParameterBool* findB (const juce::String& id) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The level of tap k (0 to 7) as drawn: mix x feedback^k. */
    float getTapLevel (int k) const;

    juce::ComboBox& getPresetSelector() noexcept { return presetSelector; }
    juce::TextButton& getDefaultsButton() noexcept { return defaultsButton; }
    juce::ToggleButton& getBypassSwitch() noexcept { return bypassSwitch; }
    juce::ToggleButton& getSyncSwitch() noexcept { return syncSwitch; }
    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::Label& getCaption (int index) { return captions[(size_t) index]; }
    juce::ComboBox& getDivisionSelector() noexcept { return divisionSelector; }
    juce::Rectangle<int> getTapDisplayBounds() const noexcept { return tapBounds; }

private:
    void wire();
    void sync();
    void timerCallback() override;

    KavroDelayPlugin& plugin;
    KavroPluginLookAndFeel lookAndFeel;
    juce::Label title, subtitle;
    juce::ComboBox presetSelector;
    juce::TextButton defaultsButton { "Defaults" };
    juce::ToggleButton bypassSwitch { "Bypass" }, syncSwitch { "Sync" };
    std::array<juce::Label, 8> captions;
    std::array<juce::Slider, 7> knobs;
    juce::ComboBox divisionSelector;
    juce::Rectangle<int> tapBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroDelayEditor)
};
} // namespace kavrodaw::stock::ui
