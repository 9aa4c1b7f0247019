#include "ui/editor/MainEditorDocumentController.h"
#include "ui/editor/MidiRenderProgressOverlay.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"

#include "ai/actions/StockInstruments.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "transcription/TranscriptionController.h"
#include "ui/ClipPalette.h"
#include "ui/editor/MainEditor.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/StartupQuestions.h"

namespace kavrodaw::ui
{
//==============================================================================
// Helpers
namespace detail
{
juce::File withProjectExtension (const juce::File& chosen)
{
    if (chosen.getFileExtension().equalsIgnoreCase (".kdaw"))
        return chosen;
    return chosen.withFileExtension ("kdaw");
}

bool browseSaveKdaw (ui::EditorDialogs& dialogs, juce::File& result)
{
    juce::File chosen;
    if (! dialogs.browseForFileToSave ("Save project as...", "*.kdaw", chosen))
        return false;
    result = withProjectExtension (chosen);
    return true;
}

AudioToMidiMode decodeAudioToMidiMode (int number)
{
    using Mode = transcription::TranscriptionMode;
    using Instrument = transcription::InstrumentType;
    AudioToMidiMode m;
    switch (((number % 10) + 10) % 10)
    {
        case 1: m.methodLabel = "Studio (Cloud)"; m.mode = Mode::Studio; break;
        case 2: m.methodLabel = "Fast (Local)"; m.mode = Mode::Local; break;
        case 3: m.methodLabel = "Smart (Auto)"; m.mode = Mode::Smart; break;
        default: m.methodLabel = "Unknown"; m.mode = Mode::Local; break;
    }
    if (number >= 10 && number <= 19)
    {
        m.hintLabel = "Mono";
        m.instrument = Instrument::Monophonic;
    }
    else if (number >= 20 && number <= 29)
    {
        m.hintLabel = "Poly";
        m.instrument = Instrument::Polyphonic;
    }
    else
    {
        m.hintLabel = "Auto";
        m.instrument = Instrument::Unknown;
    }
    return m;
}

double findLeadingSilenceSeconds (juce::AudioFormatReader* reader)
{
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels <= 0)
        return 0.0;

    const auto window = juce::jmin (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 0.2));
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> block ((int) reader->numChannels, blockSize);
    for (juce::int64 start = 0; start < window; start += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, window - start);
        block.clear();
        if (! reader->read (&block, 0, count, start, true, true))
            return 0.0;
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                if (std::abs (block.getSample (ch, i)) > 0.003f)
                    return (double) (start + i) / reader->sampleRate;
    }
    return 0.0;
}
} // namespace detail

//==============================================================================
// Seams
void MainEditor::setDialogs (std::unique_ptr<ui::EditorDialogs> dialogs)
{
    dialogs_ = dialogs != nullptr ? std::move (dialogs) : std::make_unique<ui::NativeEditorDialogs>();
}

void MainEditor::setTranscriptionController (std::unique_ptr<transcription::TranscriptionController> controller)
{
    assistant_->setTranscriptionController (std::move (controller));
    transcriptionController_ = &assistant_->getTranscriptionController();
}

void MainEditor::resetTranscriptionController()
{
    setTranscriptionController (nullptr);
}

void MainEditor::setMillisecondClock (juce::uint32 (*clock)())
{
    session_.getDocuments().setMillisecondClock (clock);
}

//==============================================================================
// Title and timer
namespace
{
    /** The project as the user knows it: its file's name once it has one. */
    juce::String documentName (const model::Project* project)
    {
        juce::String name;
        if (project != nullptr)
        {
            const auto path = project->getMetadata().filePath;
            name = path.isNotEmpty() ? juce::File (path).getFileNameWithoutExtension() : project->getName();
        }
        return name.isNotEmpty() ? name : juce::String ("Untitled");
    }

