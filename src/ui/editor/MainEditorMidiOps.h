#pragma once

#include "model/TempoMap.h"
#include "model/midifile/MidiClipConversion.h"
#include "model/midifile/MidiFileParser.h"
#include "model/midifile/MidiImportPlan.h"
#include "model/midifile/MidiTrackSplitter.h"
#include "ui/arrangement/MidiParseMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace kavrodaw::ui::detail
{
/** "bar:beat[:tick]" as beats through the project's meter and its changes (the bar's
    start, model::TempoMap::barStartBeat, + beat - 1); the tick counts thousandths of a
    beat; fewer than two parts, a bar or beat below 1 or a negative tick give 0.
*/
double parseMidiImportPosition (const juce::String& text, const model::TempoMap& tempo);

/** The dialog's tempo text for a file: "<bpm> BPM", "120 BPM (default)",
    "Multiple Tempos", or "Unknown" when it does not parse.
*/
juce::String midiFileTempoText (const juce::File& file);

/** The SHA-256 of the file's bytes in lower-case hexadecimal; empty when it cannot be read. */
juce::String sha256OfFile (const juce::File& file);

/** Where clips made from this file came from; the hash is computed by the caller. */
model::MidiImportSourceContext makeMidiImportSourceContext (const juce::File& file, const model::MidiFileData& data,
                                                            const juce::String& sha256);

/** One file that parsed, with its plans. */
struct ParsedMidiFile
{
    juce::File file;
    model::MidiFileData data;
    std::vector<model::MidiImportTrackPlan> plans;
    model::MidiParseReport report;
    juce::String sha256;
};

/** Parses and plans the chosen files on its worker, behind a progress window,
    and never touches the project. Cancelling stops it before the next file.
*/
class MidiImportRunner final : public juce::ThreadWithProgressWindow
{
public:
    MidiImportRunner (juce::Array<juce::File> files, int splitMode);

    void run() override;

    const std::vector<ParsedMidiFile>& getParsed() const noexcept { return parsed; }
    const juce::StringArray& getFailures() const noexcept { return failures; }

    /** Called on the worker after each file with its index (for tests that cancel part-way). */
    std::function<void (int index)> onFileDone;

private:
    juce::Array<juce::File> files;
    int splitMode = 0;
    std::vector<ParsedMidiFile> parsed;
    juce::StringArray failures;
};
} // namespace kavrodaw::ui::detail
