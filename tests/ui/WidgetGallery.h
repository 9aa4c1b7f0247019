#pragma once

#include "ui/ChipStrip.h"
#include "ui/CollapsibleSection.h"
#include "ui/IconButton.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/LevelMeterComponent.h"
#include "ui/PremiumButtonComponent.h"
#include "ui/StatusToast.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui::test
{
/** Every widget of the UI foundation on one page, in the current theme, for a
    reviewer's screenshot. Build it after the theme is set.
*/
class WidgetGallery : public juce::Component
{
public:
    WidgetGallery();
    ~WidgetGallery() override;

    static constexpr int galleryWidth = 1120;
    static constexpr int galleryHeight = 800;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class PaintHelperPanel;
    class LookAndFeelPanel;
    class IconGrid;

    KavroLookAndFeel lookAndFeel;

    juce::TextButton normalButton { "Normal" }, primaryButton { "Primary" }, onButton { "Toggled" },
                     chipOn { "drums" }, chipOff { "vocals" };
    juce::ToggleButton toggleOn { "Snap to grid" }, toggleOff { "Metronome" };
    juce::Slider horizontal, faderA, faderB, knobLow, knobMid, knobHigh;
    juce::ComboBox combo;
    juce::TextEditor editor;
    juce::Label label { {}, "Tempo 120.00 BPM" };
    double progressValue = 0.62;
    juce::ProgressBar progress { progressValue };
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::ScrollBar scrollBar { true };

    std::vector<std::unique_ptr<LevelMeterComponent>> meters;
    std::vector<std::unique_ptr<IconButton>> iconButtons;
    std::vector<std::unique_ptr<PremiumButtonComponent>> roundToggles;

    juce::Label sectionContent { {}, "Section content" };
    CollapsibleSection sectionOpen { "Generation", true };
    CollapsibleSection sectionClosed { "Advanced", false };
    ChipStrip chips;

    std::unique_ptr<PaintHelperPanel> helpers;
    std::unique_ptr<LookAndFeelPanel> lookAndFeelPanel;
    std::unique_ptr<IconGrid> icons;
    StatusToast toast;
};
} // namespace kavrodaw::ui::test
