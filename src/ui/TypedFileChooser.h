#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The program's file choosers (open one, open several, save), run modally.

    They take typing wherever they were opened from: once the menu, button or key
    that opened a chooser has let go, the chooser takes the keyboard again (a menu
    closing under the pointer hands the focus back to the main window after the
    chooser has asked for it); its window, whenever the window system gives it the
    keyboard, passes it on to the file name box; and keys that reach the chooser while
    the keyboard is with another window go to the file name box. A full path typed
    into the file name box and confirmed with Return chooses that file, as the OK
    button would, when it names an existing file (or any file, when saving); a typed
    folder opens the folder. A chooser that takes several files shows the selected names
    in its file name box, read-only; the first key typed there makes it a box for one
    file name or path, as in the others.
*/
juce::Array<juce::File> chooseFiles (const juce::String& title, const juce::String& patterns, int browserFlags,
                                     const juce::File& initial = {});

bool chooseFileToOpen (const juce::String& title, const juce::String& patterns, juce::File& result);
juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::String& patterns);
bool chooseFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result);

/** A save chooser that opens in the folder of initial (or in initial, when it is a folder)
    with initial's name in its file name box. A folder that does not exist is never shown
    (nothing could be saved there): the chooser opens in the nearest folder above it that
    exists, keeping the name. */
bool chooseFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns, juce::File& result);

/** Where a chooser given initial opens: initial itself when it is an existing folder,
    else initial's name in its nearest existing folder (the home folder when none is). */
juce::File chooserStartFor (const juce::File& initial);

/** For tests: what Return on the typed text chooses, or none when it only navigates. */
juce::File fileChosenByTypedPath (const juce::String& typed, const juce::File& folder, bool saving);
} // namespace kavrodaw::ui
