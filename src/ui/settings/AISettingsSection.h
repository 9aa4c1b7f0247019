#pragma once

#include "ui/settings/AISettingsSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The base of the AI settings dialog's sections.

    A section loads its controls from the settings store once, when it is built
    (its constructor ends with refreshFromSettings), and never reads the store in
    paint or resized. On "Save" the dialog asks each section for what its controls
    hold (applySettings) and stores only what differs from the values read at
    opening. Message thread only.
*/
class AISettingsSection : public juce::Component
{
public:
    /** Puts what the section's controls hold, in the form the store keeps, into the values. */
    virtual void applySettings (AISettingsSnapshot& values) = 0;

    /** Loads the section's controls from the settings store. */
    virtual void refreshFromSettings() = 0;

    /** The key-source box of the dialog changed: sections with key rows show or hide them. */
    virtual void keySourceChanged (bool /*gateway*/) {}

    /** "N s": a length at the theme's UI scale, rounded. */
    static int scaled (int base);

    /** A form label: the theme's label font, secondary text, left-aligned and centred vertically. */
    static void styleFormLabel (juce::Label& label, const juce::String& text);

    /** A one-line caption: the theme's caption font in the given colour. */
    static void styleCaption (juce::Label& label, juce::Colour colour);

    /** Strips rows off the top of an area; a row or gap takes what is left when less is. */
    struct RowStack
    {
        juce::Rectangle<int> area;

        juce::Rectangle<int> take (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); }
        void gap (int height) { (void) take (height); }

        /** A form field: its label 26 px, a gap of 6 s, the control 26 px. */
        void field (juce::Component& label, juce::Component& control)
        {
            label.setBounds (take (26));
            gap (scaled (6));
            control.setBounds (take (26));
        }
    };

    /** The header band every section's layout begins with (8 s + 24 s). */
    static int headerBandHeight() { return scaled (8) + scaled (24); }

    /** Draws the section's header text in the top min(H, 24 s). */
    void paintHeader (juce::Graphics& g, const juce::String& text) const;
};
} // namespace kavrodaw::ui
