#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"

#include "ai/actions/StockInstruments.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "engine/processors/PanLaw.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/NameRule.h"
#include "model/TrackActions.h"
#include "model/midifile/MidiFileExport.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "session/StockInstruments.h"
#include "transcription/TranscriptionController.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "ui/editor/features/AudioToMidiMode.h"
#include "ui/editor/MainEditorMediaOps.h"
#include "ui/editor/MainEditorMidiOps.h"
#include "ui/editor/MidiRenderProgressOverlay.h"

#include <cmath>
#include <optional>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace kavrodaw::ui
{
namespace
{
    const juce::Identifier bounceChoicesKey ("bounceChoices");

    /** The bounce dialog's lasting choices, as the settings keep them from one run to the
        next: the file's format, rate and depth and whether it is normalised. Anything
        missing or not offered by the dialog keeps its default. The range and the stems
        switch belong to the project at hand and start from their defaults. */
    detail::BounceDialogControls storedBounceChoices()
    {
        detail::BounceDialogControls controls;
        const auto stored = AppSettings::getValue (bounceChoicesKey);
        if (! stored.isObject())
            return controls;
        const auto pick = [&stored] (const char* name, std::initializer_list<const char*> offered, juce::String& into)
        {
            const auto text = stored[name].toString();
            for (const auto* entry : offered)
                if (text == entry)
                    into = text;
        };
        pick ("format", { "WAV", "AIFF", "FLAC" }, controls.format);
        pick ("sampleRate", { "44100", "48000", "88200", "96000" }, controls.sampleRate);
        pick ("bitDepth", { "16", "24", "32" }, controls.bitDepth);
        if (const auto normalize = stored["normalize"]; normalize.isBool())
            controls.normalize = (bool) normalize;
        return controls;
    }

    void storeBounceChoices (const detail::BounceDialogControls& controls)
    {
        auto* object = new juce::DynamicObject(); // owned by the var
        const juce::var stored (object);
        object->setProperty ("format", controls.format);
        object->setProperty ("sampleRate", controls.sampleRate);
        object->setProperty ("bitDepth", controls.bitDepth);
        object->setProperty ("normalize", controls.normalize);
        (void) AppSettings::setValue (bounceChoicesKey, stored); // a failed save is logged; the session keeps the choices
    }

    /** Asks for large pages under a long buffer that is about to be filled: a render
        of a few minutes is tens of megabytes, and taking it a small page at a time
        costs a fault per 4 KB. Only advice; nothing depends on it being taken. */
    void adviseLargePages (juce::AudioBuffer<float>& buffer) noexcept
    {
#if JUCE_LINUX && defined(MADV_HUGEPAGE)
        if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
            return;
        const auto page = (std::uintptr_t) 4096;
        const auto first = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (0));
        const auto last = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (buffer.getNumChannels() - 1) + buffer.getNumSamples());
        const auto start = (std::min (first, last) + page - 1) & ~(page - 1);
        const auto end = std::max (first, last) & ~(page - 1);
        if (end > start)
            (void) madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
#else
        juce::ignoreUnused (buffer);
#endif
    }
} // namespace

MediaCommands::MediaCommands (EditorHost& host)
    : host_ (host),
      project_ (&host.getSession().getProject()),
      fileManager_ (host.getSession().getFileManager()),
      pluginManager_ (&host.getSession().getPluginManager()),
      audioEngine_ (host.getSession().getAudioEngine()),
      actionExecutor_ (host.getSession().getActionExecutor()),
      transcriptionController_ (&host.getAssistant().getTranscriptionController()),
      bounceChoices_ (std::make_unique<detail::BounceDialogControls> (storedBounceChoices()))
{
}

MediaCommands::~MediaCommands() = default;

void MediaCommands::shutdown()
{
    // A render or export still running stops and its thread is joined while the engine is whole.
    stopRenderJob();
    if (midiRenderOverlay_ != nullptr)
        host_.getEditorComponent().removeChildComponent (midiRenderOverlay_.get());
    midiRenderOverlay_.reset();
    // The assistant's controller goes with the assistant.
    transcriptionController_ = nullptr;
}

void MediaCommands::stopRenderJobForQuit()
{
    stopRenderJob();
    renderJobCancel_.store (false);
    midiRenderInProgress_.store (false);
    if (midiRenderOverlay_ != nullptr)
    {
        midiRenderOverlay_->setVisible (false);
        host_.getEditorComponent().removeChildComponent (midiRenderOverlay_.get());
    }
}

void MediaCommands::cancelAudioToMidi (const juce::String& clipId)
{
    if (transcriptionController_ != nullptr)
        transcriptionController_->cancelByClipId (clipId);
    // The overlay goes at once, whether or not a job was running.
    if (auto* arrangement = host_.getArrangementView())
        arrangement->clearClipTranscriptionOverlay (clipId);
}

//==============================================================================
// Seams
void MediaCommands::setTranscriptionController (std::unique_ptr<transcription::TranscriptionController> controller)
{
    host_.getAssistant().setTranscriptionController (std::move (controller));
    transcriptionController_ = &host_.getAssistant().getTranscriptionController();
}

void MediaCommands::resetTranscriptionController()
{
    setTranscriptionController (nullptr);
}

//==============================================================================
// Bounce to an audio file

