#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw::shellui
{
/** What the shell takes from the UI foundation, in one place: the embedded
    fonts, the application look-and-feel, the theme's colours and fonts for the
    update dialog and the per-window OpenGL context. Message thread.
*/
void registerEmbeddedFonts();

/** A new application look-and-feel, built from the current theme. */
std::unique_ptr<juce::LookAndFeel> createLookAndFeel();

/** Drops the process-wide theme; called once at shutdown after the look-and-feel is gone. */
void resetTheme();

void attachOpenGL (juce::Component& window);
void detachOpenGL (juce::Component& window);

/** The theme colours and fonts the update dialog paints with (fonts already scaled). */
struct DialogPalette
{
    juce::Colour windowBackground, insetBackground, controlBackground, borderStrong, border,
                 textPrimary, textSecondary, textMuted, accent;
    juce::Font displayBold16, sans12, sans11;
};

DialogPalette getDialogPalette();
} // namespace kavrodaw::shellui
