#include "ui/editor/MainEditorMidiOps.h"
#include "ui/editor/MainEditorMediaOps.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "model/midifile/MidiFileExport.h"
#include "ui/ClipPalette.h"
#include "ui/editor/MainEditor.h"

#include <juce_cryptography/juce_cryptography.h>

namespace kavrodaw::ui
{
namespace detail
{
double parseMidiImportPosition (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text.trim(), ":", {});
    if (parts.size() < 2)
        return 0.0;
    const int bar = parts[0].trim().getIntValue();
    const int beat = parts[1].trim().getIntValue();
    const int tick = parts.size() > 2 ? parts[2].trim().getIntValue() : 0;
    if (bar < 1 || beat < 1 || tick < 0)
        return 0.0;
    return (bar - 1) * 4.0 + (beat - 1) + tick / 1000.0;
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
            record.plans = model::MidiTrackSplitter::buildPlan (record.data, options);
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

//==============================================================================
namespace midiops
{
    struct ImportCounts
    {
        int tracks = 0;
        int clips = 0;
        juce::int64 events = 0;
    };

    bool acceptsMidi (const model::Track& track)
    {
        return track.getType() == model::TrackType::midi || track.getType() == model::TrackType::instrument;
    }

    bool hasAnyNote (const model::MidiFileData& data)
    {
        for (const auto& t : data.tracks)
            if (! t.notes.empty())
                return true;
        return false;
    }

    /** Puts one file's planned tracks into the project through the undo manager,
        inside the transaction and structure batch the caller opened. A target that
        takes MIDI receives every clip; otherwise each plan gets a new instrument track.
    */
    void placePlans (model::Project& project, juce::UndoManager& undo, const detail::ParsedMidiFile& file, double offset,
                     const juce::Uuid& targetId, ImportCounts& counts)
    {
        const int ppq = file.data.ticksPerQuarterNote >= 2 ? file.data.ticksPerQuarterNote : 1;
        const auto context = detail::makeMidiImportSourceContext (file.file, file.data, file.sha256);

        for (const auto& plan : file.plans)
        {
            model::Track* track = nullptr;
            if (auto* target = targetId.isNull() ? nullptr : project.getTrack (targetId); target != nullptr && acceptsMidi (*target))
            {
                track = target;
            }
            else
            {
                auto* action = new model::AddTrackAction (project, plan.name, model::TrackType::instrument,
                                                          ui::nextPaletteColor(), plan.midiChannel, -1);
                if (undo.perform (action)) // owned by the undo manager either way
                {
                    ++counts.tracks;
                    track = project.getTrack (action->getCreatedTrackId());
                }
            }
            if (track == nullptr)
                continue;

            for (const auto& segment : plan.segments)
            {
                const auto data = model::midiClipDataFromTrackData (segment.data, ppq, &context);
                const auto length = model::midiClipLengthBeatsFromTrackData (segment.data, ppq);

                // The conversion moves the segment's earliest event to beat 0, so the
                // clip starts where that event lies: tracks that begin late keep their place.
                model::TimeRange range;
                range.startBeat = offset + segment.startBeat + model::minTick (segment.data) / ppq;
                range.endBeat = range.startBeat + juce::jmax (length, 0.25);

                model::Clip clip (file.file.getFileNameWithoutExtension() + " -- " + plan.name, model::ClipType::midi, range);
                clip.setColor (track->getColor());
                clip.setMidiData (data);
                if (undo.perform (new model::AddClipAction (project, track->getId(), clip.toValueTree())))
                {
                    ++counts.clips;
                    counts.events += segment.data.eventCount;
                }
            }
        }
    }