void MediaCommands::performBounceExport()
{
    if (project_ == nullptr)
        return;

    // A cancel is the user's own answer: it is logged, not warned about.
    const auto cancelled = [] { Logger::info ("Bounce: cancelled"); };

    // Cancel at the question about files that are there comes back to the dialog, as it was.
    juce::String typedOutput;
    for (;;)
    {
        const auto& last = *bounceChoices_;
        juce::AlertWindow dialog ("Bounce to Audio File", "Configure export settings", juce::MessageBoxIconType::NoIcon, &host_.getEditorComponent());
        dialog.setDescription ("Configure export settings");
        dialog.addComboBox ("range", { "Entire Project", "Begin -> End Marker", "Left -> Right Markers", "Custom" }, "Range");
        dialog.getComboBoxComponent ("range")->setSelectedItemIndex (last.rangeIndex, juce::dontSendNotification);
        dialog.addTextEditor ("start", last.start, "Start");
        dialog.addTextEditor ("end", last.end, "End");
        // Start and End show the span the chosen range renders; only "Custom" takes what is typed.
        {
            auto* range = dialog.getComboBoxComponent ("range");
            auto* start = dialog.getTextEditor ("start");
            auto* end = dialog.getTextEditor ("end");
            const auto showSpan = [range, start, end, project = project_]
            {
                const auto span = detail::renderedBounceSpan (range->getSelectedItemIndex(), *project);
                if (span.has_value())
                {
                    start->setText (detail::formatBarsBeatsTicks (span->startBeat, project->getTempoMap()), false);
                    end->setText (detail::formatBarsBeatsTicks (span->endBeat, project->getTempoMap()), false);
                }
                const bool custom = range->getSelectedItemIndex() == 3;
                start->setReadOnly (! custom);
                end->setReadOnly (! custom);
            };
            range->onChange = showSpan;
            showSpan();
        }
        dialog.addComboBox ("format", { "WAV", "AIFF", "FLAC" }, "Format");
        dialog.addComboBox ("sampleRate", { "44100", "48000", "88200", "96000" }, "Sample Rate");
        dialog.addComboBox ("bitDepth", { "16", "24", "32" }, "Bit Depth");
        dialog.addTextEditor ("output", typedOutput, "Output");
        for (const auto& [key, text] : { std::pair { "format", last.format }, std::pair { "sampleRate", last.sampleRate },
                                         std::pair { "bitDepth", last.bitDepth } })
        {
            auto* box = dialog.getComboBoxComponent (key);
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText (i) == text)
                    box->setSelectedItemIndex (i, juce::dontSendNotification);
        }
        // Unnamed, so that the dialog draws no label above them: the box's own text names them.
        juce::ToggleButton normalize, stems;
        normalize.setButtonText ("Normalize to -1 dBTP");
        stems.setButtonText ("Export each track as separate file (stems)");
        normalize.setComponentID ("normalize");
        stems.setComponentID ("stems");
        normalize.setToggleState (last.normalize, juce::dontSendNotification);
        stems.setToggleState (last.stems, juce::dontSendNotification);
        for (auto* toggle : { &normalize, &stems })
        {
            toggle->setSize (320, 24);
            dialog.addCustomComponent (toggle);
        }
        dialog.addButton ("Cancel", 0);
        dialog.addButton ("Bounce", 1);

        if (host_.getDialogs().runAlertWindow (dialog) != 1)
        {
            cancelled();
            return;
        }

        detail::BounceDialogControls controls;
        controls.rangeIndex = dialog.getComboBoxComponent ("range")->getSelectedItemIndex();
        controls.start = dialog.getTextEditorContents ("start");
        controls.end = dialog.getTextEditorContents ("end");
        controls.format = dialog.getComboBoxComponent ("format")->getText();
        controls.sampleRate = dialog.getComboBoxComponent ("sampleRate")->getText();
        controls.bitDepth = dialog.getComboBoxComponent ("bitDepth")->getText();
        controls.output = dialog.getTextEditorContents ("output");
        controls.normalize = normalize.getToggleState();
        controls.stems = stems.getToggleState();
        *bounceChoices_ = controls;
        bounceChoices_->output.clear();
        storeBounceChoices (controls);

        detail::BounceDialogResult answer;
        answer.format = controls.format;
        answer.sampleRate = controls.sampleRate.getDoubleValue();
        answer.bitDepth = controls.bitDepth.getIntValue();
        answer.normalize = controls.normalize;
        answer.stems = controls.stems;
        if (! detail::readBounceRange (controls, *project_, answer.range))
        {
            const auto reason = controls.rangeIndex == 2
                                    ? juce::String ("The loop's start is not before its end: set the left and right markers first.")
                                    : juce::String ("The custom range is not valid: Start and End are positions (bar:beat:ticks, "
                                                    "as 1:1:000), and Start comes before End.");
            Logger::warning ("Bounce: " + reason);
            host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Bounce", reason + " Nothing was written.", "OK");
            return;
        }

        const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        auto output = detail::resolveTypedOutput (controls.output, desktop, project_->getName());
        if (output == juce::File())
        {
            // The chooser only names the file: the question below asks about every file written.
            const auto pattern = "*" + detail::extensionForFormat (answer.format);
            if (! host_.getDialogs().browseForFileToSaveFrom ("Bounce output file", desktop, pattern, output) || output == juce::File())
            {
                cancelled();
                return;
            }
        }

        // Every file the bounce writes, as it writes them: the stems (named after the mix as
        // written), then the mix; asked about together and checked for room before the first.
        std::vector<std::pair<juce::Uuid, juce::String>> tracks; // copied here: the worker reads no track list
        if (answer.stems)
            for (const auto& t : project_->getTracks())
                if (t != nullptr)
                    tracks.emplace_back (t->getId(), t->getName());
        auto plannedStems = detail::planBounceStems (output, answer.format, tracks);
        answer.outputFile = detail::bounceMixFile (output, answer.format);

        UserFileWriter::Request request;
        if (answer.stems)
            for (const auto& stem : plannedStems)
                request.files.add (stem.file);
        request.files.add (answer.outputFile);
        request.peakBytes = AudioEngine::exportPeakBytes (audioEngine_.getBounceLengthSamples (answer.range, answer.sampleRate),
                                                          answer.bitDepth, answer.normalize, answer.stems ? (int) plannedStems.size() : 0, true,
                                                          answer.format);

        Logger::info ("Bounce: writes " + UserFileWriter::describe (request.files));
        auto grant = UserFileWriter::open (request, host_.getDialogs().consentFor ("Bounce", &host_.getEditorComponent()));
        if (grant.wasDeclined())
        {
            Logger::info ("Bounce: files there kept; back to the dialog");
            typedOutput = output.getFullPathName();
            continue;
        }
        if (! grant.isGranted())
        {
            Logger::warning ("Bounce: " + grant.getReason());
            host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Bounce failed", "Export failed: " + grant.getReason(), "OK");
            return;
        }

        // The engine writes the files the grant names (a link's target in its place).
        for (auto& stem : plannedStems)
            stem.file = grant.fileFor (stem.file);
        answer.outputFile = grant.fileFor (answer.outputFile);
        if (! answer.stems)
            plannedStems.clear();

        detail::BounceRunner runner (audioEngine_, answer, std::move (plannedStems), grant);
        host_.getDialogs().runWithProgress (runner);

        if (runner.succeeded())
        {
            const auto silent = runner.getSilentFiles();
            host_.getDialogs().notify (silent.isEmpty() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                                       "Bounce complete", detail::bounceFinishedMessage (grant.getWritten(), silent), "OK");
        }
        else
        {
            host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Bounce failed",
                                       detail::bounceFailedMessage (runner.getFailure(), grant.getWritten()), "OK");
        }
        return;
    }
}

//==============================================================================
// Audio files onto the timeline

void MediaCommands::performImportAudioFiles()
{
    if (project_ == nullptr)
        return;
    const auto files = host_.getDialogs().browseForFilesToOpen ("Import Audio File(s)...", detail::importableAudioPatterns());
    if (files.isEmpty())
        return; // cancelled
    (void) importAudioFilesAtPlayhead (files);
}

