#include "ui/editor/MainEditor.h"

#include "app/Logger.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "session/Session.h"
#include "ui/editor/MainEditorMediaOps.h"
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
    /** Where the bounce writes the mix chosen as this file. */
    juce::File bounceWrittenFile (const juce::File& chosen, const juce::String& format)
    {
        const auto normalised = CheckedAudioFileWriter::normaliseFormat (format);
        return normalised.isEmpty() ? chosen : CheckedAudioFileWriter::withFormatExtension (chosen, normalised);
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

//==============================================================================
// Bounce to an audio file

void MainEditor::performBounceExport()
{
    if (project_ == nullptr)
        return;

    const auto refuse = [this]
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Bounce", "Bounce cancelled or invalid settings.", "OK");
    };

    juce::AlertWindow dialog ("Bounce to Audio File", "Configure export settings", juce::MessageBoxIconType::NoIcon, this);
    dialog.setDescription ("Configure export settings");
    dialog.addComboBox ("range", { "Entire Project", "Begin -> End Marker", "Left -> Right Markers", "Custom" }, "Range");
    dialog.addTextEditor ("start", "1:1:000", "Start");
    dialog.addTextEditor ("end", "32:1:000", "End");
    dialog.addComboBox ("format", { "WAV", "AIFF", "FLAC" }, "Format");
    dialog.addComboBox ("sampleRate", { "44100", "48000", "88200", "96000" }, "Sample Rate");
    dialog.addComboBox ("bitDepth", { "16", "24", "32" }, "Bit Depth");
    dialog.addTextEditor ("output", {}, "Output");
    // Unnamed, so that the dialog draws no label above them: the box's own text names them.
    juce::ToggleButton normalize, stems;
    normalize.setButtonText ("Normalize to -1 dBTP");
    stems.setButtonText ("Export each track as separate file (stems)");
    normalize.setComponentID ("normalize");
    stems.setComponentID ("stems");
    normalize.setToggleState (true, juce::dontSendNotification);
    for (auto* toggle : { &normalize, &stems })
    {
        toggle->setSize (320, 24);
        dialog.addCustomComponent (toggle);
    }
    dialog.addButton ("Cancel", 0);
    dialog.addButton ("Bounce", 1);

    if (dialogs_->runAlertWindow (dialog) != 1)
    {
        refuse();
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

    detail::BounceDialogResult answer;
    answer.format = controls.format;
    answer.sampleRate = controls.sampleRate.getDoubleValue();
    answer.bitDepth = controls.bitDepth.getIntValue();
    answer.normalize = controls.normalize;
    answer.stems = controls.stems;
    if (! detail::readBounceRange (controls, *project_, answer.range))
    {
        refuse();
        return;
    }

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    answer.outputFile = detail::resolveTypedOutput (controls.output, desktop);
    if (answer.outputFile == juce::File())
    {
        const auto pattern = "*" + detail::extensionForFormat (answer.format);
        if (! dialogs_->browseForFileToSaveFrom ("Bounce output file", desktop, pattern, answer.outputFile)
            || ! confirmWrittenName ("Bounce", answer.outputFile, bounceWrittenFile (answer.outputFile, answer.format)))
        {
            refuse();
            return;
        }
    }

    // Ids and names are copied here, on the message thread; the worker reads no track list.
    std::vector<std::pair<juce::Uuid, juce::String>> tracks;
    if (answer.stems)
        for (const auto& t : project_->getTracks())
            if (t != nullptr)
                tracks.emplace_back (t->getId(), t->getName());
    auto plannedStems = detail::planBounceStems (answer.outputFile, answer.format, tracks);

    // A folder (or any other non-file) where a file would go fails the whole bounce before anything is written.
    if (const auto refused = detail::refusedBounceTarget (answer, plannedStems); refused.isNotEmpty())
    {
        Logger::warning ("Bounce: " + refused);
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Bounce failed", "Export failed: " + refused + ". Nothing was written.",
                          "OK");
        return;
    }

    detail::BounceRunner runner (audioEngine_, answer, std::move (plannedStems));
    dialogs_->runWithProgress (runner);

    if (runner.succeeded())
    {
        const auto silent = runner.getSilentFiles();
        dialogs_->notify (silent.isEmpty() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon, "Bounce complete",
                          detail::bounceFinishedMessage (silent), "OK");
    }
    else
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Bounce failed", "Export failed or was cancelled.", "OK");
}

//==============================================================================
// Audio files onto the timeline