    /** One box after an open that names every audio file the project could not find:
        its clips' files, then the samples its sampler pads name. With clip files it asks
        "Locate..." or "Leave missing"; true when the user chose to locate them. */
    bool tellMissingMedia (ui::EditorDialogs& dialogs, juce::Component* parent, const juce::StringArray& clipFiles,
                           const juce::StringArray& padSamples)
    {
        juce::StringArray missing (clipFiles);
        missing.addArray (padSamples);
        if (missing.isEmpty())
            return false;

        constexpr int listed = 15; // a longer list would push the box off the screen
        juce::String message (missing.size() == 1 ? "This project uses an audio file that was not found:\n\n"
                                                  : "This project uses " + juce::String (missing.size())
                                                        + " audio files that were not found:\n\n");
        for (int i = 0; i < juce::jmin (listed, missing.size()); ++i)
            message << missing[i] << "\n";
        if (missing.size() > listed)
            message << "... and " << (missing.size() - listed) << " more\n";
        message << "\n";
        if (! clipFiles.isEmpty())
            message << "Their clips are shown as missing and stay silent. ";
        if (! padSamples.isEmpty())
            message << "Sampler pads without their sample stay silent. ";
        message << "Saving keeps them pointing at these files, so nothing is lost when the files come back.";
        if (clipFiles.isEmpty())
        {
            dialogs.notify (juce::MessageBoxIconType::WarningIcon, "Missing audio files", message, "OK");
            return false;
        }
        message << "\n\nLocate... asks where each moved file is now.";
        return dialogs.ask (juce::MessageBoxIconType::WarningIcon, "Missing audio files", message, { "Locate...", "Leave missing" }, parent)
               == 0;
    }
} // namespace

juce::String MainEditor::getWindowTitle() const
{
    auto title = "Kavro [BETA] - " + documentName (project_);
    if (project_ != nullptr && project_->hasUnsavedChanges())
        title << " *";
    return title;
}

void MainEditor::updateWindowTitle()
{
    if (auto* window = findParentComponentOfClass<juce::TopLevelWindow>())
    {
        const auto title = getWindowTitle();
        if (window->getName() != title)
            window->setName (title);
    }
}

void MainEditor::timerCallback()
{
    audioEngine_.pollDiagnostics();
    getFeatures().diagnostics().attachSpatialDebugStore(); // the stack may have been started by a tool or the diagnostics
    updateWindowTitle();
    (void) session_.getDocuments().autosaveIfDue(); // logs its own failure
}

//==============================================================================
// Unsaved changes, save and save as
bool MainEditor::maybeDiscardUnsavedChanges()
{
    if (project_ == nullptr || ! project_->hasUnsavedChanges())
        return true;

    const int answer = dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "Unsaved changes",
                                      "Save changes to \"" + documentName (project_) + "\"?",
                                      { "Save", "Don't Save", "Cancel" }, this);
    if (answer == 0)
        return performSave();
    return answer == 1;
}

bool MainEditor::requestQuitWithSave()
{
    // A take still recording ends first, so the save asked about holds its clips.
    audioEngine_.stopRecordingForQuit();
    if (! maybeDiscardUnsavedChanges())
        return false;
    // A render still running ends before the quit tears anything down; should the quit
    // not follow after all, the editor takes jobs again.
    stopRenderJob();
    renderJobCancel_.store (false);
    midiRenderInProgress_.store (false);
    if (midiRenderOverlay_ != nullptr)
    {
        midiRenderOverlay_->setVisible (false);
        removeChildComponent (midiRenderOverlay_.get());
    }
    return true;
}

bool MainEditor::writeCrashRecovery()
{
    const bool messageThread = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                            && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread();
    const bool written = session_.getDocuments().writeCrashRecovery (! messageThread);
    if (written)
        Logger::warning ("Unsaved work kept for the next start (" + documentName (project_) + ")");
    return written;
}

void MainEditor::openProjectFile (const juce::File& file)
{
    if (maybeDiscardUnsavedChanges())
        performOpenFile (file, true);
}