int MediaCommands::importAudioFilesAtPlayhead (const juce::Array<juce::File>& files)
{
    if (project_ == nullptr || files.isEmpty())
        return 0;

    // Every file is read (through the guarded readers) before anything is made: a file
    // that is refused leaves no track or clip behind.
    juce::Array<juce::File> readable;
    juce::StringArray refused;
    for (const auto& file : files)
    {
        if (fileManager_.loadFile (file) && fileManager_.getFileInfo (file.getFullPathName()) != nullptr)
            readable.add (file);
        else
            refused.add (file.getFileName() + ": " + (fileManager_.getLastError().isNotEmpty() ? fileManager_.getLastError()
                                                                                               : juce::String ("not readable audio")));
    }

    int imported = 0;
    if (! readable.isEmpty())
    {
        model::Track* selected = nullptr;
        if (readable.size() == 1 && ! host_.getSelectedTrackIds().empty())
            if (auto* first = project_->getTrack (*host_.getSelectedTrackIds().begin()); first != nullptr && first->getType() == model::TrackType::audio)
                selected = first;

        double position = project_->getTransportState().getPositionBeats();
        if (auto* transport = audioEngine_.getTransportController(); transport != nullptr)
            position = transport->getPositionBeats();
        position = std::isfinite (position) ? juce::jmax (0.0, position) : 0.0;

        model::ActionExecutor::ScopedTransaction step (actionExecutor_, readable.size() == 1 ? "Import audio file" : "Import audio files");
        for (const auto& file : readable)
        {
            const auto* info = fileManager_.getFileInfo (file.getFullPathName());
            if (info == nullptr)
                continue;
            const auto name = file.getFileNameWithoutExtension();
            auto* track = selected;
            if (track == nullptr)
            {
                auto owned = std::make_unique<model::AddTrackAction> (*project_, name, model::TrackType::audio);
                auto* add = owned.get();
                if (! actionExecutor_.perform (std::move (owned))) // the undo manager owns the action either way
                    continue;
                track = project_->getTrack (add->getCreatedTrackId());
                if (track == nullptr)
                    continue;
            }
            auto clip = detail::audioClipForFile (name, file, *info, position, project_->getTempoMap());
            clip.setColor (track->getColor());
            if (actionExecutor_.perform (std::make_unique<model::AddClipAction> (*project_, track->getId(), clip.toValueTree())))
                ++imported;
        }
        project_->markDirty();
        project_->sendChangeMessage();
        host_.rebuildEngineAfterProjectChange();
        Logger::info ("Import audio: " + juce::String (imported) + " of " + juce::String (files.size()) + " file(s) at beat "
                      + juce::String (position, 2));
    }

    if (! refused.isEmpty())
    {
        Logger::warning ("Import audio: refused " + refused.joinIntoString ("; "));
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Import Audio",
                                   juce::String (refused.size() == 1 ? "This file was not imported:" : "These files were not imported:") + "\n\n"
                                       + refused.joinIntoString ("\n")
                                       + (imported > 0 ? "\n\nThe other files were imported." : juce::String()),
                                   "OK");
    }
    return imported;
}

//==============================================================================
// Render and export jobs

namespace
{
    juce::String clipNameOf (const model::Clip& clip)
    {
        return clip.getName().isNotEmpty() ? clip.getName() : juce::String ("Clip");
    }

    int indexOfTrack (const model::Project& project, const juce::Uuid& id)
    {
        for (int i = 0; i < project.getNumTracks(); ++i)
            if (const auto* t = project.getTrackByIndex (i); t != nullptr && t->getId() == id)
                return i;
        return -1;
    }

    /** True (after saying why, naming the file) when the export may not write its file:
        something other than a file holds the name, or no room. */
    bool refuseWrite (ui::EditorDialogs& dialogs, const juce::String& title, const UserFileWriter::Grant& grant)
    {
        if (grant.isGranted())
            return false;
        Logger::warning (title + ": " + grant.getReason());
        dialogs.notify (juce::MessageBoxIconType::WarningIcon, title, "Export failed: " + grant.getReason(), "OK");
        return true;
    }

    juce::File newRenderFile (const juce::String& prefix)
    {
        const auto folder = detail::renderFolder();
        (void) folder.createDirectory(); // a failure shows as a failed render
        return folder.getChildFile (prefix + juce::Uuid().toDashedString() + ".wav");
    }
} // namespace

void MediaCommands::renderMidiTrackToNewAudioTrack (model::Track& track)
{
    if (project_ == nullptr || track.isFolderTrack())
        return;
    if (midiRenderInProgress_.exchange (true))
        return;

    const int index = indexOfTrack (*project_, track.getId());
    if (index < 0)
    {
        midiRenderInProgress_.store (false);
        return;
    }
    const auto span = detail::spanOfClips (track);
    if (! span.has_value())
    {
        midiRenderInProgress_.store (false);
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "Render to new track", "This track has no clips to render.", "OK");
        return;
    }
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        midiRenderInProgress_.store (false);
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Render to new track",
                                   "Start audio playback (enable the audio device) before rendering.", "OK");
        return;
    }

    detail::RenderJob job;
    job.kind = detail::RenderJob::Kind::trackRender;
    job.file = newRenderFile ("midi_bounce_");
    job.range = *span;
    job.trackId = track.getId();
    job.trackIndex = index;
    job.sampleRate = rate;
    startRenderJob (std::move (job), track.getName());
}

void MediaCommands::renderMidiClipToNewAudioTrack (model::Track& track, model::Clip& clip)
{
    if (project_ == nullptr || track.isFolderTrack() || track.getClip (clip.getId()) == nullptr)
        return;
    if (! (clip.getRange().startBeat < clip.getRange().endBeat))
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "Render to new track", "This clip has no length to render.", "OK");
        return;
    }
    if (midiRenderInProgress_.exchange (true))
        return;

    const int index = indexOfTrack (*project_, track.getId());
    if (index < 0)
    {
        midiRenderInProgress_.store (false);
        return;
    }
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        midiRenderInProgress_.store (false);
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Render to new track",
                                   "Start audio playback (enable the audio device) before rendering.", "OK");
        return;
    }

    const auto clipName = clipNameOf (clip);
    detail::RenderJob job;
    job.kind = detail::RenderJob::Kind::clipRender;
    job.file = newRenderFile ("midi_clip_bounce_");
    job.range = clip.getRange();
    job.trackId = track.getId();
    job.clipId = clip.getId();
    job.trackIndex = index;
    job.sampleRate = rate;
    job.newTrackName = track.getName() + " - " + clipName;
    job.newClipName = clipName + " Audio";
    const auto status = job.newClipName;
    startRenderJob (std::move (job), status);
}

