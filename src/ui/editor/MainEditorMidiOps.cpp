#include "ui/editor/MainEditorMidiOps.h"

#include "app/Logger.h"

#include <juce_cryptography/juce_cryptography.h>

namespace kavrodaw::ui
{
namespace detail
{
double parseMidiImportPosition (const juce::String& text, const model::TempoMap& tempo)
{
    const auto parts = juce::StringArray::fromTokens (text.trim(), ":", {});
    if (parts.size() < 2)
        return 0.0;
    const int bar = parts[0].trim().getIntValue();
    const int beat = parts[1].trim().getIntValue();
    const int tick = parts.size() > 2 ? parts[2].trim().getIntValue() : 0;
    if (bar < 1 || beat < 1 || tick < 0)
        return 0.0;
    return tempo.barStartBeat (bar) + (beat - 1) + tick / 1000.0;
}

juce::String midiFileTempoText (const juce::File& file)
{
    model::MidiFileData data;
    model::MidiParseReport report;
    if (! model::MidiFileParser::parseFromFile (file, data, report))
        return "Unknown";
    if (data.tempoChanges.empty())
        return "120 BPM (default)";
    if (data.tempoChanges.size() > 1)
        return "Multiple Tempos";
    const auto micros = juce::jmax (1, data.tempoChanges.front().microsecondsPerQuarter);
    return juce::String (60000000.0 / micros, 2) + " BPM";
}

juce::String sha256OfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return juce::SHA256 (in).toHexString();
}

model::MidiImportSourceContext makeMidiImportSourceContext (const juce::File& file, const model::MidiFileData& data,
                                                            const juce::String& sha256)
{
    auto micros = data.tempoChanges.empty() ? data.defaultMicrosecondsPerQuarter : data.tempoChanges.front().microsecondsPerQuarter;
    if (micros == 0)
        micros = 1;

    model::MidiImportSourceContext context;
    context.originalFilename = file.getFileName();
    context.originalBpm = 60000000.0 / (double) micros;
    context.originalPpq = data.ticksPerQuarterNote >= 2 ? data.ticksPerQuarterNote : 1;
    context.fileSha256 = sha256;
    context.importTimestampIso8601 = juce::Time::getCurrentTime().toISO8601 (true);
    return context;
}

//==============================================================================
MidiImportRunner::MidiImportRunner (juce::Array<juce::File> filesToParse, int mode)
    // A cancel waits for the file being parsed to finish: a time-out here would make juce kill the
    // worker mid-parse, which can leave the heap or a file handle in a broken state.
    : juce::ThreadWithProgressWindow ("Importing MIDI...", true, true, -1, {}, nullptr),
      files (std::move (filesToParse)),
      splitMode (mode)
{
}

void MidiImportRunner::run()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const int count = files.size();
    for (int index = 0; index < count && ! threadShouldExit(); ++index)
    {
        const auto& file = files.getReference (index);
        double eta = 0.0;
        if (index > 0)
            eta = (juce::Time::getMillisecondCounterHiRes() - started) / index * (count - index) / 1000.0;
        setStatusMessage ("Parsing " + file.getFileName() + " (" + juce::String (index + 1) + "/" + juce::String (count)
                          + "), ETA ~" + juce::String (juce::jmax (0.0, eta), 1) + "s");

        ParsedMidiFile record;
        record.file = file;
        if (model::MidiFileParser::parseFromFile (file, record.data, record.report))
        {
            model::MidiTrackSplitOptions options;
            options.splitMode = splitMode;
            record.plans = model::planMidiImport (record.data, options, file.getFileNameWithoutExtension());
            record.sha256 = sha256OfFile (file);
            parsed.push_back (std::move (record));
        }
        else
        {
            const auto text = formatMidiParseMessages (record.report);
            Logger::error ("MIDI import parse failed: " + file.getFullPathName() + " | " + text);
            failures.add (file.getFileName() + ": " + text);
        }

        setProgress ((index + 1) / (double) juce::jmax (1, count));
        if (onFileDone != nullptr)
            onFileDone (index);
    }
}
} // namespace detail
} // namespace kavrodaw::ui
