#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

/** A chooser of one folder: the folder whose path is typed in the file name box (a path
    confirmed with Return opens it), or the folder shown when the box is empty. */
bool chooseFolder (const juce::String& title, juce::File& result);
juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::String& patterns);

/** A save chooser: the file the user named, as typed. It asks nothing about a file that is
    there: the name typed may still get its extension, so the road that writes asks about
    the file it will write (chooseFileToWrite). */
bool chooseFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result);

/** A save chooser that opens in the folder of initial (or in initial, when it is a folder)
    with initial's name in its file name box. A folder that does not exist is never shown
    (nothing could be saved there): the chooser opens in the nearest folder above it that
    exists, keeping the name. Like chooseFileToSave, it asks nothing about a file that is there. */
bool chooseFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns, juce::File& result);

//==============================================================================
// Writing a file the user names

/** What a road writes when the user chose a file: the chosen file as its writer will
    name it (its extension added, or put in place of another). */
using WrittenFileRule = std::function<juce::File (const juce::File& chosen)>;

/** The rule of a road whose files end in extension (".kdaw", ".mid"): a chosen name that
    ends in it, in any case, is written as it is; any other gets it in place of its own
    extension, or after a name that has none. */
juce::File withWrittenExtension (const juce::File& chosen, const juce::String& extension);

/** The question before a road replaces a file that is there, naming the file it writes and its folder. */
juce::String replaceQuestion (const juce::File& written);

/** The question's buttons, "Replace" first. */
juce::StringArray replaceQuestionButtons();

/** The steps of one save to a file the user names, as a road's dialogs run them. */
struct FileToWriteSteps
{
    /** The save chooser, opening at start (none: where it opens by itself); false when cancelled. */
    std::function<bool (const juce::File& start, juce::File& chosen)> choose;
    /** The question about replacing written, a file that is there; true for "Replace". */
    std::function<bool (const juce::File& written)> mayReplace;
};

/** Asks through mayReplace whether written, a file that is there, may be replaced; the
    question and its answer go to the log. True for "Replace". */
bool askToReplace (const juce::File& written, const std::function<bool (const juce::File& written)>& mayReplace);

/** The one rule of every road that writes a file the user names. The file written is
    writtenFor (chosen), and when a file is there by that name the user is asked about it:
    about the file that will be written, not the name as typed (which may still lack its
    extension), and also when a typed path confirmed with Return closed the chooser. Asked
    and not let replace it, the chooser opens again at that name. True with result the
    file to write; false when the user cancelled the chooser.
*/
bool chooseFileToWrite (const FileToWriteSteps& steps, const juce::File& initial, const WrittenFileRule& writtenFor, juce::File& result);

/** The same through the program's save chooser and its own question box (titled title). */
bool chooseFileToWrite (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                        const WrittenFileRule& writtenFor, juce::File& result);

/** Where a chooser given initial opens: initial itself when it is an existing folder,
    else initial's name in its nearest existing folder (the home folder when none is). */
juce::File chooserStartFor (const juce::File& initial);

/** For tests: what Return on the typed text chooses, or none when it only navigates. */
juce::File fileChosenByTypedPath (const juce::String& typed, const juce::File& folder, bool saving);
} // namespace kavrodaw::ui
