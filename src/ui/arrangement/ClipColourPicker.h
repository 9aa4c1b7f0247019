#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** The ten basic clip colours shown above the palette, shared by every picker. */
const std::vector<juce::Colour>& clipBasicColors();

/** A small swatch panel: ten basic colours, a divider, then the clip palette in
    rows of ten. A click on a swatch reports the colour and closes the call-out box
    the picker sits in. The picker knows nothing of clips. Message thread only.
*/
class ClipColourPickerComponent final : public juce::Component
{
public:
    ClipColourPickerComponent();

    /** Called with the clicked colour. */
    std::function<void (juce::Colour)> onColourSelected;

    static juce::Rectangle<int> swatchRect (int index, bool basicRow);
    /** The colour of the swatch holding the point; transparent black between swatches. */
    juce::Colour colourAtPoint (juce::Point<int>) const;
    void updateHover (juce::Point<int>);
    int getHoveredIndex() const noexcept { return hoveredIndex; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    int indexAtPoint (juce::Point<int>) const;
    static void drawSwatch (juce::Graphics&, juce::Rectangle<int>, juce::Colour, bool hovered);

    int hoveredIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipColourPickerComponent)
};
} // namespace kavrodaw::ui