bool MainEditor::locateMissingAudioFile (const juce::String& missingPath)
{
    if (project_ == nullptr || missingPath.isEmpty())
        return false;

    const juce::File missing (missingPath);
    juce::File chosen;
    if (! dialogs_->browseForFileToOpen ("Locate " + missing.getFileName(), detail::importableAudioPatterns(), chosen)
        || chosen == juce::File())
        return false;

    // Opened through the guarded readers like any outside file: what they refuse is not used.
    if (! fileManager_.loadFile (chosen) || fileManager_.getFileInfo (chosen.getFullPathName()) == nullptr)
    {
        const auto reason = fileManager_.getLastError().isNotEmpty() ? fileManager_.getLastError() : juce::String ("not readable audio");
        Logger::warning ("Locate: refused " + chosen.getFullPathName() + ": " + reason);
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Locate audio file",
                          "\"" + chosen.getFileName() + "\" was not used: " + reason + "\n\n" + missing.getFileName() + " stays missing.", "OK");
        return false;
    }
    const auto* info = fileManager_.getFileInfo (chosen.getFullPathName());

    // The clips keep their lengths; a file of another length or rate only earns a note.
    double longestSeconds = 0.0;
    for (const auto& track : project_->getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr; audio != nullptr && audio->sourceFilePath == missingPath)
                    longestSeconds = juce::jmax (longestSeconds, project_->getTempoMap().beatsToSeconds (clip->getRange().endBeat)
                                                                     - project_->getTempoMap().beatsToSeconds (clip->getRange().startBeat));

    undoManager_.beginNewTransaction ("Locate audio file");
    auto* relink = new model::RelinkAudioFileAction (*project_, missingPath, chosen.getFullPathName());
    if (! undoManager_.perform (relink)) // the undo manager owns the action either way
        return false;

    juce::String note = "Locate: " + missingPath + " -> " + chosen.getFullPathName() + " (" + juce::String (relink->getNumRelinked())
                        + " clip(s)); the file is " + juce::String (info->durationSeconds, 3) + " s at " + juce::String ((int) info->sampleRate) + " Hz";
    if (std::abs (info->durationSeconds - longestSeconds) > 0.001 && info->durationSeconds < longestSeconds)
        note << ", shorter than the " << juce::String (longestSeconds, 3) << " s its clips span: they keep their lengths";
    if (std::abs (info->sampleRate - audioEngine_.getSampleRate()) > 0.5 && audioEngine_.getSampleRate() > 0.0)
        note << ", another rate than the engine's " << juce::String ((int) audioEngine_.getSampleRate()) << " Hz: it is converted as it plays";
    Logger::info (note);

    rebuildEngineAfterProjectChange();
    if (arrangementView_ != nullptr)
        arrangementView_->repaint();
    return true;
}

void MainEditor::performImportAudioFiles()
{
    if (project_ == nullptr)
        return;
    const auto files = dialogs_->browseForFilesToOpen ("Import Audio File(s)...", detail::importableAudioPatterns());
    if (files.isEmpty())
        return; // cancelled
    (void) importAudioFilesAtPlayhead (files);
}

int MainEditor::importAudioFilesAtPlayhead (const juce::Array<juce::File>& files)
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
        if (readable.size() == 1 && ! selectedTrackIds_.empty())
            if (auto* first = project_->getTrack (*selectedTrackIds_.begin()); first != nullptr && first->getType() == model::TrackType::audio)
                selected = first;

        double position = project_->getTransportState().getPositionBeats();
        if (auto* transport = audioEngine_.getTransportController(); transport != nullptr)
            position = transport->getPositionBeats();
        position = std::isfinite (position) ? juce::jmax (0.0, position) : 0.0;

        undoManager_.beginNewTransaction (readable.size() == 1 ? "Import audio file" : "Import audio files");
        for (const auto& file : readable)
        {
            const auto* info = fileManager_.getFileInfo (file.getFullPathName());
            if (info == nullptr)
                continue;
            const auto name = file.getFileNameWithoutExtension();
            auto* track = selected;
            if (track == nullptr)
            {
                auto* add = new model::AddTrackAction (*project_, name, model::TrackType::audio);
                if (! undoManager_.perform (add)) // the undo manager owns the action either way
                    continue;
                track = project_->getTrack (add->getCreatedTrackId());
                if (track == nullptr)
                    continue;
            }
            auto clip = detail::audioClipForFile (name, file, *info, position, project_->getTempoMap());
            clip.setColor (track->getColor());
            if (undoManager_.perform (new model::AddClipAction (*project_, track->getId(), clip.toValueTree())))
                ++imported;
        }
        project_->markDirty();
        project_->sendChangeMessage();
        rebuildEngineAfterProjectChange();
        Logger::info ("Import audio: " + juce::String (imported) + " of " + juce::String (files.size()) + " file(s) at beat "
                      + juce::String (position, 2));
    }

    if (! refused.isEmpty())
    {
        Logger::warning ("Import audio: refused " + refused.joinIntoString ("; "));
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Import Audio",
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

    /** True (after saying why, naming it) when something other than a file holds the name an export would write. */
    bool refuseNonFileTarget (ui::EditorDialogs& dialogs, const juce::String& title, const juce::File& written)
    {
        const auto usable = CheckedAudioFileWriter::checkTarget (written);
        if (usable.wasOk())
            return false;
        Logger::warning (title + ": " + usable.getErrorMessage());
        dialogs.notify (juce::MessageBoxIconType::WarningIcon, title, "Export failed: " + usable.getErrorMessage() + ". Nothing was written.",
                        "OK");
        return true;
    }

    juce::File newRenderFile (const juce::String& prefix)
    {
        const auto folder = detail::renderFolder();
        (void) folder.createDirectory(); // a failure shows as a failed render
        return folder.getChildFile (prefix + juce::Uuid().toDashedString() + ".wav");
    }
} // namespace