    juce::String countsText (const ImportCounts& counts)
    {
        return "Tracks created: " + juce::String (counts.tracks) + "\nClips created: " + juce::String (counts.clips)
             + "\nEvents imported: " + juce::String (counts.events);
    }
} // namespace midiops

using midiops::ImportCounts;

//==============================================================================
void MainEditor::performImportMidiFiles()
{
    if (project_ == nullptr)
        return;

    const auto files = dialogs_->browseForFilesToOpen ("Import MIDI File(s)...", "*.mid;*.midi");
    if (files.isEmpty())
        return;

    for (const auto& file : files)
    {
        if (file.getSize() > 104857600)
        {
            const int answer = dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "Large MIDI file",
                                              "The MIDI file \"" + file.getFileName()
                                                  + "\" is larger than 100MB and may impact performance.\nContinue import?",
                                              { "OK", "Cancel" }, this);
            if (answer != 0)
                return;
            break;
        }
    }

    juce::StringArray trackEntries;
    for (int i = 0; i < project_->getNumTracks(); ++i)
        if (const auto* track = project_->getTrackByIndex (i))
            trackEntries.add (juce::String (i + 1) + ": " + track->getName());
    if (trackEntries.isEmpty())
        trackEntries.add ("1: New Instrument Track");

    const auto tempoText = detail::midiFileTempoText (files.getFirst());

    const auto message = "Project: " + juce::String (project_->getTempoMap().getTempo(), 2) + " BPM | MIDI File: " + tempoText;
    juce::AlertWindow dialog ("Import MIDI File", message, juce::MessageBoxIconType::NoIcon, this);
    dialog.setDescription (message); // what screen readers announce
    dialog.addComboBox ("destination", { "Create New Track(s)", "Import to Selected Track", "Choose Track..." }, "Destination");
    dialog.addComboBox ("position", { "Start of Project (1:1:000)", "Current Playhead Position", "Custom..." }, "Position");
    dialog.addTextEditor ("customPos", "1:1:000", "Custom Position (bar:beat:tick)");
    dialog.addComboBox ("trackPick", trackEntries, "Track");
    // The import keeps the project's tempo map and time signature and places notes by
    // beats at the file's resolution, so these offer only what it carries out.
    dialog.addComboBox ("tempoHandling", { "Match Project Tempo" }, "Tempo Handling");
    dialog.addComboBox ("timeSigHandling", { "Use Project Time Signature" }, "Time Signature Handling");
    dialog.addComboBox ("splitMode",
                        { "Split Multi-Track MIDI to Separate Tracks", "Merge All to Single Track", "Split by MIDI Channel",
                          "Ask For Each File" },
                        "Track Splitting");
    dialog.addButton ("Cancel", 0);
    dialog.addButton ("Import", 1);
    if (dialogs_->runAlertWindow (dialog) != 1)
        return;

    const int destination = dialog.getComboBoxComponent ("destination")->getSelectedItemIndex();
    const int position = dialog.getComboBoxComponent ("position")->getSelectedItemIndex();
    const int trackPick = project_->getNumTracks() > 0 ? dialog.getComboBoxComponent ("trackPick")->getSelectedItemIndex() : -1;
    const int splitEntry = dialog.getComboBoxComponent ("splitMode")->getSelectedItemIndex();
    const double customBeats = detail::parseMidiImportPosition (dialog.getTextEditorContents ("customPos"));
    const int splitMode = splitEntry == 1 ? 1 : (splitEntry == 2 ? 2 : 0);

    double offset = 0.0;
    if (position == 1)
    {
        if (auto* transport = audioEngine_.getTransportController())
            offset = juce::jmax (0.0, transport->getPositionBeats());
    }
    else if (position == 2)
    {
        offset = customBeats;
    }

    detail::MidiImportRunner runner (files, splitMode);
    (void) dialogs_->runWithProgress (runner); // a cancel imports what was parsed by then