void MainEditor::offerCrashRecovery()
{
    if (! DocumentService::findCrashRecovery().has_value())
        return;

    juce::Component::SafePointer<MainEditor> safeThis (this);
    ui::StartupQuestions::instance().post ("Recover unsaved work", [safeThis] (ui::StartupQuestions::Done done)
    {
        const auto found = DocumentService::findCrashRecovery();
        if (safeThis == nullptr || ! found.has_value())
        {
            done();
            return;
        }

        auto& self = *safeThis;
        const auto name = found->projectFile != juce::File() ? "\"" + found->projectFile.getFileNameWithoutExtension() + "\""
                                                             : juce::String ("a project that was never saved");
        const int answer = self.dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "Recover unsaved work?",
                                               "Kavro ended before the changes to " + name + " were saved. A copy was kept ("
                                                   + found->copy.getLastModificationTime().toString (true, true, false)
                                                   + ").\n\nOpen the recovered copy?",
                                               { "Recover", "Discard" }, &self);
        if (answer == 0)
        {
            auto& documents = self.session_.getDocuments();
            if (documents.openCrashRecovery (*found) == DocumentService::OpenResult::failed)
                self.dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Open failed",
                                       "Could not load the recovered copy.\n\n" + documents.getLastError(), "OK");
            else
                DocumentService::discardCrashRecovery();
            self.updateWindowTitle();
        }
        else if (answer == 1)
        {
            DocumentService::discardCrashRecovery();
        }
        done();
    });
}

bool MainEditor::performSave()
{
    auto& documents = session_.getDocuments();
    if (! documents.hasFile())
        return performSaveAs();

    if (! documents.save())
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Save failed", "Could not write the project file.", "OK");
        return false;
    }

    updateWindowTitle();
    return true;
}

bool MainEditor::performSaveAs()
{
    juce::File chosen;
    if (! detail::browseSaveKdaw (*dialogs_, chosen))
        return false;

    if (! session_.getDocuments().saveAs (chosen))
    {
        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Save failed", "Could not write the project file.", "OK");
        return false;
    }

    updateWindowTitle();
    return true;
}

//==============================================================================
// New and open
void MainEditor::performNewProject()
{
    if (! maybeDiscardUnsavedChanges())
        return;

    closePianoRoll();
    closeAudioInspector();
    session_.getDocuments().newProject ("Untitled");
    if (arrangementView_ != nullptr)
        arrangementView_->resetViewToStart();
    updateWindowTitle();
}

void MainEditor::performOpenProject()
{
    if (! maybeDiscardUnsavedChanges())
        return;

    juce::File chosen;
    if (dialogs_->browseForFileToOpen ("Open Kavro project", "*.kdaw", chosen))
        performOpenFile (chosen, true);
}

void MainEditor::offerToLocateMissingMedia()
{
    auto& documents = session_.getDocuments();
    const auto clipFiles = documents.getMissingMedia();
    if (! tellMissingMedia (*dialogs_, this, clipFiles, documents.getMissingSamplerSamples()))
        return;
    for (const auto& path : clipFiles)
        (void) locateMissingAudioFile (path);
}

void MainEditor::performOpenFile (const juce::File& requested, bool offerRecovery)
{
    if (! requested.existsAsFile())
        return;

    closePianoRoll();
    closeAudioInspector();

    bool fromAutosave = false;
    if (offerRecovery && DocumentService::offersRecovery (requested))
    {
        const int answer = dialogs_->ask (juce::MessageBoxIconType::InfoIcon, "Recover auto-save?",
                                          "An auto-save was found that is newer than \"" + requested.getFileName()
                                              + "\".\n\nWhich version do you want to open?",
                                          { "Recover (auto-save)", "Open saved file", "Cancel" }, this);
        if (answer != 0 && answer != 1)
            return;
        fromAutosave = answer == 0;
    }

    // The views go before the load and come back after it, also when it fails.
    auto& documents = session_.getDocuments();
    if (documents.open (requested, fromAutosave) == DocumentService::OpenResult::failed)
    {
        auto message = "Could not load \"" + (fromAutosave ? model::Project::getAutosaveFileForProjectFile (requested) : requested).getFileName() + "\".";
        if (documents.getLastError().isNotEmpty())
            message << "\n\n" << documents.getLastError();

        // A copy that auto-save wrote beside the file may still open: say so, and offer it.
        const auto copy = model::Project::getAutosaveFileForProjectFile (requested);
        if (! fromAutosave && copy.existsAsFile())
        {
            message << "\n\nAn auto-save copy of this project exists beside it (\"" << copy.getFileName() << "\", saved "
                    << copy.getLastModificationTime().toString (true, true, false) << ").";
            if (dialogs_->ask (juce::MessageBoxIconType::WarningIcon, "Open failed", message,
                               { "Open Auto-Save Copy", "Cancel" }, this) != 0)
                return;
            if (documents.open (requested, true) == DocumentService::OpenResult::failed)
            {
                dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Open failed",
                                  "Could not load \"" + copy.getFileName() + "\".\n\n" + documents.getLastError(), "OK");
                return;
            }
            updateWindowTitle();
            offerToLocateMissingMedia();
            return;
        }

        dialogs_->notify (juce::MessageBoxIconType::WarningIcon, "Open failed", message, "OK");
        return;
    }

    updateWindowTitle();
    offerToLocateMissingMedia();
}