void MediaCommands::exportTrackStemToFile (model::Track& track)
{
    if (project_ == nullptr || track.isFolderTrack() || midiRenderInProgress_.load())
        return;

    const auto span = detail::spanOfClips (track);
    if (! span.has_value())
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "Export Stem to File", "This track has no clips to export.", "OK");
        return;
    }
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Export Stem to File",
                                   "Start audio playback (enable the audio device) before exporting.", "OK");
        return;
    }

    const auto initial = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                             .getChildFile (detail::sanitizeForFilename (track.getName()) + ".wav");
    detail::RenderJob job;
    job.kind = detail::RenderJob::Kind::trackExport;
    job.range = *span;
    job.trackId = track.getId();
    job.sampleRate = rate;

    host_.getDialogs().chooseFileToWriteAsync ("Export Stem to File", initial, "*.wav;*.aif;*.aiff;*.flac", &detail::stemWrittenFile,
                                               &host_.getEditorComponent(),
                                               [safe = juce::WeakReference<MediaCommands> (this), job] (UserFileWriter::Grant* grant) mutable
    {
        auto* editor = safe.get();
        if (editor == nullptr || grant == nullptr || editor->midiRenderInProgress_.load())
            return;
        if (refuseWrite (editor->host_.getDialogs(), "Export Stem to File", *grant))
            return;
        if (editor->midiRenderInProgress_.exchange (true))
            return;
        editor->startExportJob (std::move (job), std::move (*grant));
    });
}

void MediaCommands::exportClipStemToFile (model::Track& track, model::Clip& clip)
{
    if (project_ == nullptr || track.isFolderTrack() || track.getClip (clip.getId()) == nullptr)
        return;
    if (! (clip.getRange().startBeat < clip.getRange().endBeat))
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "Export Clip to File", "This clip has no length to export.", "OK");
        return;
    }
    if (midiRenderInProgress_.load())
        return;
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Export Clip to File",
                                   "Start audio playback (enable the audio device) before exporting.", "OK");
        return;
    }

    const auto initial = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                             .getChildFile (detail::sanitizeForFilename (track.getName()) + "_"
                                            + detail::sanitizeForFilename (clipNameOf (clip)) + ".wav");
    detail::RenderJob job;
    job.kind = detail::RenderJob::Kind::clipExport;
    job.range = clip.getRange();
    job.trackId = track.getId();
    job.clipId = clip.getId();
    job.sampleRate = rate;

    host_.getDialogs().chooseFileToWriteAsync ("Export Clip to File", initial, "*.wav;*.aif;*.aiff;*.flac", &detail::stemWrittenFile,
                                               &host_.getEditorComponent(),
                                               [safe = juce::WeakReference<MediaCommands> (this), job] (UserFileWriter::Grant* grant) mutable
    {
        auto* editor = safe.get();
        if (editor == nullptr || grant == nullptr || editor->midiRenderInProgress_.load())
            return;
        if (refuseWrite (editor->host_.getDialogs(), "Export Clip to File", *grant))
            return;
        if (editor->project_ == nullptr || editor->project_->getTrack (job.trackId) == nullptr) // gone while the chooser was open
            return;
        if (editor->midiRenderInProgress_.exchange (true))
            return;
        editor->startExportJob (std::move (job), std::move (*grant));
    });
}

void MediaCommands::startExportJob (detail::RenderJob job, UserFileWriter::Grant grant)
{
    job.format = detail::stemFormatFromExtension (grant.getNamed().getFirst());
    job.file = grant.getFiles().getFirst();
    job.grant = std::make_shared<UserFileWriter::Grant> (std::move (grant));
    const auto status = job.file.getFileName();
    startRenderJob (std::move (job), status);
}

void MediaCommands::startRenderJob (detail::RenderJob job, const juce::String& statusLine)
{
    if (midiRenderOverlay_ == nullptr)
        midiRenderOverlay_ = std::make_unique<ui::MidiRenderProgressOverlay>();
    host_.getEditorComponent().addAndMakeVisible (*midiRenderOverlay_);
    midiRenderOverlay_->setBounds (host_.getEditorComponent().getLocalBounds());
    midiRenderOverlay_->setProgress (0.0);
    midiRenderOverlay_->setStatusLine (statusLine);
    midiRenderOverlay_->toFront (true);

    audioEngine_.syncTrackPluginStatesToModel();

    // The previous job's thread has posted its end already; it is joined before the next starts.
    if (renderJobThread_.joinable())
        renderJobThread_.join();

    // The render's length as the bounce will work it out, so that its blocks can be kept
    // in one buffer made up front (growing one as it fills copies it over and over).
    juce::int64 expectedFrames = 0;
    if (project_ != nullptr && job.range.endBeat > job.range.startBeat)
    {
        const auto& tempo = project_->getTempoMap();
        expectedFrames = tempo.beatsToSamples (job.range.endBeat, job.sampleRate)
                       - tempo.beatsToSamples (juce::jmax (job.range.startBeat, 0.0), job.sampleRate);
    }

    renderJobFinished_.store (false);
    renderJobThread_ = std::thread ([engine = &audioEngine_, files = &fileManager_, cancel = &renderJobCancel_,
                                     finished = &renderJobFinished_, safe = juce::WeakReference<MediaCommands> (this),
                                     job = std::move (job), expectedFrames]() mutable
    {
        bool ok = false;
        juce::AudioBuffer<float> rendered;
        int renderedFrames = 0;
        juce::int64 writtenFrames = 0; // the range and the tail the render kept
        bool capturing = job.isRender() && job.format == "WAV";
        if (! cancel->load())
        {
            // The render reports every block; the overlay needs a new value only when its
            // ring would move, so the message thread is woken at most ~30 times a second.
            const auto progress = [safe, lastPosted = -1.0, lastPostMs = 0u] (double fraction) mutable
            {
                const auto nowMs = juce::Time::getMillisecondCounter();
                if (fraction < 1.0 && lastPosted >= 0.0 && (fraction - lastPosted < 0.001 || nowMs - lastPostMs < 33u))
                    return;
                lastPosted = fraction;
                lastPostMs = nowMs;
                juce::MessageManager::callAsync ([safe, fraction]
                {
                    if (auto* editor = safe.get(); editor != nullptr && editor->midiRenderOverlay_ != nullptr)
                        editor->midiRenderOverlay_->setProgress (fraction);
                });
            };
            // A render to a new track keeps its blocks as the 24-bit file holds them, so
            // the file's cache entry needs no reading back.
            // Without the memory for it, the file is read back as before.
            std::function<void (const float* const*, int)> keep;
            if (! capturing)
                keep = [&writtenFrames] (const float* const*, int n) { writtenFrames += n; };
            if (capturing)
            {
                try
                {
                    if (expectedFrames > 0 && expectedFrames < std::numeric_limits<int>::max())
                    {
                        rendered.setSize (2, (int) expectedFrames, false, false, true);
                        adviseLargePages (rendered);
                    }
                }
                catch (const std::bad_alloc&)
                {
                    capturing = false;
                }

                keep = [&rendered, &renderedFrames, &capturing, &writtenFrames] (const float* const* channels, int n)
                {
                    writtenFrames += n;
                    if (! capturing)
                        return;
                    try
                    {
                        if ((juce::int64) renderedFrames + n > std::numeric_limits<int>::max())
                            throw std::bad_alloc();
                        if (renderedFrames + n > rendered.getNumSamples())
                            rendered.setSize (2, juce::jmax (renderedFrames + n, rendered.getNumSamples() + rendered.getNumSamples() / 2),
                                              true, false, true);
                        for (int c = 0; c < 2; ++c)
                            AudioFileManager::asStoredIn24BitPcm (channels[c], rendered.getWritePointer (c, renderedFrames), n);
                        renderedFrames += n;
                    }
                    catch (const std::bad_alloc&)
                    {
                        capturing = false;
                        rendered.setSize (0, 0);
                    }
                };
            }
            // A render to a new track keeps what sounds past its end (a release, an echo). An
            // export writes the user's file through its grant; a render, Kavro's own file.
            if (job.grant != nullptr)
                ok = engine->bounceToFile (*job.grant, job.file, job.range, job.sampleRate, 24, job.format, progress, cancel, false,
                                           job.trackId, job.clipId, std::move (keep), 0.0);
            else
                // own file: the render folder (Kavro/renders). The new track plays it through
                // the source's output and sends: the render is the track's own output alone.
                ok = engine->renderTrackOutputToFile (job.file, job.range, job.sampleRate, 24, job.format, progress, cancel, job.trackId,
                                                      job.clipId, std::move (keep), detail::renderTailSeconds);
            if (! ok)
                job.failure = AudioEngine::getLastBounceError(); // of the bounce this thread just ran
        }

        // A render's entry is made (and its tempo analysed) here, so the job's end on
        // the message thread only hands it to the file cache.
        auto decoded = std::make_shared<AudioFileManager::DecodedFile>();
        if (ok && job.isRender() && ! cancel->load())
        {
            if (capturing && renderedFrames > 0)
            {
                rendered.setSize (2, renderedFrames, true, false, true);
                *decoded = files->decodedFrom24BitWav (job.file, std::move (rendered), job.sampleRate);
            }
            else
            {
                *decoded = files->decodeFile (job.file);
            }
        }

        juce::MessageManager::callAsync ([safe, ok, job, decoded, writtenFrames]
        {
            if (auto* editor = safe.get())
                editor->endRenderJob (ok, job, std::move (*decoded), writtenFrames);
        });
        finished->store (true);
    });
}

