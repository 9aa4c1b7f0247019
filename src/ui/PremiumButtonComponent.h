#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A round, glossy toggle with a glyph, for the per-track switches of track
    headers and channel strips. It toggles on press. Its type picks the glyph and
    the accent colour. Message thread only.
*/
class PremiumButtonComponent : public juce::Component
{
public:
    enum class Type : int
    {
        dot = 0,        // record arm; error colour
        note = 1,       // MIDI input; accent colour
        headphones = 2  // monitoring; success colour
    };

    explicit PremiumButtonComponent (Type type);
    ~PremiumButtonComponent() override;

    /** Called with the new state. */
    std::function<void (bool)> onToggle;

    /** Does nothing when the state is unchanged; otherwise repaints and, when asked, notifies. */
    void setToggled (bool on, bool notify);
    bool isToggled() const noexcept { return toggled; }
    bool isHovered() const noexcept { return hovered; }
    Type getType() const noexcept   { return type; }

    juce::Colour accentColor() const;

    /** Draws the type's glyph into the area. */
    void drawIcon (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour) const;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Type type;
    bool toggled = false;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PremiumButtonComponent)
};
} // namespace kavrodaw::ui
