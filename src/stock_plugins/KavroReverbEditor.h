#pragma once

#include "stock_plugins/KavroPluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace kavrodaw::stock::ui
{
class ProgramChooser;
}

namespace kavrodaw::stock
{
class KavroReverbPlugin;
}

namespace kavrodaw::stock::ui
{
/** The reverb's editor (920 x 460): the mode box and nine knobs in two rows, "Bypass",
    the program box with "Browse" and "Defaults", and a room field whose glow follows the
    mix and size, repainted 12 times a second. "Browse" shows the sample browser over the
    editor as a program browser; a row picked there loads its program.
*/
class KavroReverbEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KavroReverbEditor (KavroReverbPlugin&);
    ~KavroReverbEditor() override;

    /** The browser texts of one program row: name, folder, category, detail. */
    struct ProgramRow
    {
        const char* name;
        const char* folder;
        const char* category;
        const char* detail;
    };

    static const std::array<ProgramRow, 9> programRows;

    juce::AudioParameterFloat* findFloat (const juce::String& id) const;
    juce::AudioParameterChoice* findC (const juce::String& id) const;
    juce::AudioParameterBool* findB (const juce::String& id) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The room field's centre alpha and its 45 % stop alpha for the current values. */
    std::pair<float, float> getRoomFieldAlphas() const;

    juce::ComboBox& getPresetSelector() noexcept { return presetSelector; }
    juce::TextButton& getBrowseButton() noexcept { return browseButton; }
    juce::TextButton& getDefaultsButton() noexcept { return defaultsButton; }
    juce::ToggleButton& getBypassSwitch() noexcept { return bypassSwitch; }
    /** The program chooser over the editor; null when the application registered none. */
    kavrodaw::stock::ui::ProgramChooser* getProgramBrowser() noexcept { return programBrowser.get(); }
    juce::Label& getCaption (int index) { return captions[(size_t) index]; }
    juce::ComboBox& getModeSelector() noexcept { return modeSelector; }
    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::Rectangle<int> getRoomFieldBounds() const noexcept { return roomBounds; }

private:
    void wire();
    void sync();
    void timerCallback() override;

    KavroReverbPlugin& plugin;
    KavroPluginLookAndFeel lookAndFeel;
    juce::Label title, subtitle;
    juce::ComboBox presetSelector;
    juce::TextButton browseButton { "Browse" }, defaultsButton { "Defaults" };
    juce::ToggleButton bypassSwitch { "Bypass" };
    std::unique_ptr<kavrodaw::stock::ui::ProgramChooser> programBrowser;
    std::array<juce::Label, 10> captions;
    juce::ComboBox modeSelector;
    std::array<juce::Slider, 9> knobs;
    juce::Rectangle<int> roomBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroReverbEditor)
};
} // namespace kavrodaw::stock::ui