void MainEditor::rebuildEngineAfterProjectChange()
{
    session_.getDocuments().rebuildEngine();
}

//==============================================================================
// Monitor plug-in
void MainEditor::autoLoadRuruvazAIfAvailable()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto* chain = audioEngine_.getMasterPluginChain();
    if (pluginManager_ == nullptr || chain == nullptr)
        return;

    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
        if (auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded()
                                                         && host->getPluginName().containsIgnoreCase ("Clarity"))
            return;

    std::optional<plugins::PluginDescription> found;
    for (const auto& description : pluginManager_->getAllPlugins())
    {
        if (description.name.containsIgnoreCase ("Clarity M") && ! description.isInstrument)
        {
            found = description;
            break;
        }
    }
    if (! found.has_value())
        return;

    const int slot = chain->findFirstEmptySlot();
    if (slot < 0)
        return;

    if (chain->loadPlugin (slot, *found))
    {
        chain->setMonitorOnly (slot, true);
        Logger::info ("Auto-loaded Clarity M as monitor-only on master bus ("
                      + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started)) + "ms)");
        if (auto* mixer = currentMixerPanel())
            mixer->refreshMasterStrip();
    }
    else if (const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started; elapsed > 5.0)
    {
        Logger::warning ("autoLoadRuruvazAIfAvailable: took " + juce::String (elapsed, 1) + "ms (no load)");
    }
}

//==============================================================================
// Audio to MIDI
void MainEditor::performAudioToMidi (const juce::File& file, const juce::String& clipName, const juce::String& clipId,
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

    if (arrangementView_ != nullptr)
        arrangementView_->setClipTranscriptionProgress (clipId, 0.0f, "Transcribing (" + mode.methodLabel + ")...");

    juce::Component::SafePointer<MainEditor> safeThis (this);
    (void) transcriptionController_->submit (
        file, clipName, clipId, mode.mode, mode.instrument, bpm, offsetSeconds, durationSeconds,
        [safeThis, clipId] (juce::uint64, float fraction, transcription::JobState, const juce::String& message)
        {
            if (safeThis != nullptr && safeThis->arrangementView_ != nullptr)
                safeThis->arrangementView_->setClipTranscriptionProgress (clipId, fraction, message);
        },
        [safeThis, clipName, clipId, range] (juce::uint64, const transcription::TranscriptionResult& result)
        {
            if (safeThis != nullptr)
                safeThis->finishAudioToMidi (result, clipName, clipId, range);
        });
}

