#pragma once

#include "stock_plugins/ProgramChooser.h"
#include "stock_plugins/KavroPluginLookAndFeel.h"
#include "stock_plugins/synth/KavroSynthPlugin.h"

#include <map>

namespace kavrodaw::stock::ui
{
/** Two envelopes side by side, amplitude ("AMP") and filter ("FILT"), fed by the editor. */
class KavroSynthAdsrDisplay : public juce::Component
{
public:
    struct Adsr { float attack, decay, sustain, release; };

    void setAmpAdsr (float attackMs, float decayMs, float sustain, float releaseMs);
    void setFiltAdsr (float attackMs, float decayMs, float sustain, float releaseMs);
    Adsr getAmp() const noexcept { return amp; }
    Adsr getFilt() const noexcept { return filt; }

    static void drawOne (juce::Graphics&, juce::Rectangle<float> area, float attack, float decay, float sustain,
                         float release, juce::Colour line, juce::Colour fill, const juce::String& label);
    void paint (juce::Graphics&) override;

private:
    static Adsr limited (float a, float d, float s, float r) noexcept;
    Adsr amp { 8.0f, 120.0f, 0.72f, 180.0f }, filt { 4.0f, 180.0f, 0.35f, 140.0f };
};

/** The editor of the stock synthesizer: a header strip (presets, browser, wavetable import,
    skin, bypass, panic and the output spectrum) over five tab pages ("Main", "OSC Adv",
    "Mod Adv", "FX", "Macro"). Controls write their parameters at once; they are set from
    the parameters when the editor opens and after each program change made here.
    Message thread only.
*/
class KavroSynthEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KavroSynthEditor (KavroSynthPlugin&);
    ~KavroSynthEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void paintPanel (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title) const;
    void paintMainPage (juce::Graphics&, juce::Rectangle<int> bounds);
    void loadSkinBackground (const juce::File&);

    void layoutMainPage (juce::Rectangle<int>);
    void layoutAdvPage (juce::Rectangle<int>);
    void layoutModAdvPage (juce::Rectangle<int>);
    void layoutFxPage (juce::Rectangle<int>);
    void layoutMacroPage (juce::Rectangle<int>);

    void sync();
    void rebuildPresetItems();
    bool presetPassesFamilyFilter (int programIndex) const;
    std::vector<kavrodaw::stock::ui::ProgramChooser::Entry> buildSynthPresetEntries() const;

    /** Opens a file chooser (title, pattern) and hands its result, or an empty file, to
        the callback. Replaced by tests; the default is the native asynchronous dialog.
    */
    std::function<void (const juce::String& title, const juce::String& pattern, std::function<void (const juce::File&)>)> launchFileChooser;

    // Access for tests and the host window.
    juce::Slider* getSlider (const juce::String& key) const;
    juce::ComboBox* getBox (const juce::String& key) const;
    juce::ToggleButton* getSwitch (const juce::String& key) const;
    juce::Label* getCaption (const juce::String& key) const;
    juce::TextButton& getButton (const juce::String& text);
    juce::ComboBox& getFamilyBox() noexcept { return familyBox; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::TabbedComponent& getTabs() noexcept;
    /** The preset chooser over the editor; null when the application registered none. */
    kavrodaw::stock::ui::ProgramChooser* getBrowser() noexcept { return browser.get(); }
    juce::Component& getSpectrum() noexcept;
    juce::Component& getWavetablePreview() noexcept;
    KavroSynthAdsrDisplay& getAdsrDisplay() noexcept { return adsr; }
    std::array<juce::Rectangle<int>, 5> getPanelRects() const noexcept { return panels; }
    float getTabIndicatorX() const noexcept;
    bool isTabAnimating() const noexcept;
    bool hasSkin() const noexcept { return skin.isValid(); }

    class SynthLookAndFeel;
    class AnimatedTabs;
    class Page;
    class WavetablePreview;
    class SpectrumDisplay;

private:
    void timerCallback() override;
    void wire();
    juce::Slider& makeSlider (juce::Component& parent, const juce::String& key, bool bar, const juce::String& suffix,
                              const juce::String& tooltip);
    juce::ComboBox& makeBox (juce::Component& parent, const juce::String& key, const juce::StringArray& items,
                             const juce::String& tooltip);
    juce::ToggleButton& makeSwitch (juce::Component& parent, const juce::String& key, const juce::String& text,
                                    const juce::String& tooltip);
    juce::Label& makeCaption (juce::Component& parent, const juce::String& key, const juce::String& text,
                              const juce::String& tooltip = {});
    juce::Label& makeHeader (juce::Component& parent, const juce::String& key, const juce::String& text, juce::Colour);
    void fillWaveBox (const juce::String& category);

    KavroSynthPlugin& synth;
    std::unique_ptr<SynthLookAndFeel> lookAndFeel;
    std::unique_ptr<Page> mainPage, advPage, modAdvPage, fxPage, macroPage;
    std::unique_ptr<AnimatedTabs> tabs;
    std::unique_ptr<WavetablePreview> preview;
    std::unique_ptr<SpectrumDisplay> spectrum;
    KavroSynthAdsrDisplay adsr;
    juce::Image skin;
    std::array<juce::Rectangle<int>, 5> panels; // OSC A, FILTER, AMP ENV, LFO / MOD, OSC B + FM

    juce::Label title, subtitle;
    juce::ComboBox familyBox, presetBox;
    juce::TextButton importButton { "Import WAV" }, defaultsButton { "Defaults" }, panicButton { "Panic" },
        browseButton { "BROWSE" }, skinButton { "Skin" };
    juce::ToggleButton bypassSwitch { "Bypass" };
    std::unique_ptr<juce::FileChooser> wavetableChooser, skinChooser;
    std::unique_ptr<kavrodaw::stock::ui::ProgramChooser> browser;

    std::map<juce::String, std::unique_ptr<juce::Slider>> sliders;
    std::map<juce::String, std::unique_ptr<juce::ComboBox>> boxes;
    std::map<juce::String, std::unique_ptr<juce::ToggleButton>> switches;
    std::map<juce::String, std::unique_ptr<juce::Label>> captions;
    std::unique_ptr<juce::TooltipWindow> tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroSynthEditor)
};
} // namespace kavrodaw::stock::ui
