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
    scanned into the list; the folder is removed when the process exits. Its name
    tells whose it is (getFontFolderNameForProcess), and a process that was killed
    leaves it behind: the first call first removes such folders of processes that no
    longer run (removeFontFoldersOfEndedProcesses on the temporary folder).
*/
void registerEmbeddedFonts();

/** The name of the font folder of the process with this id: "kavro-fonts-", the id, the time
    the process started (clock ticks after the machine started, as /proc gives it, so that a
    later process given the same id has another name) and the process-id namespace the id
    belongs to, joined by "-". Empty when no process has the id.
*/
juce::String getFontFolderNameForProcess (int pid);

/** Removes from parent (not its sub-folders) the font folders of this user whose processes
    no longer run: no process has the id the name gives, the process with that id started at
    another time, or the folder was made before the machine last started. A folder whose
    owner runs stays, and so does any whose owner cannot be told: one of another process-id
    namespace (a container sharing the temporary folder), or one named otherwise (an older
    program's, named at random). Returns how many were removed.
*/
int removeFontFoldersOfEndedProcesses (const juce::File& parent);

/** The folder the embedded fonts were written to, or a nonexistent file before registration. */
juce::File getEmbeddedFontFolder();
} // namespace kavrodaw::ui
