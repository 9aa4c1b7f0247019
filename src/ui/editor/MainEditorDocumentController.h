#pragma once

#include "engine/files/AudioFileManager.h"
#include "model/Project.h"
#include "ui/editor/EditorDialogs.h"

namespace kavrodaw::ui::detail
{
/** The project as the user knows it: its file's name once it has one, else its name, else "Untitled". */
juce::String documentName (const model::Project* project);

/** The save chooser "Save project as..." for "*.kdaw"; a chosen file without the
    ".kdaw" extension (any case) gets it after its name as typed, and a project file already
    there by that name (or that a link there points to) is asked about (the question on
    parent). The chooser starts at initial when given (the song's own file, for Save As).
    True with the grant to save through.
*/
bool browseSaveKdaw (ui::EditorDialogs& dialogs, UserFileWriter::Grant& grant, juce::Component* parent = nullptr,
                     const juce::File& initial = {});

/** The file the save chooser's answer is written to: ".kdaw" (any case) kept, added after any other name. */
juce::File withProjectExtension (const juce::File& chosen);

/** The first moment (seconds) within the first 0.2 s at which any channel exceeds
    0.003 in magnitude; 0 when none does or the reader is missing.
*/
double findLeadingSilenceSeconds (juce::AudioFormatReader* reader);
} // namespace kavrodaw::ui::detail