void MainEditor::renderMidiTrackToNewAudioTrack (model::Track& track)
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
        dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "Render to new track", "This track has no clips to render.", "OK");
        return;
    }
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        midiRenderInProgress_.store (false);
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Render to new track",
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

void MainEditor::renderMidiClipToNewAudioTrack (model::Track& track, model::Clip& clip)
{
    if (project_ == nullptr || track.isFolderTrack() || track.getClip (clip.getId()) == nullptr)
        return;
    if (! (clip.getRange().startBeat < clip.getRange().endBeat))
    {
        dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "Render to new track", "This clip has no length to render.", "OK");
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
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Render to new track",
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

void MainEditor::exportTrackStemToFile (model::Track& track)
{
    if (project_ == nullptr || track.isFolderTrack() || midiRenderInProgress_.load())
        return;

    const auto span = detail::spanOfClips (track);
    if (! span.has_value())
    {
        dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "Export Stem to File", "This track has no clips to export.", "OK");
        return;
    }
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Export Stem to File",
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

    dialogs_->browseForFileToSaveAsync ("Export Stem to File", initial, "*.wav;*.aif;*.aiff;*.flac",
                                        [safe = juce::Component::SafePointer<MainEditor> (this), job] (const juce::File& chosen) mutable
    {
        auto* editor = safe.getComponent();
        if (editor == nullptr || chosen == juce::File())
            return;
        if (editor->midiRenderInProgress_.load() || ! editor->confirmWrittenName ("Export Stem to File", chosen, detail::stemWrittenFile (chosen)))
            return;
        if (refuseNonFileTarget (editor->getDialogs(), "Export Stem to File", detail::stemWrittenFile (chosen)))
            return;
        if (editor->midiRenderInProgress_.exchange (true))
            return;
        job.file = chosen;
        job.format = detail::stemFormatFromExtension (chosen);
        editor->startRenderJob (job, chosen.getFileName());
    });
}

void MainEditor::exportClipStemToFile (model::Track& track, model::Clip& clip)
{
    if (project_ == nullptr || track.isFolderTrack() || track.getClip (clip.getId()) == nullptr)
        return;
    if (! (clip.getRange().startBeat < clip.getRange().endBeat))
    {
        dialogs_->notify (juce::MessageBoxIconType::InfoIcon, "Export Clip to File", "This clip has no length to export.", "OK");
        return;
    }
    if (midiRenderInProgress_.load())
        return;
    const double rate = audioEngine_.getSampleRate();
    if (! (rate > 0.0))
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Export Clip to File",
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

    dialogs_->browseForFileToSaveAsync ("Export Clip to File", initial, "*.wav;*.aif;*.aiff;*.flac",
                                        [safe = juce::Component::SafePointer<MainEditor> (this), job] (const juce::File& chosen) mutable
    {
        auto* editor = safe.getComponent();
        if (editor == nullptr || chosen == juce::File())
            return;
        if (editor->project_ == nullptr || editor->project_->getTrack (job.trackId) == nullptr)
            return;
        if (editor->midiRenderInProgress_.load() || ! editor->confirmWrittenName ("Export Clip to File", chosen, detail::stemWrittenFile (chosen)))
            return;
        if (refuseNonFileTarget (editor->getDialogs(), "Export Clip to File", detail::stemWrittenFile (chosen)))
            return;
        if (editor->project_ == nullptr || editor->project_->getTrack (job.trackId) == nullptr) // gone while the question was open
            return;
        if (editor->midiRenderInProgress_.exchange (true))
            return;
        job.file = chosen;
        job.format = detail::stemFormatFromExtension (chosen);
        editor->startRenderJob (job, chosen.getFileName());
    });
}

