#pragma once

#include "app/UserFileWriter.h"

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
    name it (UserFileWriter::finalPath). */
using WrittenFileRule = std::function<juce::File (const juce::File& chosen)>;

/** The rule of a road whose files end in extension (".kdaw", ".mid", ".wav"): the final
    path of that kind of file (UserFileWriter::finalPath): a chosen name that ends in it,
    in any case, is written as it is, one ending in another extension of its kind gets it in
    its place, and any other gets it added to the name as typed ("Mix 1.5" -> "Mix 1.5.kdaw"). */
juce::File withWrittenExtension (const juce::File& chosen, const juce::String& extension);

/** The question before a road replaces a file that is there (no link), naming the file it
    writes and its folder: the text UserFileWriter asks with. */
juce::String replaceQuestion (const juce::File& written);

/** The question's buttons, "Replace" first. */
juce::StringArray replaceQuestionButtons();

/** The steps of one save to a file the user names, as a road's dialogs run them. */
struct FileToWriteSteps
{
    /** The save chooser, opening at start (none: where it opens by itself); false when cancelled. */
    std::function<bool (const juce::File& start, juce::File& chosen)> choose;
    /** The question about files that are there (the user's answer); true for "Replace". */
    UserFileWriter::Consent mayReplace;
};

/** The one rule of every road that writes a file the user names in a chooser. The file
    written is writtenFor (chosen), and UserFileWriter decides about it: a file there by that
    name (or the file a link there points to) is asked about, also when a typed path confirmed
    with Return closed the chooser. Asked and not let replace it, the chooser opens again at
    that name. True with the grant to write through (granted, or refused with its reason for
    the road to show); false when the user cancelled the chooser.
*/
bool chooseFileToWrite (const FileToWriteSteps& steps, const juce::File& initial, const WrittenFileRule& writtenFor,
                        UserFileWriter::Grant& grant);

/** The same through the program's save chooser and its own question box (titled title). */
bool chooseFileToWrite (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                        const WrittenFileRule& writtenFor, UserFileWriter::Grant& grant);

/** The program's question box about replacing files (titled title): the question's text,
    "Replace" and "Cancel"; true for "Replace". */
bool askToReplaceInBox (const juce::String& title, const UserFileWriter::Question& question);

/** Where a chooser given initial opens: initial itself when it is an existing folder,
    else initial's name in its nearest existing folder (the home folder when none is). */
juce::File chooserStartFor (const juce::File& initial);

/** For tests: what Return on the typed text chooses, or none when it only navigates. */
juce::File fileChosenByTypedPath (const juce::String& typed, const juce::File& folder, bool saving);
} // namespace kavrodaw::ui