void MediaCommands::endRenderJob (bool success, const detail::RenderJob& job, AudioFileManager::DecodedFile decoded,
                                  juce::int64 writtenFrames)
{
    if (renderJobCancel_.load())
        return; // the editor is closing

    if (midiRenderOverlay_ != nullptr)
    {
        midiRenderOverlay_->setVisible (false);
        host_.getEditorComponent().removeChildComponent (midiRenderOverlay_.get());
    }
    audioEngine_.sendAllNotesOff();

    if (job.isRender())
    {
        // The new clip runs as long as the file: the range and the tail that sounded after it.
        auto range = job.range;
        if (project_ != nullptr && writtenFrames > 0 && job.sampleRate > 0.0)
        {
            const auto& tempo = project_->getTempoMap();
            const auto first = tempo.beatsToSamples (juce::jmax (range.startBeat, 0.0), job.sampleRate);
            range.endBeat = juce::jmax (range.endBeat, tempo.samplesToBeats (first + writtenFrames, job.sampleRate));
        }
        finishMidiRenderToNewAudioTrack (success, job.file, job.trackId, job.trackIndex, range, job.newTrackName, job.newClipName,
                                         std::move (decoded));
        midiRenderInProgress_.store (false);
        return;
    }

    midiRenderInProgress_.store (false);
    const bool track = job.kind == detail::RenderJob::Kind::trackExport;
    const juce::String title = track ? "Export Stem to File" : "Export Clip to File";
    if (success && job.grant != nullptr && ! job.grant->getWritten().isEmpty())
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, title, "Exported:\n" + job.grant->getWritten().getFirst().getFullPathName(),
                                   "OK");
    else
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, title,
                                   juce::String (track ? "Could not write the stem file" : "Could not write the clip file") + " \""
                                       + job.file.getFullPathName() + "\"" + (job.failure.isNotEmpty() ? ": " + job.failure : juce::String ("."))
                                       + "\n\nNothing was written.",
                                   "OK");
}

void MediaCommands::stopRenderJob()
{
    renderJobCancel_.store (true);
    if (! renderJobThread_.joinable())
        return;

    // The render's set-up and clean-up run on this thread: keep it turning until the worker is done.
    while (! renderJobFinished_.load())
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && ! mm->hasStopMessageBeenSent())
            mm->runDispatchLoopUntil (5);
        else
            juce::Thread::sleep (2); // after a quit nothing more is posted: the worker does not wait for this thread
    }
    renderJobThread_.join();
}

