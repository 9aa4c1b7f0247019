#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The look shared by the stand-ins that hold a panel slot of the main editor
    until the real panel is part of the build: a themed area that names the
    panel it stands for in its top-right corner. Subclasses draw their own
    content first and call paintNameBadge last.
*/
class PanelPlaceholder : public juce::Component
{
public:
    explicit PanelPlaceholder (const juce::String& panelName);

    const juce::String& getPanelName() const noexcept { return panelName; }

    void paint (juce::Graphics&) override;

protected:
    /** The panel background in the theme's inset colour with a hairline border. */
    void paintBackground (juce::Graphics&) const;

    /** The panel's name, centred in the given area, with a muted line below it. */
    void paintCentredName (juce::Graphics&, juce::Rectangle<int> area, const juce::String& detail) const;

    /** A small badge with the panel's name in the top-right corner. */
    void paintNameBadge (juce::Graphics&) const;

private:
    juce::String panelName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelPlaceholder)
};
} // namespace kavrodaw::ui
