#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui
{
/** Registers the seven embedded font files (Space Grotesk, Space Mono, Orbitron) so
    that juce::Font objects built from those family names resolve to them, whether
    or not the fonts are installed on the machine.

    Call on the message thread at start-up, before the look-and-feel is installed
    and before anything paints; making a theme calls it too, before the theme's
    fonts are made, so that views measure text in these faces in any process.
    Later calls do nothing. A file that the
    font engine rejects is skipped silently and its family falls back to JUCE's
    default typeface.

    JUCE's font list on Linux is built from font files, so the embedded bytes are
    also written into a private folder (unique, readable by the user alone) that is
    scanned into the list; the folder is removed when the process exits.
*/
void registerEmbeddedFonts();

/** The folder the embedded fonts were written to, or a nonexistent file before registration. */
juce::File getEmbeddedFontFolder();
} // namespace kavrodaw::ui