void MediaCommands::finishMidiRenderToNewAudioTrack (bool success, const juce::File& renderedFile, juce::Uuid sourceTrackId,
                                                     int sourceTrackIndex, const model::TimeRange& range, const juce::String& newTrackName,
                                                     const juce::String& newClipName, AudioFileManager::DecodedFile decoded)
{
    if (project_ == nullptr)
        return;
    if (! success || ! renderedFile.existsAsFile())
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Render to new track", "Could not bounce this track to audio.", "OK");
        return;
    }
    const auto* source = project_->getTrack (sourceTrackId);
    if (source == nullptr)
        return;

    const auto trackName = newTrackName.isNotEmpty() ? newTrackName : source->getName() + " Audio";
    const auto clipName = newClipName.isNotEmpty() ? newClipName : trackName;
    const auto colour = source->getColor();
    const auto outputBus = source->getRouting().getOutputBusId();
    const int insertAt = sourceTrackIndex + 1;

    // The track and its clip are one step: one undo takes the render away whole.
    model::ActionExecutor::ScopedTransaction step (actionExecutor_, "Render to new track");
    model::Track* created = nullptr;
    auto action = std::make_unique<model::AddTrackAction> (*project_, trackName, model::TrackType::audio, colour, std::nullopt, insertAt);
    auto* add = action.get();
    if (actionExecutor_.perform (std::move (action)))
        created = project_->getTrack (add->getCreatedTrackId());
    else if ((created = project_->addTrack (model::NameRule::freeName (*project_, model::NameRule::Kind::track, trackName, "Audio"),
                                            model::TrackType::audio, insertAt))
             != nullptr)
        created->setColor (colour);
    if (created == nullptr)
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Render to new track", "Could not create the new audio track.", "OK");
        return;
    }
    // The new track is heard where its source is: its output and its sends (the render is
    // what the source sends on, before them).
    created->getRouting().setOutputBusId (outputBus);
    for (const auto& send : source->getRouting().getAllSends())
        created->getRouting().addSend (send);

    model::Clip clip (clipName, model::ClipType::audio, range);
    clip.setColor (colour);
    model::AudioClipData audio;
    audio.sourceFilePath = renderedFile.getFullPathName();
    audio.timeStretchRatio = 1.0;
    // The render went through the source's pan; the new track at the centre pans it again.
    // The clip's gain makes up for that pan's level at the centre, so that the new track
    // plays as loud as its source (any pan of the source is in the render already).
    {
        float left = 1.0f, right = 1.0f;
        panGains (0.0f, left, right);
        audio.gainDb = -juce::Decibels::gainToDecibels (left);
    }
    clip.setAudioData (audio);
    const auto element = clip.toValueTree();
    if (! actionExecutor_.perform (std::make_unique<model::AddClipAction> (*project_, created->getId(), element)))
    {
        created->addClip (std::make_unique<model::Clip> (model::Clip::fromValueTree (element)));
        project_->markDirty();
        project_->sendChangeMessage();
    }

    if (decoded.file != nullptr && decoded.file->path == renderedFile.getFullPathName())
        (void) fileManager_.adoptDecodedFile (std::move (decoded));
    else
        (void) fileManager_.loadFile (renderedFile);
    host_.rebuildEngineAfterProjectChange();
}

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

    /** Puts one file's planned tracks into the project through the executor,
        inside the transaction and structure batch the caller opened. A target that
        takes MIDI receives every clip and keeps its instrument; otherwise each plan
        gets a new instrument track with the stock instrument its notes need (the pad
        sampler with its kit for a drum plan, the synthesizer for any other), so that
        the import is heard at once. The new track holds its instrument when undo
        retires it and brings it back with it on redo.
    */
    void placePlans (model::Project& project, model::ActionExecutor& undo, plugins::PluginManager* pluginManager,
                     const detail::ParsedMidiFile& file, double offset, const juce::Uuid& targetId, ImportCounts& counts)
    {
        const int ppq = file.data.ticksPerQuarterNote >= 2 ? file.data.ticksPerQuarterNote : 1;
        const double barBeats = model::midiFileBarLengthBeats (file.data);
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
                auto owned = std::make_unique<model::AddTrackAction> (project, plan.name, model::TrackType::instrument,
                                                                      ui::nextPaletteColor(), plan.midiChannel, -1);
                auto* action = owned.get();
                if (undo.perform (std::move (owned))) // owned by the undo manager either way
                {
                    ++counts.tracks;
                    track = project.getTrack (action->getCreatedTrackId());
                    if (track != nullptr)
                    {
                        const auto kind = plan.isDrumTrack ? StockInstrumentKind::drums : StockInstrumentKind::pitched;
                        if (juce::String reason; ! installStockInstrument (*track, pluginManager, kind, reason) || reason.isNotEmpty())
                            Logger::warning ("MIDI import: track \"" + track->getName() + "\": " + reason);
                    }
                }
            }
            if (track == nullptr)
                continue;

            for (const auto& segment : plan.segments)
            {
                const auto data = model::midiClipDataFromTrackData (segment.data, ppq, &context);
                model::Clip clip (file.file.getFileNameWithoutExtension() + " -- " + plan.name, model::ClipType::midi,
                                  model::importedClipRange (segment, ppq, offset, barBeats));
                clip.setColor (track->getColor());
                clip.setMidiData (data);
                if (undo.perform (std::make_unique<model::AddClipAction> (project, track->getId(), clip.toValueTree())))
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
void MediaCommands::performImportMidiFiles()
{
    if (project_ == nullptr)
        return;

    const auto files = host_.getDialogs().browseForFilesToOpen ("Import MIDI File(s)...", "*.mid;*.midi");
    if (files.isEmpty())
        return;

    for (const auto& file : files)
    {
        if (file.getSize() > 104857600)
        {
            const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Large MIDI file",
                                                       "The MIDI file \"" + file.getFileName()
                                                           + "\" is larger than 100MB and may impact performance.\nContinue import?",
                                                       { "OK", "Cancel" }, &host_.getEditorComponent());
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
    juce::AlertWindow dialog ("Import MIDI File", message, juce::MessageBoxIconType::NoIcon, &host_.getEditorComponent());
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
    if (host_.getDialogs().runAlertWindow (dialog) != 1)
        return;

    const int destination = dialog.getComboBoxComponent ("destination")->getSelectedItemIndex();
    const int position = dialog.getComboBoxComponent ("position")->getSelectedItemIndex();
    const int trackPick = project_->getNumTracks() > 0 ? dialog.getComboBoxComponent ("trackPick")->getSelectedItemIndex() : -1;
    const int splitEntry = dialog.getComboBoxComponent ("splitMode")->getSelectedItemIndex();
    const double customBeats = detail::parseMidiImportPosition (dialog.getTextEditorContents ("customPos"), project_->getTempoMap());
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
    (void) host_.getDialogs().runWithProgress (runner); // a cancel imports what was parsed by then

    const auto& parsed = runner.getParsed();
    const auto& failures = runner.getFailures();
    if (parsed.empty())
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "MIDI import failed",
                                   failures.isEmpty() ? juce::String ("No valid MIDI files were parsed.") : failures.joinIntoString ("\n\n"),
                                   "OK");
        return;
    }

    model::ActionExecutor::ScopedTransaction step (actionExecutor_, "Import MIDI");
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
            const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Large MIDI event count",
                                                       "The MIDI file \"" + name + "\" contains " + juce::String (events)
                                                           + " events and may impact performance.\nContinue import?",
                                                       { "OK", "Cancel" }, &host_.getEditorComponent());
            if (answer != 0)
                continue;
        }

        AppSettings::addRecentMidiPath (record.file);

        if (! midiops::hasAnyNote (record.data))
        {
            const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "MIDI file has no note data",
                                                       "The file \"" + name
                                                           + "\" contains no note events. It may only contain CC/automation/meta events.\nImport anyway?",
                                                       { "OK", "Cancel" }, &host_.getEditorComponent());
            if (answer != 0)
                continue;
        }

        midiops::placePlans (*project_, actionExecutor_, pluginManager_, record, offset, targetId, counts);
    }
    project_->endStructureBatch();

    if (auto* arrangement = host_.getArrangementView())
        arrangement->refreshClipDisplayFromExternalEdit();

    auto summary = midiops::countsText (counts);
    if (! failures.isEmpty())
        summary << "\n\nWarnings/Failures:\n" << failures.joinIntoString ("\n");
    host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "MIDI import complete", summary, "OK");
    Logger::info ("MIDI import summary: tracks=" + juce::String (counts.tracks) + ", clips=" + juce::String (counts.clips)
                  + ", events=" + juce::String (counts.events) + ", parseFailures=" + juce::String (failures.size()));
}

