#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::stock::ui
{
/** The look shared by every stock plug-in editor: a near-black palette with one blue
    accent, "Space Grotesk" 12 for all control text (labels included, whatever font a
    label carries), soft shadows, vertical gradients and hairline outlines.

    An editor owns one as a member declared before its components, installs it on itself
    and sets no look-and-feel before the member is destroyed. Message thread only.
*/
class KavroPluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KavroPluginLookAndFeel();

    /** The palette, by role. */
    struct Palette
    {
        static inline const juce::Colour deepest { 0xff0e0e16 }, headerBottom { 0xff14141f }, face { 0xff1e1e30 },
            outline { 0xff2e2e4a }, raised { 0xff303058 }, frame { 0xff3a3a5c }, accent { 0xff5b7fff },
            mutedText { 0xff8080a0 }, secondaryText { 0xffaeaec8 }, primaryText { 0xffececf4 };
    };

    /** "Space Grotesk" 12 plain, the one font of this look. */
    static juce::Font getStockFont();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroPluginLookAndFeel)
};

namespace controls_internal
{
/** Shadow, gradient face and gloss of a control body in r. */
void paintControlBody (juce::Graphics&, juce::Rectangle<float> r, float corner, bool hot, bool down);

/** The hairline outline of a control in r; the accent while active. */
void paintControlOutline (juce::Graphics&, juce::Rectangle<float> r, float corner, bool hot, bool active);

/** r reduced by d on every side, never below zero size. */
juce::Rectangle<float> reducedClamped (juce::Rectangle<float> r, float d);

/** The top part of r of height h (at most r's height). */
juce::Rectangle<float> topPart (juce::Rectangle<float> r, float h);

/** A rounded rectangle of at least zero size. */
juce::Rectangle<float> clampedRect (float x, float y, float w, float h);

/** Text fitted on one line with the framework's default minimum scale. */
void drawFittedLine (juce::Graphics&, const juce::String&, juce::Rectangle<float>, juce::Justification);
} // namespace controls_internal

/** Paints the title band of a stock editor: gradient band, accent line and glows. */
void drawKavroPluginHeader (juce::Graphics&, juce::Rectangle<int> area, juce::Colour accent);

/** Styles a knob caption: "Space Grotesk" 12 plain, #AEAEC8, centred. */
void styleKnobCaption (juce::Label&);
} // namespace kavrodaw::stock::ui