void MainEditor::finishAudioToMidi (const transcription::TranscriptionResult& result, const juce::String& clipName,
                                    const juce::String& clipId, const model::TimeRange& range)
{
    if (! result.success || project_ == nullptr)
    {
        if (arrangementView_ != nullptr)
            arrangementView_->clearClipTranscriptionOverlay (clipId);
        Logger::error ("AudioToMIDI FAILED: " + result.errorMessage + " request_id=" + result.requestId + " code=" + result.cloudFailureCode);
        if (project_ != nullptr)
        {
            std::function<void()> details;
            if (result.requestId.isNotEmpty())
                details = [this, id = result.requestId] { getFeatures().diagnostics().openDebugConsoleWithFilter (id); };
            // A job the user cancelled ends quietly: the overlay is already gone.
            if (result.errorMessage != transcription::TranscriptionEngine::cancelledText)
                showStatusToast (result.cloudFailureCode.isNotEmpty()
                                     ? "Could not transcribe (cloud unavailable). Try Fast or Smart mode."
                                     : "Could not transcribe this audio. Please try again.",
                                 details, 8000);
        }
        return;
    }

    const auto noteCount = (int) result.notes.size();
    Logger::info ("AudioToMIDI: complete -- " + juce::String (noteCount) + " notes provider=" + result.provider
                  + " passes=" + juce::String (result.passes));
    if (result.usedLocalFallback)
        showStatusToast ("Used local fallback (cloud unavailable).",
                         [this, id = result.requestId] { getFeatures().diagnostics().openDebugConsoleWithFilter (id); }, 8000);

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
    undoManager_.beginNewTransaction ("Convert to MIDI");

    if (target != nullptr)
    {
        // Converting again replaces the clips of the converted track, in the same undo step.
        std::vector<juce::Uuid> oldClips;
        for (const auto& clip : target->getClips())
            if (clip != nullptr)
                oldClips.push_back (clip->getId());
        for (const auto& id : oldClips)
            if (! undoManager_.perform (new model::DeleteClipAction (*project_, id)))
                target->removeClip (id);
    }
    else
    {
        auto* addTrack = new model::AddTrackAction (*project_, targetName, model::TrackType::instrument, colour, std::nullopt,
                                                    sourceIndex >= 0 ? sourceIndex + 1 : -1);
        if (undoManager_.perform (addTrack))
            target = project_->getTrack (addTrack->getCreatedTrackId());
        if (target == nullptr)
        {
            Logger::error ("AudioToMIDI: FAILED to create instrument track");
            return;
        }
        // The stock instrument plays what was transcribed (the pad sampler with its kit for a
        // drum clip); the catalogue's first instrument could be a sampler with no samples.
        juce::String reason;
        if (! ai::installStockInstrument (*target, pluginManager_, reason) || reason.isNotEmpty())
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
    for (const auto& hit : result.percussionHits)
    {
        model::MidiNote note;
        note.noteNumber = hit.midiNote;
        note.velocity = hit.velocity;
        note.startBeat = hit.time / secondsPerBeat;
        note.lengthBeats = 0.1;
        note.channel = 10;
        data.addNote (note);
    }

    model::Clip clip (targetName, model::ClipType::midi, range);
    clip.setColor (colour);
    clip.setMidiData (data);
    if (! undoManager_.perform (new model::AddClipAction (*project_, target->getId(), clip.toValueTree())))
        target->addClip (std::make_unique<model::Clip> (clip));

    if (sourceIndex >= 0)
        if (auto* source = project_->getTrackByIndex (sourceIndex); source != nullptr && ! source->isMuted())
            if (! undoManager_.perform (new model::SetTrackPropertyAction (*project_, *source, model::SetTrackPropertyAction::mute, 1.0)))
                source->setMuted (true);

    project_->markDirty();
    rebuildEngineAfterProjectChange();
    Logger::info ("AudioToMIDI: Instrument track + clip created with " + juce::String (noteCount) + " notes below track "
                  + juce::String (sourceIndex));

    if (arrangementView_ != nullptr)
    {
        arrangementView_->setClipTranscriptionProgress (clipId, 1.0f, "Done -- " + juce::String (noteCount) + " notes");
        juce::Component::SafePointer<MainEditor> safeThis (this);
        juce::Timer::callAfterDelay (1500, [safeThis, clipId]
        {
            if (safeThis != nullptr && safeThis->arrangementView_ != nullptr)
                safeThis->arrangementView_->clearClipTranscriptionOverlay (clipId);
        });
    }
}
} // namespace kavrodaw::ui
