#include "session/DocumentService.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

namespace kavrodaw
{
namespace
{
// Decodes every audio clip's source file into the cache, track by track, clip by clip.
void preloadAudioClips (model::Project& project, AudioFileManager& files)
{
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        auto* track = project.getTrackByIndex (t);
        if (track == nullptr)
            continue;
        for (const auto& clip : track->getClips())
        {
            if (clip == nullptr || clip->isMidi())
                continue;
            if (const auto* audio = clip->getAudioData(); audio != nullptr && audio->sourceFilePath.isNotEmpty())
                (void) files.loadFile (juce::File (audio->sourceFilePath)); // the cache reports its own failures
        }
    }
}
} // namespace

DocumentService::DocumentService (model::Project& project, AudioEngine& engine, AudioFileManager& files,
                                  model::PluginManager& plugins, juce::UndoManager& undo)
    : project_ (project), engine_ (engine), files_ (files), plugins_ (plugins), undo_ (undo)
{
}

void DocumentService::setMillisecondClock (juce::uint32 (*clock)())
{
    millisecondClock_ = clock != nullptr ? clock : &juce::Time::getMillisecondCounter;
}

void DocumentService::markAutosaveNow()
{
    lastAutosaveTime_ = millisecondClock_();
}

void DocumentService::replaced (bool tracksReplaced)
{
    if (hooks_.afterTracksReplaced != nullptr)
        hooks_.afterTracksReplaced (tracksReplaced);
}

//==============================================================================
void DocumentService::newProject (const juce::String& name)
{
    project_.removeProjectLockFile();
    if (hooks_.beforeTracksReplaced != nullptr)
        hooks_.beforeTracksReplaced();
    engine_.clearProcessorsForReload();
    project_.createNewEmpty (name);
    undo_.clearUndoHistory();
    markAutosaveNow();
    replaced (true);
    rebuildEngine();
}

bool DocumentService::offersRecovery (const juce::File& file)
{
    return model::Project::shouldOfferRecovery (file);
}

DocumentService::OpenResult DocumentService::open (const juce::File& requested, bool fromAutosave)
{
    if (! requested.existsAsFile())
        return OpenResult::notAFile;

    const auto fileToRead = fromAutosave ? model::Project::getAutosaveFileForProjectFile (requested) : requested;

    if (hooks_.beforeTracksReplaced != nullptr)
        hooks_.beforeTracksReplaced();
    engine_.clearProcessorsForReload(); // takes the engine's graph lock itself

    Logger::info ("Project open: \"" + fileToRead.getFileName() + "\"" + (fileToRead != requested ? " [from autosave]" : ""));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (! project_.load (fileToRead, &plugins_))
    {
        Logger::error ("Project open FAILED: " + fileToRead.getFullPathName());
        // The project is as it was: its views and its graph come back.
        replaced (false);
        engine_.rebuildProcessors();
        return OpenResult::failed;
    }

    Logger::info ("Project open OK in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started) + " ms -- "
                  + juce::String (project_.getNumTracks()) + " tracks, \"" + project_.getName() + "\"");
    undo_.clearUndoHistory();
    AppSettings::addRecentProjectPath (requested);
    project_.createProjectLockFile();
    preloadAudioClips (project_, files_);
    markAutosaveNow();
    replaced (true);
    rebuildEngine();
    return OpenResult::opened;
}

//==============================================================================
bool DocumentService::hasFile() const
{
    return project_.getMetadata().filePath.isNotEmpty();
}

bool DocumentService::save()
{
    lastError_.clear();
    const auto path = project_.getMetadata().filePath;
    if (path.isEmpty())
    {
        lastError_ = "The project has no file yet.";
        return false;
    }

    const juce::File file (path);
    engine_.syncTrackPluginStatesToModel();
    Logger::info ("Project save: \"" + file.getFileName() + "\"");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (! project_.save (file))
    {
        Logger::error ("Project save FAILED: " + file.getFullPathName());
        lastError_ = project_.getLastSaveError();
        return false;
    }

    Logger::info ("Project save OK in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started) + " ms");
    AppSettings::addRecentProjectPath (file);
    project_.createProjectLockFile();
    markAutosaveNow();
    return true;
}

bool DocumentService::saveAs (const juce::File& file)
{
    lastError_.clear();
    engine_.syncTrackPluginStatesToModel();
    if (! project_.save (file))
    {
        lastError_ = project_.getLastSaveError();
        return false;
    }

    AppSettings::addRecentProjectPath (file);
    project_.createProjectLockFile();
    markAutosaveNow();
    return true;
}

bool DocumentService::autosaveIfDue()
{
    if (! project_.hasUnsavedChanges())
        return false;
    const auto path = project_.getMetadata().filePath;
    if (path.isEmpty())
        return false;

    // Unsigned arithmetic: a wrap of the counter still gives the time since the mark.
    const juce::uint32 now = millisecondClock_();
    if ((juce::uint32) (now - lastAutosaveTime_) < autosaveIntervalMs)
        return false;

    // The mark moves first, so a failed write is tried again only after another interval.
    lastAutosaveTime_ = now;
    const auto autosaveFile = model::Project::getAutosaveFileForProjectFile (juce::File (path));
    engine_.syncTrackPluginStatesToModel();
    if (! project_.saveAutosaveCopy (autosaveFile))
    {
        Logger::warning ("Project autosave: could not write " + autosaveFile.getFullPathName() + ": "
                         + project_.getLastSaveError());
        return false;
    }
    return true;
}

//==============================================================================
void DocumentService::rebuildEngine()
{
    Logger::info ("rebuildEngineAfterProjectChange: starting engine rebuild");
    engine_.rebuildProcessors();
    project_.sendChangeMessage();
    if (hooks_.afterEngineRebuilt != nullptr)
        hooks_.afterEngineRebuilt();
}

void DocumentService::releaseLockFile()
{
    project_.removeProjectLockFile();
}
} // namespace kavrodaw
