#pragma once

#include "stock_plugins/KavroEQCurveComponent.h"
#include "stock_plugins/KavroPluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kavrodaw::stock
{
class KavroEQPlugin;
}

namespace kavrodaw::stock::ui
{
/** The EQ's editor (920 x 628): the response display, the high-pass, low-pass and trim
    row, and five band rows (on, type, frequency, gain, Q), with the program box,
    "Defaults" and "Bypass". The display is repainted 30 times a second; while the editor
    is open the plug-in's input analyser runs.
*/
class KavroEQEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KavroEQEditor (KavroEQPlugin&);
    ~KavroEQEditor() override;

    /** The controls of one band. */
    struct BandRow
    {
        juce::ToggleButton enabled { "On" };
        juce::ComboBox type;
        juce::Slider frequency, gain, q;
        juce::Label label;
    };

    juce::AudioParameterFloat* findFloat (const juce::String& id) const;
    juce::AudioParameterChoice* findChoice (const juce::String& id) const;
    juce::AudioParameterBool* findBool (const juce::String& id) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    KavroEQCurveComponent& getResponseDisplay() noexcept { return responseDisplay; }
    juce::ComboBox& getProgramBox() noexcept { return programBox; }
    juce::TextButton& getDefaultsButton() noexcept { return defaultsButton; }
    juce::ToggleButton& getBypassToggle() noexcept { return bypassToggle; }
    juce::Slider& getHighPassSlider() noexcept { return hpfSlider; }
    juce::Slider& getLowPassSlider() noexcept { return lpfSlider; }
    juce::Slider& getTrimSlider() noexcept { return trimSlider; }
    juce::ComboBox& getHighPassSlopeBox() noexcept { return hpfSlopeBox; }
    juce::ComboBox& getLowPassSlopeBox() noexcept { return lpfSlopeBox; }
    BandRow& getBand (int band) { return bands[(size_t) band]; }

private:
    void wireBand (int band);
    void wireGlobal();
    void syncFromProcessor();
    void timerCallback() override;

    KavroEQPlugin& plugin;
    KavroPluginLookAndFeel lookAndFeel;
    KavroEQCurveComponent responseDisplay;
    juce::Label title, subtitle;
    juce::ComboBox programBox;
    juce::TextButton defaultsButton { "Defaults" };
    juce::ToggleButton bypassToggle { "Bypass" };
    juce::Slider hpfSlider, lpfSlider, trimSlider;
    juce::ComboBox hpfSlopeBox, lpfSlopeBox;
    juce::Label hpfLabel, lpfLabel, trimLabel;
    std::array<BandRow, 5> bands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroEQEditor)
};
} // namespace kavrodaw::stock::ui