//==============================================================================
void MediaCommands::performImportRecentMidiFile (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "MIDI import",
                                   "Recent MIDI file not found:\n" + file.getFullPathName(), "OK");
        return;
    }

    AppSettings::addRecentMidiPath (file);

    juce::WeakReference<MediaCommands> safeThis (this);
    juce::Thread::launch ([safeThis, file]
    {
        auto record = std::make_shared<detail::ParsedMidiFile>();
        record->file = file;
        if (model::MidiFileParser::parseFromFile (file, record->data, record->report))
        {
            record->plans = model::planMidiImport (record->data, {}, file.getFileNameWithoutExtension());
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
                    safeThis->host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "MIDI import failed",
                                                         record->file.getFileName() + ":\n" + detail::formatMidiParseMessages (record->report),
                                                         "OK");
            });
        }
    });
}

void MediaCommands::placeRecentMidiFile (const detail::ParsedMidiFile& record)
{
    if (project_ == nullptr)
        return;

    double offset = 0.0;
    if (auto* transport = audioEngine_.getTransportController())
        offset = juce::jmax (0.0, transport->getPositionBeats());

    model::ActionExecutor::ScopedTransaction step (actionExecutor_, "Import MIDI: " + record.file.getFileName());
    if (! midiops::hasAnyNote (record.data))
    {
        const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "MIDI file has no note data",
                                                   "The file contains no note events. Import CC/automation/meta data anyway?",
                                                   { "OK", "Cancel" }, &host_.getEditorComponent());
        if (answer != 0)
            return;
    }

    ImportCounts counts;
    project_->beginStructureBatch();
    midiops::placePlans (*project_, actionExecutor_, pluginManager_, record, offset, juce::Uuid::null(), counts);
    project_->endStructureBatch();

    if (auto* arrangement = host_.getArrangementView())
        arrangement->refreshClipDisplayFromExternalEdit();
    host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "MIDI import complete", midiops::countsText (counts), "OK");
}

//==============================================================================
void MediaCommands::performExportMidiFile()
{
    if (project_ == nullptr)
        return;

    static const char* const includeNames[] = { "Include Notes", "Include CC Automation", "Include Pitch Bend",
                                                "Include Aftertouch", "Include Program Changes", "Include Tempo Map",
                                                "Include Time Signatures", "Include SysEx" };

    juce::AlertWindow dialog ("Export MIDI File", "Configure MIDI export settings", juce::MessageBoxIconType::NoIcon, &host_.getEditorComponent());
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
    if (host_.getDialogs().runAlertWindow (dialog) != 1)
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

    // A new user's home may have no Documents folder yet: it is made, as the bounce and
    // the render make theirs; where that fails the chooser opens in the nearest folder there is.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! documents.isDirectory())
        if (const auto made = documents.createDirectory(); made.failed())
            Logger::warning ("MIDI export: could not create " + documents.getFullPathName() + ": " + made.getErrorMessage());
    const auto initial = documents.getChildFile (project_->getName() + ".mid");
    UserFileWriter::Grant grant;
    if (! host_.getDialogs().chooseFileToWrite ("Export MIDI file", initial, "*.mid", &detail::midiExportTarget, grant,
                                                &host_.getEditorComponent()))
        return;

    juce::String error;
    if (model::exportProjectToMidiFile (*project_, options, grant, &error))
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "MIDI Export Complete",
                                   "Exported MIDI file:\n" + grant.getWritten().getFirst().getFullPathName(), "OK");
    else
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "MIDI Export Failed",
                                   (error.isNotEmpty() ? error : juce::String ("Unknown export error."))
                                       + (grant.isGranted() ? "\n\nNothing was written to \"" + grant.getFiles().getFirst().getFullPathName() + "\"."
                                                            : juce::String()),
                                   "OK");
}

//==============================================================================
// Audio to MIDI
void MediaCommands::performAudioToMidi (const juce::File& file, const juce::String& clipName, const juce::String& clipId,
                                        const model::TimeRange& range, double offsetSeconds, double durationSeconds, int modeNumber)
{
    if (project_ == nullptr || transcriptionController_ == nullptr)
        return;

    const auto mode = detail::decodeAudioToMidiMode (modeNumber);
    Logger::info ("performAudioToMidi: " + file.getFullPathName() + " mode=" + mode.methodLabel + " hint=" + mode.hintLabel
                  + " sourceClipId=" + clipId + " offset=" + juce::String (offsetSeconds, 3) + "s dur="
                  + juce::String (durationSeconds, 3) + "s");

    const double bpm = project_->getTempoMap().getTempoAtBeat (0.0);
    if (durationSeconds <= 0.0 && bpm > 0.0)
        durationSeconds = 60.0 / bpm * (range.endBeat - range.startBeat);

    if (auto* arrangement = host_.getArrangementView())
        arrangement->setClipTranscriptionProgress (clipId, 0.0f, "Transcribing (" + mode.methodLabel + ")...");

    juce::WeakReference<MediaCommands> safeThis (this);
    (void) transcriptionController_->submit (
        file, clipName, clipId, mode.mode, mode.instrument, bpm, offsetSeconds, durationSeconds,
        [safeThis, clipId] (juce::uint64, float fraction, transcription::JobState, const juce::String& message)
        {
            if (auto* arrangement = safeThis != nullptr ? safeThis->host_.getArrangementView() : nullptr)
                arrangement->setClipTranscriptionProgress (clipId, fraction, message);
        },
        [safeThis, clipName, clipId, range] (juce::uint64, const transcription::TranscriptionResult& result)
        {
            if (safeThis != nullptr)
                safeThis->finishAudioToMidi (result, clipName, clipId, range);
        });
}

juce::String MediaCommands::transcriptionFailureText (const transcription::TranscriptionResult& result)
{
    if (result.cloudFailureCode.isEmpty())
        return "Could not transcribe this audio. Please try again.";

    // The service's own reason (such as no model configured for it), not a guess at one.
    auto reason = (result.cloudFailureReason.isNotEmpty() ? result.cloudFailureReason : result.errorMessage).trim();
    if (reason.length() > 200)
        reason = reason.substring (0, 200).trimEnd();
    while (reason.endsWithChar ('.'))
        reason = reason.dropLastCharacters (1);
    if (reason.isEmpty())
        reason = "the transcription service did not answer";
    return "Could not transcribe: " + reason + ". Try Fast or Smart mode.";
}