    const auto& parsed = runner.getParsed();
    const auto& failures = runner.getFailures();
    if (parsed.empty())
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "MIDI import failed",
                          failures.isEmpty() ? juce::String ("No valid MIDI files were parsed.") : failures.joinIntoString ("\n\n"),
                          "OK");
        return;
    }

    undoManager_.beginNewTransaction ("Import MIDI");
    juce::Uuid targetId = juce::Uuid::null();
    if (destination != 0 && trackPick >= 0)
        if (auto* target = project_->getTrackByIndex (trackPick))
            targetId = target->getId();

    ImportCounts counts;
    project_->beginStructureBatch();
    for (const auto& record : parsed)
    {
        const auto name = record.file.getFileName();
        juce::int64 events = 0;
        for (const auto& track : record.data.tracks)
            events += track.eventCount;
        if (events > 1000000)
        {
            const int answer = dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "Large MIDI event count",
                                              "The MIDI file \"" + name + "\" contains " + juce::String (events)
                                                  + " events and may impact performance.\nContinue import?",
                                              { "OK", "Cancel" }, this);
            if (answer != 0)
                continue;
        }

        AppSettings::addRecentMidiPath (record.file);

        if (! midiops::hasAnyNote (record.data))
        {
            const int answer = dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "MIDI file has no note data",
                                              "The file \"" + name
                                                  + "\" contains no note events. It may only contain CC/automation/meta events.\nImport anyway?",
                                              { "OK", "Cancel" }, this);
            if (answer != 0)
                continue;
        }

        midiops::placePlans (*project_, undoManager_, record, offset, targetId, counts);
    }
    project_->endStructureBatch();

    if (arrangementView_ != nullptr)
        arrangementView_->refreshClipDisplayFromExternalEdit();

    auto summary = midiops::countsText (counts);
    if (! failures.isEmpty())
        summary << "\n\nWarnings/Failures:\n" << failures.joinIntoString ("\n");
    dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "MIDI import complete", summary, "OK");
    Logger::info ("MIDI import summary: tracks=" + juce::String (counts.tracks) + ", clips=" + juce::String (counts.clips)
                  + ", events=" + juce::String (counts.events) + ", parseFailures=" + juce::String (failures.size()));
}

//==============================================================================
void MainEditor::performImportRecentMidiFile (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "MIDI import",
                          "Recent MIDI file not found:\n" + file.getFullPathName(), "OK");
        return;
    }

    AppSettings::addRecentMidiPath (file);

    juce::Component::SafePointer<MainEditor> safeThis (this);
    juce::Thread::launch ([safeThis, file]
    {
        auto record = std::make_shared<detail::ParsedMidiFile>();
        record->file = file;
        if (model::MidiFileParser::parseFromFile (file, record->data, record->report))
        {
            record->plans = model::MidiTrackSplitter::buildPlan (record->data, {});
            record->sha256 = detail::sha256OfFile (file);
            juce::MessageManager::callAsync ([safeThis, record]
            {
                if (safeThis != nullptr)
                    safeThis->placeRecentMidiFile (*record);
            });
        }
        else
        {
            juce::MessageManager::callAsync ([safeThis, record]
            {
                if (safeThis != nullptr)
                    safeThis->dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "MIDI import failed",
                                                record->file.getFileName() + ":\n" + detail::formatMidiParseMessages (record->report),
                                                "OK");
            });
        }
    });
}

void MainEditor::placeRecentMidiFile (const detail::ParsedMidiFile& record)
{
    if (project_ == nullptr)
        return;

    double offset = 0.0;
    if (auto* transport = audioEngine_.getTransportController())
        offset = juce::jmax (0.0, transport->getPositionBeats());

    undoManager_.beginNewTransaction ("Import MIDI: " + record.file.getFileName());
    if (! midiops::hasAnyNote (record.data))
    {
        const int answer = dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "MIDI file has no note data",
                                          "The file contains no note events. Import CC/automation/meta data anyway?",
                                          { "OK", "Cancel" }, this);
        if (answer != 0)
            return;
    }

    ImportCounts counts;
    project_->beginStructureBatch();
    midiops::placePlans (*project_, undoManager_, record, offset, juce::Uuid::null(), counts);
    project_->endStructureBatch();

    if (arrangementView_ != nullptr)
        arrangementView_->refreshClipDisplayFromExternalEdit();
    dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "MIDI import complete", midiops::countsText (counts), "OK");
}