bool MainEditor::confirmWrittenName (const juce::String& title, const juce::File& chosen, const juce::File& written)
{
    const auto question = detail::replaceQuestionFor (chosen, written);
    return question.isEmpty()
           || dialogs_->ask (juce::MessageBoxIconType::WarningIcon, title, question, detail::replaceQuestionButtons(), this) == 0;
}

void MainEditor::startRenderJob (detail::RenderJob job, const juce::String& statusLine)
{
    if (midiRenderOverlay_ == nullptr)
        midiRenderOverlay_ = std::make_unique<ui::MidiRenderProgressOverlay>();
    addAndMakeVisible (*midiRenderOverlay_);
    midiRenderOverlay_->setBounds (getLocalBounds());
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
                                     finished = &renderJobFinished_, safe = juce::Component::SafePointer<MainEditor> (this),
                                     job = std::move (job), expectedFrames]
    {
        bool ok = false;
        juce::AudioBuffer<float> rendered;
        int renderedFrames = 0;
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
                    if (auto* editor = safe.getComponent(); editor != nullptr && editor->midiRenderOverlay_ != nullptr)
                        editor->midiRenderOverlay_->setProgress (fraction);
                });
            };
            // A render to a new track keeps its blocks as the 24-bit file holds them, so
            // the file's cache entry needs no reading back.
            // Without the memory for it, the file is read back as before.
            std::function<void (const float* const*, int)> keep;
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

                keep = [&rendered, &renderedFrames, &capturing] (const float* const* channels, int n)
                {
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
            ok = engine->bounceToFile (job.file, job.range, job.sampleRate, 24, job.format, progress, cancel, false, job.trackId,
                                       job.clipId, std::move (keep));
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

        juce::MessageManager::callAsync ([safe, ok, job, decoded]
        {
            if (auto* editor = safe.getComponent())
                editor->endRenderJob (ok, job, std::move (*decoded));
        });
        finished->store (true);
    });
}

void MainEditor::endRenderJob (bool success, const detail::RenderJob& job, AudioFileManager::DecodedFile decoded)
{
    if (renderJobCancel_.load())
        return; // the editor is closing

    if (midiRenderOverlay_ != nullptr)
    {
        midiRenderOverlay_->setVisible (false);
        removeChildComponent (midiRenderOverlay_.get());
    }
    audioEngine_.sendAllNotesOff();

    if (job.isRender())
    {
        finishMidiRenderToNewAudioTrack (success, job.file, job.trackId, job.trackIndex, job.range, job.newTrackName, job.newClipName,
                                         std::move (decoded));
        midiRenderInProgress_.store (false);
        return;
    }

    midiRenderInProgress_.store (false);
    const bool track = job.kind == detail::RenderJob::Kind::trackExport;
    const juce::String title = track ? "Export Stem to File" : "Export Clip to File";
    const auto written = detail::stemWrittenFile (job.file);
    if (success && written.existsAsFile())
        dialogs_->notify (juce::MessageBoxIconType::InfoIcon, title, "Exported:\n" + written.getFullPathName(), "OK");
    else
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, title,
                          track ? "Could not write the stem file." : "Could not write the clip file.", "OK");
}

void MainEditor::stopRenderJob()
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

void MainEditor::finishMidiRenderToNewAudioTrack (bool success, const juce::File& renderedFile, juce::Uuid sourceTrackId,
                                                  int sourceTrackIndex, const model::TimeRange& range, const juce::String& newTrackName,
                                                  const juce::String& newClipName, AudioFileManager::DecodedFile decoded)
{
    if (project_ == nullptr)
        return;
    if (! success || ! renderedFile.existsAsFile())
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Render to new track", "Could not bounce this track to audio.", "OK");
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

    model::Track* created = nullptr;
    auto action = std::make_unique<model::AddTrackAction> (*project_, trackName, model::TrackType::audio, colour, std::nullopt, insertAt);
    auto* add = action.get();
    if (actionExecutor_.perform (std::move (action)))
        created = project_->getTrack (add->getCreatedTrackId());
    else if ((created = project_->addTrack (trackName, model::TrackType::audio, insertAt)) != nullptr)
        created->setColor (colour);
    if (created == nullptr)
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Render to new track", "Could not create the new audio track.", "OK");
        return;
    }
    created->getRouting().setOutputBusId (outputBus);

    model::Clip clip (clipName, model::ClipType::audio, range);
    clip.setColor (colour);
    model::AudioClipData audio;
    audio.sourceFilePath = renderedFile.getFullPathName();
    audio.timeStretchRatio = 1.0;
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
    rebuildEngineAfterProjectChange();
}
} // namespace kavrodaw::ui