void MediaCommands::finishAudioToMidi (const transcription::TranscriptionResult& result, const juce::String& clipName,
                                       const juce::String& clipId, const model::TimeRange& range)
{
    if (! result.success || project_ == nullptr)
    {
        if (auto* arrangement = host_.getArrangementView())
            arrangement->clearClipTranscriptionOverlay (clipId);
        Logger::error ("AudioToMIDI FAILED: " + result.errorMessage + " request_id=" + result.requestId + " code=" + result.cloudFailureCode);
        if (project_ != nullptr)
        {
            std::function<void()> details;
            if (result.requestId.isNotEmpty())
                details = [this, id = result.requestId] { host_.getFeatures().diagnostics().openDebugConsoleWithFilter (id); };
            // A job the user cancelled ends quietly: the overlay is already gone.
            if (result.errorMessage != transcription::TranscriptionEngine::cancelledText)
                host_.showStatusToast (transcriptionFailureText (result), details, 8000);
        }
        return;
    }

    const auto noteCount = (int) result.notes.size();
    Logger::info ("AudioToMIDI: complete -- " + juce::String (noteCount) + " notes provider=" + result.provider
                  + " passes=" + juce::String (result.passes));
    if (result.usedLocalFallback)
        host_.showStatusToast ("Used local fallback (cloud unavailable).",
                         [this, id = result.requestId] { host_.getFeatures().diagnostics().openDebugConsoleWithFilter (id); }, 8000);

    // The source track holds the clip; the converted track goes right below it.
    int sourceIndex = -1;
    for (int t = 0; t < project_->getNumTracks() && sourceIndex < 0; ++t)
        if (auto* track = project_->getTrackByIndex (t))
            for (const auto& clip : track->getClips())
                if (clip != nullptr && clip->getId().toString() == clipId)
                {
                    sourceIndex = t;
                    break;
                }

    const auto targetName = clipName + " (MIDI)";
    model::Track* target = nullptr;
    if (sourceIndex >= 0)
        if (auto* below = project_->getTrackByIndex (sourceIndex + 1);
            below != nullptr && below->getType() == model::TrackType::instrument && below->getName() == targetName)
            target = below;

    const auto colour = ui::nextPaletteColor();
    model::ActionExecutor::ScopedTransaction step (actionExecutor_, "Convert to MIDI");

    if (target != nullptr)
    {
        // Converting again replaces the clips of the converted track, in the same undo step.
        std::vector<juce::Uuid> oldClips;
        for (const auto& clip : target->getClips())
            if (clip != nullptr)
                oldClips.push_back (clip->getId());
        for (const auto& id : oldClips)
            if (! actionExecutor_.perform (std::make_unique<model::DeleteClipAction> (*project_, id)))
                target->removeClip (id);
    }
    else
    {
        auto owned = std::make_unique<model::AddTrackAction> (*project_, targetName, model::TrackType::instrument, colour, std::nullopt,
                                                              sourceIndex >= 0 ? sourceIndex + 1 : -1);
        auto* addTrack = owned.get();
        if (actionExecutor_.perform (std::move (owned)))
            target = project_->getTrack (addTrack->getCreatedTrackId());
        if (target == nullptr)
        {
            Logger::error ("AudioToMIDI: FAILED to create instrument track");
            return;
        }
        // The stock instrument plays what was transcribed: the pad sampler with its kit for
        // drum hits alone, the synthesizer for pitched notes (a "Kick loop" clip over a tone
        // gives pitched notes, which the drum pads would leave silent). The catalogue's first
        // instrument could be a sampler with no samples.
        const auto kind = result.notes.empty() && result.percussionHits.empty() ? ai::StockInstrumentKind::byTrackName
                          : result.notes.empty()                                ? ai::StockInstrumentKind::drums
                                                                                : ai::StockInstrumentKind::pitched;
        juce::String reason;
        if (! ai::installStockInstrument (*target, pluginManager_, kind, reason) || reason.isNotEmpty())
            Logger::warning ("AudioToMIDI: " + reason);
        if (pluginManager_ != nullptr && target->getInstrumentPlugin() == nullptr)
        {
            for (const auto& description : pluginManager_->getAllPlugins())
            {
                if (! description.isInstrument)
                    continue;
                auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (description),
                                                                   description.name, description.pluginFormatName);
                state->setBypassed (false);
                target->setInstrumentPlugin (std::move (state));
                break;
            }
        }
    }

    const double tempo = project_->getTempoMap().getTempoAtBeat (0.0);
    const double secondsPerBeat = tempo > 0.0 ? 60.0 / tempo : 0.5;
    model::MidiClipData data;
    for (const auto& n : result.notes)
    {
        model::MidiNote note;
        note.noteNumber = n.note;
        note.velocity = n.velocity;
        note.startBeat = n.startTime / secondsPerBeat;
        note.lengthBeats = juce::jmax ((double) (n.endTime - n.startTime) / secondsPerBeat, 0.01);
        note.channel = 1;
        data.addNote (note);
    }
    for (const auto& bend : result.pitchBends)
        data.pitchBends.push_back ({ bend.time / secondsPerBeat, juce::jlimit (-1.0f, 1.0f, bend.semitones * 0.5f) });
    // Drum hits land on the pads the track's sampler has (a General MIDI note the kit
    // lacks goes to the nearest pad), so that each one sounds.
    const auto pads = result.percussionHits.empty() ? std::nullopt : ai::readSamplerPads (*target);
    const auto padMap = pads.has_value() ? ai::buildPadMap (*pads, nullptr) : ai::PadMapResult {};
    for (const auto& hit : result.percussionHits)
    {
        model::MidiNote note;
        note.noteNumber = pads.has_value() ? ai::padNoteForDrumNote (hit.midiNote, *pads, padMap) : hit.midiNote;
        note.velocity = hit.velocity;
        note.startBeat = hit.time / secondsPerBeat;
        note.lengthBeats = 0.1;
        note.channel = 10;
        data.addNote (note);
    }

    model::Clip clip (targetName, model::ClipType::midi, range);
    clip.setColor (colour);
    clip.setMidiData (data);
    if (! actionExecutor_.perform (std::make_unique<model::AddClipAction> (*project_, target->getId(), clip.toValueTree())))
        target->addClip (std::make_unique<model::Clip> (clip));

    if (sourceIndex >= 0)
        if (auto* source = project_->getTrackByIndex (sourceIndex); source != nullptr && ! source->isMuted())
            if (! actionExecutor_.perform (std::make_unique<model::SetTrackPropertyAction> (*project_, *source, model::SetTrackPropertyAction::mute, 1.0)))
                source->setMuted (true);

    project_->markDirty();
    host_.rebuildEngineAfterProjectChange();
    Logger::info ("AudioToMIDI: Instrument track + clip created with " + juce::String (noteCount) + " notes below track "
                  + juce::String (sourceIndex));

    if (auto* arrangement = host_.getArrangementView())
    {
        arrangement->setClipTranscriptionProgress (clipId, 1.0f, "Done -- " + juce::String (noteCount) + " notes");
        juce::WeakReference<MediaCommands> safeThis (this);
        juce::Timer::callAfterDelay (1500, [safeThis, clipId]
        {
            if (auto* later = safeThis != nullptr ? safeThis->host_.getArrangementView() : nullptr)
                later->clearClipTranscriptionOverlay (clipId);
        });
    }
}
} // namespace kavrodaw::ui