//==============================================================================
void MainEditor::performExportMidiFile()
{
    if (project_ == nullptr)
        return;

    static const char* const includeNames[] = { "Include Notes", "Include CC Automation", "Include Pitch Bend",
                                                "Include Aftertouch", "Include Program Changes", "Include Tempo Map",
                                                "Include Time Signatures", "Include SysEx" };

    juce::AlertWindow dialog ("Export MIDI File", "Configure MIDI export settings", juce::MessageBoxIconType::NoIcon, this);
    dialog.setDescription ("Configure MIDI export settings");
    dialog.addComboBox ("source", { "All MIDI Tracks", "Selected Track Index..." }, "Source");
    dialog.addTextEditor ("selectedTrackIndex", "1", "Track Index (1-based)");
    dialog.addComboBox ("format", { "Format 1 (Multi-Track)", "Format 0 (Single Track)" }, "MIDI Format");
    dialog.addComboBox ("ppq", { "96", "120", "240", "480", "960", "Custom" }, "PPQ");
    dialog.addTextEditor ("ppqCustom", "96", "Custom PPQ");

    // The field always shows the resolution in force: a list entry writes its value
    // there, and a value typed there switches the list to "Custom".
    auto* ppqList = dialog.getComboBoxComponent ("ppq");
    auto* ppqField = dialog.getTextEditor ("ppqCustom");
    ppqList->onChange = [ppqList, ppqField]
    {
        if (ppqList->getText() != "Custom")
            ppqField->setText (ppqList->getText(), juce::dontSendNotification);
    };
    ppqField->onTextChange = [ppqList, ppqField]
    {
        if (ppqList->getText() != "Custom" && ppqField->getText().trim() != ppqList->getText())
            ppqList->setSelectedItemIndex (ppqList->getNumItems() - 1, juce::dontSendNotification);
    };
    juce::OwnedArray<juce::ToggleButton> toggles; // outlive the dialog's use of them
    for (auto* name : includeNames)
    {
        auto* toggle = toggles.add (new juce::ToggleButton()); // unnamed: no label above the box
        toggle->setButtonText (name);
        toggle->setComponentID (name);
        toggle->setToggleState (true, juce::dontSendNotification);
        toggle->setSize (280, 24);
        dialog.addCustomComponent (toggle);
    }
    dialog.addButton ("Cancel", 0);
    dialog.addButton ("Export", 1);
    if (dialogs_->runAlertWindow (dialog) != 1)
        return;

    detail::MidiExportControls controls;
    controls.sourceIndex = dialog.getComboBoxComponent ("source")->getSelectedItemIndex();
    controls.trackIndex = dialog.getTextEditorContents ("selectedTrackIndex");
    controls.formatIndex = dialog.getComboBoxComponent ("format")->getSelectedItemIndex();
    controls.ppq = dialog.getComboBoxComponent ("ppq")->getText();
    controls.customPpq = dialog.getTextEditorContents ("ppqCustom");
    for (int i = 0; i < toggles.size(); ++i)
        controls.includes[i] = toggles[i]->getToggleState();
    const auto options = detail::readMidiExportOptions (controls);

    const auto initial = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile (project_->getName() + ".mid");
    juce::File chosen;
    if (! dialogs_->browseForFileToSaveFrom ("Export MIDI file", initial, "*.mid", chosen))
        return;
    chosen = detail::midiExportTarget (chosen);

    juce::String error;
    if (model::exportProjectToMidiFile (*project_, options, chosen, &error))
        dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "MIDI Export Complete",
                          "Exported MIDI file:\n" + chosen.getFullPathName(), "OK");
    else
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "MIDI Export Failed",
                          error.isNotEmpty() ? error : juce::String ("Unknown export error."), "OK");
}
} // namespace kavrodaw::ui
