#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The width a toggle needs to show its box and the whole of its text as the look-and-feel
    draws it in the current theme (the text grows with the UI scale). */
int widthToShowToggleText (const juce::ToggleButton& toggle);

/** Widens each toggle of the box that cannot show its whole text (none is made narrower)
    and then lays the box out again, so that its toggles keep their labels whole at a
    large UI scale. Call it before the box is shown. */
void fitTogglesToTheirText (juce::AlertWindow& window);

/** Grows the box's own combo-box and text-field rows (made at a fixed 22 px) and the
    room for the name above each with the theme's UI scale, moving what lies below down
    and making the box taller, so that their text is not cut at a large scale (at 100 % or
    below the rows stay). At every scale the buttons are moved down, the box growing, where
    they would cover the bottom of a part above them. Call it last before the box is shown: the box undoes it
    whenever it lays itself out again. */
void growFieldRowsWithTheScale (juce::AlertWindow& window);
} // namespace kavrodaw::ui
