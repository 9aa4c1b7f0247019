#pragma once

#include "stock_plugins/synth/KavroSynthEditor.h"

namespace kavrodaw::stock::ui
{
/** The shared stock look with the synthesizer's own knobs and bar sliders. */
class KavroSynthEditor::SynthLookAndFeel : public KavroPluginLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos, float startAngle,
                           float endAngle, juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float pos, float minPos, float maxPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    /** The stock label font, except for labels marked with ownFontProperty (the title and
        the section and page headers), which show the font they were given.
    */
    juce::Font getLabelFont (juce::Label&) override;

    static constexpr const char* ownFontProperty = "synthOwnFont";
    KavroSynthEditor* editor = nullptr;
};

/** Tabs with a sliding indicator and a fade-in of the page just chosen. */
class KavroSynthEditor::AnimatedTabs : public juce::TabbedComponent, private juce::Timer
{
public:
    AnimatedTabs();
    void currentTabChanged (int index, const juce::String& name) override;
    void paintOverChildren (juce::Graphics&) override;

    float indicatorX = 0, indicatorWidth = 0, targetX = 0, targetWidth = 0, fade = 1.0f;
    bool animating = false;

private:
    void timerCallback() override;
};

/** A scrolling page: a viewport over an inner component that the editor lays out. */
class KavroSynthEditor::Page : public juce::Component
{
public:
    /** fixedHeight 0 makes the inner as wide as the page and at least 560 high. */
    Page (std::function<void (juce::Rectangle<int>)> layout, int fixedHeight, int minimumWidth,
          std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter = {});
    void resized() override;

    struct Inner : public juce::Component
    {
        Inner (std::function<void (juce::Rectangle<int>)> l, std::function<void (juce::Graphics&, juce::Rectangle<int>)> p)
            : layout (std::move (l)), painter (std::move (p)) {}
        void resized() override { if (layout) layout (getLocalBounds()); }
        void paint (juce::Graphics& g) override { if (painter) painter (g, getLocalBounds()); }
        std::function<void (juce::Rectangle<int>)> layout;
        std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter;
    };

    juce::Viewport viewport;
    Inner inner;
    int height, minimumWidth;
};

class KavroSynthEditor::WavetablePreview : public juce::Component, private juce::Timer
{
public:
    explicit WavetablePreview (KavroSynthPlugin&);
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

private:
    void timerCallback() override { repaint(); }
    KavroSynthPlugin& synth;
};

class KavroSynthEditor::SpectrumDisplay : public juce::Component, private juce::Timer
{
public:
    explicit SpectrumDisplay (KavroSynthPlugin&);
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void timerCallback() override;

    const std::array<float, 256>& getLevels() const noexcept { return levels; }

private:
    KavroSynthPlugin& synth;
    std::array<float, 256> frequencies {}, levels {};
};
} // namespace kavrodaw::stock::ui
