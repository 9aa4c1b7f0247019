#include "session/DocumentService.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/ReleaseQueue.h"
#include "app/UserFolders.h"
#include "engine/AudioEngine.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/files/AudioFileManager.h"
#include "engine/transport/TransportController.h"
#include "app/OutsideText.h"
#include "model/Project.h"
#include "model/ProjectFileReader.h"
#include "model/Bus.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <optional>
#include <utility>

namespace kavrodaw
{
namespace
{
// Decodes every audio clip's source file into the cache, track by track, clip by clip. True
// when it decoded one the cache did not hold yet.
bool preloadAudioClips (model::Project& project, AudioFileManager& files)
{
    bool loaded = false;
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        auto* track = project.getTrackByIndex (t);
        if (track == nullptr)
            continue;
        for (const auto& clip : track->getClips())
        {
            if (clip == nullptr || clip->isMidi())
                continue;
            if (const auto* audio = clip->getAudioData(); audio != nullptr && audio->sourceFilePath.isNotEmpty()
                                                           && ! files.isLoaded (audio->sourceFilePath))
                loaded = files.loadFile (juce::File (audio->sourceFilePath)) || loaded; // the cache reports its own failures
        }
    }
    return loaded;
}

/** Closes the windows on the chain's plug-ins. */
void closeViewsOf (plugins::PluginSlotChain& chain)
{
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
        if (auto* host = chain.getPluginHost (slot))
            host->closeViews();
}

// The source files of audio clips that the load found missing, each once, in track order.
juce::StringArray missingAudioFiles (const model::Project& project)
{
    juce::StringArray missing;
    for (int t = 0; t < project.getNumTracks(); ++t)
        if (const auto* track = project.getTrackByIndex (t))
            for (const auto& clip : track->getClips())
                if (clip != nullptr && clip->isAudio())
                    if (const auto* audio = clip->getAudioData(); audio != nullptr && audio->sourceFileMissing)
                        missing.addIfNotAlreadyThere (audio->sourceFilePath);
    return missing;
}

/** Sample files named by the pad samplers' saved states that are not there, each once,
    as "<file> (sampler on <track>)". The states keep naming them, so a save loses nothing. */
juce::StringArray missingSamplerSamples (const model::Project& project)
{
    juce::StringArray missing;
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        const auto* track = project.getTrackByIndex (t);
        const auto* state = track != nullptr ? track->getInstrumentPlugin() : nullptr;
        if (state == nullptr
            || ! (state->getPluginId().contains (plugins::InternalStockPlugins::samplerId)
                  || state->getPluginName().equalsIgnoreCase ("Kavro Sampler")))
            continue;
        const auto& data = state->getStateData();
        // A sampler that restored this very state knows its samples' names; any other state is read.
        std::optional<juce::StringArray> named;
        if (const auto* host = track->getInstrumentHost(); host != nullptr)
            if (const auto* sampler = dynamic_cast<const stock::KavroSamplerPlugin*> (host->getInstanceForOwner()))
                named = sampler->samplePathsOfRestoredState (data.getData(), (int) data.getSize());
        if (! named.has_value())
            named = stock::KavroSamplerPlugin::samplePathsInState (data.getData(), (int) data.getSize());
        for (const auto& path : *named)
            if (! juce::File (path).existsAsFile())
                missing.addIfNotAlreadyThere (path + " (sampler on \"" + track->getName() + "\")");
    }
    return missing;
}

/** The plug-ins of the project that are not running after its graph was built (the
    build marks their states missing), each as "<name>" on <where> (<why>), then an
    insert's slot and the plug-in's maker when the catalogue knows it: blacklisted
    (it crashed the program or failed before); an insert that found no slot (saved
    beyond the chain's slots, or for a slot another holds); not found among the installed plug-ins (for a
    built-in one: an id this version does not have); or listed but not loaded (its files
    gone since the last scan, or it refused to start; a built-in one failed to start).
    Their states stay in the project, so a save keeps them. */
juce::StringArray unloadedPlugins (const model::Project& project, const plugins::PluginManager& plugins)
{
    using States = std::vector<std::unique_ptr<model::PluginState>>;
    juce::StringArray unloaded;

    /** Why an insert has no plug-in running, when it is its place: an insert that found no
        slot (one stored beyond the chain's end, or for a slot another insert holds, with
        every slot taken) stays out of the chain until the user places or removes it. */
    const auto placeLost = [] (const States& inserts, int index) -> juce::String
    {
        const auto& state = *inserts[(size_t) index];
        if (insertsync::slotFor (state) < plugins::PluginSlotChain::numSlots)
            return {};
        const int stored = state.getSlotIndex();
        const auto until = juce::String (", so it stays out of the chain until you place it into a free slot or remove it "
                                         "(the strip's slot menu)");
        if (stored >= 0 && stored < plugins::PluginSlotChain::numSlots)
            return "it was saved for slot " + juce::String (stored) + ", which another insert holds, and no slot was free" + until;
        if (stored >= plugins::PluginSlotChain::numSlots)
            return "it was saved beyond the chain's " + juce::String (plugins::PluginSlotChain::numSlots)
                   + " slots, and no slot was free" + until;
        return "no slot was free for it" + until;
    };

    /** For a missing plug-in whose name an installed one of another maker shares: says so, so
        that the installed one is not taken for it. */
    const auto sameNameNote = [&plugins] (const model::PluginState& state)
    {
        juce::StringArray others;
        for (const auto& d : plugins.getAllPlugins())
            if (d.name == state.getPluginName() && d.manufacturerName != state.getPluginMaker())
                others.addIfNotAlreadyThere (d.manufacturerName.isNotEmpty() ? d.manufacturerName : d.pluginFormatName);
        if (others.isEmpty())
            return juce::String();
        return "; the installed \"" + state.getPluginName() + "\" by " + others.joinIntoString (", ")
               + " is another maker's plug-in of that name";
    };

    const auto check = [&] (const model::PluginState* state, const juce::String& where, const States* inserts, int index)
    {
        if (state == nullptr || state->getPluginName().isEmpty() || ! state->isPluginMissing())
            return;
        const bool builtIn = state->getPluginFormat().equalsIgnoreCase (plugins::InternalStockPlugins::formatName);
        juce::String why;
        if (plugins.isBlacklistedForState (*state))
            why = "blacklisted after it crashed the program or failed to load; "
                  "Settings > Manage plugin blacklist / scan skip list takes it off";
        else if (const auto lost = inserts != nullptr ? placeLost (*inserts, index) : juce::String(); lost.isNotEmpty())
            why = lost;
        else if (! plugins.findPluginForState (*state).has_value())
            why = builtIn ? "a built-in plugin this version of Kavro does not have (its id \"" + state->getPluginId() + "\" is unknown)"
                          : juce::String ("not installed, or not found by the last plugin scan") + sameNameNote (*state);
        else
            why = builtIn ? juce::String ("a built-in plugin that failed to start")
                          : juce::String ("it could not be loaded: its files may be gone since the last plugin scan, or it failed to start");
        // The slot and the maker tell two inserts of one name apart (plug-ins of two makers may share it).
        juce::String which;
        if (inserts != nullptr)
            if (const int slot = insertsync::slotFor (*state); slot < plugins::PluginSlotChain::numSlots)
                which << ", in slot " << slot;
        const auto found = plugins.findPluginForState (*state);
        if (const auto maker = found.has_value() ? found->manufacturerName : state->getPluginMaker(); maker.isNotEmpty())
            which << ", by " << maker;
        unloaded.add ("\"" + state->getPluginName() + "\" on " + where + " (" + why + ")" + which);
    };
    const auto checkInserts = [&] (const States& inserts, const juce::String& where)
    {
        for (int i = 0; i < (int) inserts.size(); ++i)
            check (inserts[(size_t) i].get(), where, &inserts, i);
    };

    for (int t = 0; t < project.getNumTracks(); ++t)
        if (const auto* track = project.getTrackByIndex (t))
        {
            const auto where = "track \"" + track->getName() + "\"";
            checkInserts (track->getPlugins(), where);
            check (track->getInstrumentPlugin(), where, nullptr, -1);
        }
    for (const auto& bus : project.getBuses())
        if (bus != nullptr)
            checkInserts (bus->getPlugins(), "bus \"" + bus->getName() + "\"");
    if (const auto* master = project.getMasterBus())
        checkInserts (master->getPlugins(), "the master bus");
    return unloaded;
}

/** Why a project file did not load, in a sentence for the user (the file is read again). */
juce::String loadFailureReason (const juce::File& file)
{
    if (! file.existsAsFile())
        return "The file does not exist.";
    if (! OutsideText::isRegularFile (file))
        return "It is not a regular file.";

    juce::FileInputStream input (file);
    if (! input.openedOk())
        return "The file cannot be read (" + input.getStatus().getErrorMessage() + ").";

    const auto result = model::ProjectFileReader::read (input);
    if (! result.tree.isValid())
    {
        auto reason = result.error.isNotEmpty() ? result.error : juce::String ("the file holds no project");
        reason = reason.substring (0, 1).toUpperCase() + reason.substring (1);
        return reason.endsWithChar ('.') ? reason : reason + ".";
    }
    if (! result.tree.getType().toString().equalsIgnoreCase ("Project"))
        return "The file is not a Kavro project (its outermost element is <" + result.tree.getType().toString() + ">).";
    return "The project in the file could not be read.";
}
} // namespace

DocumentService::DocumentService (model::Project& project, AudioEngine& engine, AudioFileManager& files,
                                  plugins::PluginManager& plugins, juce::UndoManager& undo)
    : project_ (project), engine_ (engine), files_ (files), plugins_ (plugins), undo_ (undo)
{
    // A recording names its takes in the recovery folder while it runs.
    engine_.setTakesNoteFile (takesNoteFile());
    project_.addListener (this);
}

DocumentService::~DocumentService()
{
    if (openInSteps_ != nullptr)
        *openInSteps_ = false;
    project_.removeListener (this);
    // The file is whole on the disk before the program goes on to end.
    for (const auto& job : saves_)
        (void) job->waitUntilWritten();
}

void DocumentService::setMillisecondClock (juce::uint32 (*clock)())
{
    millisecondClock_ = clock != nullptr ? clock : &juce::Time::getMillisecondCounter;
}

void DocumentService::markAutosaveNow()
{
    lastAutosaveTime_ = millisecondClock_();
}

void DocumentService::withdrawGraph()
{
    std::vector<std::shared_ptr<const void>> processors;
    if (releaseQueue_ != nullptr)
    {
        for (auto& p : engine_.takeProcessorsBuiltInSteps())
            if (p != nullptr)
            {
                closeViewsOf (p->getPluginChain());
                processors.push_back (std::move (p));
            }
        for (auto& p : engine_.getProcessors())
            if (p != nullptr)
            {
                closeViewsOf (p->getPluginChain());
                processors.push_back (std::move (p));
            }
        for (const auto& bus : project_.getBuses())
            if (auto b = bus != nullptr ? engine_.getBusProcessor (bus->getId()) : nullptr)
            {
                closeViewsOf (b->getPluginChain());
                processors.push_back (std::move (b));
            }
    }

    engine_.clearProcessorsForReload(); // takes the engine's graph lock itself

    // No block reaches them any more once the queue lets go of them, processors before the
    // tracks they play (the project queues those when its content goes).
    for (auto& p : processors)
        releaseQueue_->add (std::move (p));
}

void DocumentService::projectContentAboutToBeReplaced (model::Project& project)
{
    // An open lets the song that stands go here, its file read (see open). The service hears
    // of it before the engine does (the session starts the engine after making the service),
    // so the processors a build in steps made so far go to the release queue, not at once.
    if (auto teardown = std::exchange (beforeContentReplaced_, nullptr))
        teardown();
    for (int t = 0; t < project.getNumTracks(); ++t)
        if (auto* track = project.getTrackByIndex (t))
            if (auto* host = track->getInstrumentHost())
                host->closeViews();
}

void DocumentService::rebuildEngineAfterReplacement (int graphBefore, bool audioLoadedSince)
{
    // The engine builds the graph of the new content in steps: its last step reads the
    // project (and the audio loaded) as they are then, and the views are told now.
    if (engine_.isBuildingInSteps())
    {
        project_.sendChangeMessage();
        return;
    }
    // The engine builds the graph of the new content as the project tells it of it; a
    // second build would only go over every track again to keep it as it is.
    if (engine_.getGraphGeneration() == graphBefore || audioLoadedSince)
    {
        rebuildEngine();
        return;
    }
    Logger::info ("rebuildEngineAfterProjectChange: the engine built the new content's graph already");
    project_.sendChangeMessage();
    if (hooks_.afterEngineRebuilt != nullptr)
        hooks_.afterEngineRebuilt();
}

void DocumentService::replaced (bool tracksReplaced)
{
    // An open still making its plug-ins in steps is no longer the song: it tells no one.
    if (openInSteps_ != nullptr)
        *std::exchange (openInSteps_, nullptr) = false;
    openWhenMade_ = nullptr;
    ++generation_;
    if (hooks_.afterTracksReplaced != nullptr)
        hooks_.afterTracksReplaced (tracksReplaced);
}

//==============================================================================
bool DocumentService::endRecording()
{
    auto* transport = engine_.getTransportController();
    // A start still held for the song being made recorded nothing: it is dropped, with the
    // takes it prepared, and the document may go.
    if (transport != nullptr && transport->isStartHeld())
        transport->stop();
    const bool running = engine_.getRecordingManager().isRecording()
                         || (transport != nullptr && (transport->isRecording() || transport->isCountInActive()));
    if (! running)
        return false;

    Logger::info ("Document: a take was recording; it ends before the document may be replaced");
    engine_.stopRecordingForQuit();
    return true;
}

void DocumentService::tellOpenMadeBeforeReplacing()
{
    // The engine tells that a song's steps are done on a later turn of the loop: a replacement
    // coming in between would leave an open whose song was whole untold, as if it had been
    // replaced half made.
    if (openInSteps_ == nullptr || ! *openInSteps_ || engine_.isBuildingInSteps() || openWhenMade_ == nullptr)
        return;
    *std::exchange (openInSteps_, nullptr) = false;
    plugInsMade (std::exchange (openWhenMade_, nullptr));
}

bool DocumentService::readyToReplace()
{
    tellOpenMadeBeforeReplacing();
    // Its caller should have ended the take before asking about unsaved changes. Ended
    // only here, its clips would go with the project being replaced (or, were the same
    // tracks opened again, into another one): the replacement is refused instead.
    if (endRecording())
    {
        lastError_ = "A take was still recording. It was stopped and kept in \"" + project_.getName()
                     + "\", which now has unsaved changes; nothing was replaced.";
        Logger::warning ("Document: " + lastError_);
        return false;
    }

    // Nothing plays on into the next document.
    if (auto* transport = engine_.getTransportController();
        transport != nullptr && (transport->isPlaying() || transport->getState().getMode() != model::TransportMode::stopped))
        transport->stop();
    return true;
}

void DocumentService::transportAdoptsDocument()
{
    if (auto* transport = engine_.getTransportController())
        transport->adoptReplacedDocument();
}

bool DocumentService::newProject (const juce::String& name)
{
    // A save under way ends (and is taken in) before the document it saves goes.
    waitForSaves();
    lastError_.clear();
    if (! readyToReplace())
        return false;
    dropOpenUnderWay();

    project_.removeProjectLockFile();
    if (hooks_.beforeTracksReplaced != nullptr)
        hooks_.beforeTracksReplaced();
    std::optional<plugins::PluginSlotChain::ScopedReleaseThrough> masterInsertsLater;
    if (auto* master = engine_.getMasterPluginChain(); master != nullptr && releaseQueue_ != nullptr)
        masterInsertsLater.emplace (*master, *releaseQueue_);
    withdrawGraph();
    const auto graphBefore = engine_.getGraphGeneration();
    project_.createNewEmpty (name);
    // A new document starts stopped at its start, not where the one before it was left.
    transportAdoptsDocument();
    undo_.clearUndoHistory();
    markAutosaveNow();
    replaced (true);
    rebuildEngineAfterReplacement (graphBefore, false);
    return true;
}

bool DocumentService::offersRecovery (const juce::File& file)
{
    return model::Project::shouldOfferRecovery (file);
}

struct DocumentService::OpenJob
{
    juce::File requested, fileToRead;
    std::function<void()> whenLoaded;
    OpenDone done;
    std::function<juce::String()> stillRefused;
    model::Project::ReadFile read;
    juce::String failure;
};

DocumentService::OpenResult DocumentService::open (const juce::File& requested, bool fromAutosave, std::function<void()> whenLoaded)
{
    if (! requested.existsAsFile())
        return OpenResult::notAFile;

    const auto fileToRead = fromAutosave ? model::Project::getAutosaveFileForProjectFile (requested) : requested;

    // A save under way ends (and is taken in) before the document it saves goes.
    waitForSaves();
    lastError_.clear();
    if (! readyToReplace())
        return OpenResult::failed;
    dropOpenUnderWay();

    Logger::info ("Project open: \"" + fileToRead.getFileName() + "\"" + (fileToRead != requested ? " [from autosave]" : ""));
    auto read = model::Project::readFile (fileToRead);
    return putInPlace (std::move (read), requested, fileToRead, {}, std::move (whenLoaded));
}

juce::String DocumentService::getOpeningName() const
{
    const juce::ScopedLock held (openingNameLock_);
    return openingName_;
}

void DocumentService::dropOpenUnderWay()
{
    if (openUnderWay_ == nullptr)
        return;
    // Its read goes on, and is let go when it ends; its starter hears that it was not opened.
    auto dropped = std::exchange (openUnderWay_, nullptr);
    opening_ = false;
    lastError_ = "Another song was put in place before \"" + dropped->requested.getFileName() + "\" was read.";
    Logger::warning ("Project open: " + lastError_);
    if (dropped->done != nullptr)
        dropped->done (OpenResult::failed);
    lastError_.clear();
}

void DocumentService::openInBackground (const juce::File& requested, bool fromAutosave, std::function<void()> whenLoaded,
                                        OpenDone done, std::function<juce::String()> stillRefused)
{
    const auto tell = [&done] (OpenResult result)
    {
        if (done != nullptr)
            done (result);
    };
    if (! requested.existsAsFile())
        return tell (OpenResult::notAFile);

    // As open: a save under way ends first, and a take still recording stops the open.
    waitForSaves();
    lastError_.clear();
    if (! readyToReplace())
        return tell (OpenResult::failed);
    dropOpenUnderWay();

    auto job = std::make_shared<OpenJob>();
    job->requested = requested;
    job->fileToRead = fromAutosave ? model::Project::getAutosaveFileForProjectFile (requested) : requested;
    job->whenLoaded = std::move (whenLoaded);
    job->done = std::move (done);
    job->stillRefused = std::move (stillRefused);
    openUnderWay_ = job;
    {
        const juce::ScopedLock held (openingNameLock_);
        openingName_ = requested.getFileNameWithoutExtension();
    }
    opening_ = true;

    Logger::info ("Project open: \"" + job->fileToRead.getFileName() + "\"" + (job->fileToRead != requested ? " [from autosave]" : ""));
    // The reader touches nothing live: the song it makes is nobody's until it is put in place.
    reader_.addJob ([job, alive = std::weak_ptr<DocumentService*> (alive_)]
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        job->read = model::Project::readFile (job->fileToRead);
        if (job->read.song == nullptr)
            job->failure = loadFailureReason (job->fileToRead);
        Logger::info ("Project open: read in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + " ms");
        juce::MessageManager::callAsync ([job, alive]
        {
            if (const auto service = alive.lock())
                (*service)->readDone (job);
        });
    });
}

void DocumentService::readDone (const std::shared_ptr<OpenJob>& job)
{
    // Another replacement came first: it told the job's starter so.
    if (openUnderWay_ != job)
        return;
    openUnderWay_.reset();
    opening_ = false;

    // What came while the file was read: a save ends (and is taken in) before its song goes,
    // and a take that started meanwhile is kept in the song it was recorded into.
    waitForSaves();
    lastError_.clear();
    auto result = OpenResult::failed;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (const auto refused = job->stillRefused != nullptr ? job->stillRefused() : juce::String(); refused.isNotEmpty())
    {
        lastError_ = refused;
        Logger::warning ("Project open: \"" + job->requested.getFileName() + "\" was read but not put in place: " + refused);
    }
    else if (readyToReplace())
        result = putInPlace (std::move (job->read), job->requested, job->fileToRead, job->failure, std::move (job->whenLoaded));
    if (result == OpenResult::opened)
        Logger::info ("Project open: the song read took the old one's place in "
                      + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + " ms (its views and graph included)");
    if (job->done != nullptr)
        job->done (result);
}

DocumentService::OpenResult DocumentService::putInPlace (model::Project::ReadFile read, const juce::File& requested,
                                                         const juce::File& fileToRead, const juce::String& failure,
                                                         std::function<void()> whenLoaded)
{
    const auto previousPath = project_.getMetadata().filePath;
    // The song that stands is let go only once the file has been read, as the project is
    // about to take it in: a file that cannot be read leaves everything as it was (a song
    // still being made goes on in its steps; calls prepared for it are still meant for it).
    // The master chain stays from song to song: the inserts the new one does not play leave
    // it as the new song's graph is built, and go on later turns as the old tracks do.
    std::optional<plugins::PluginSlotChain::ScopedReleaseThrough> masterInsertsLater;
    auto graphBefore = engine_.getGraphGeneration();
    beforeContentReplaced_ = [this, &masterInsertsLater, &graphBefore]
    {
        if (hooks_.beforeTracksReplaced != nullptr)
            hooks_.beforeTracksReplaced();
        if (auto* master = engine_.getMasterPluginChain(); master != nullptr && releaseQueue_ != nullptr)
            masterInsertsLater.emplace (*master, *releaseQueue_);
        withdrawGraph();
        graphBefore = engine_.getGraphGeneration();
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Made true once this song is in place; the engine's steps tell it only while it stays.
    auto inSteps = std::make_shared<bool> (false);
    if (whenLoaded != nullptr)
        engine_.buildNextContentInSteps ([this, inSteps, whenLoaded]
        {
            if (*inSteps)
            {
                *inSteps = false;
                openInSteps_.reset();
                openWhenMade_ = nullptr;
                plugInsMade (whenLoaded);
            }
        });
    const bool loaded = project_.adoptReadFile (std::move (read), &plugins_);
    engine_.buildNextContentInSteps ({});
    beforeContentReplaced_ = nullptr;
    if (! loaded)
    {
        lastError_ = failure.isNotEmpty() ? failure : loadFailureReason (fileToRead);
        Logger::error ("Project open FAILED: " + fileToRead.getFullPathName());
        Logger::error ("Project open: " + lastError_);
        // A load fails only before it replaces anything: the song, its views, its graph (or
        // the steps still making it) and its generation are as they were.
        return OpenResult::failed;
    }
    unloadedPlugins_.clear();

    Logger::info ("Project open OK in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started) + " ms -- "
                  + juce::String (project_.getNumTracks()) + " tracks, \"" + project_.getName() + "\"");
    // The playhead stands where the file says, stopped.
    transportAdoptsDocument();
    undo_.clearUndoHistory();
    missingMedia_ = missingAudioFiles (project_);
    missingSamples_.clear();
    if (! engine_.isBuildingInSteps())
        samplersMade();
    renamedNames_ = project_.getNamesSettledOnLoad();
    AppSettings::addRecentProjectPath (requested);
    dropLockOfFileLeft (previousPath);
    project_.createProjectLockFile();
    const bool audioLoaded = preloadAudioClips (project_, files_);
    markAutosaveNow();
    replaced (true);
    rebuildEngineAfterReplacement (graphBefore, audioLoaded);
    if (engine_.isBuildingInSteps())
    {
        // Which plug-ins did not load is known once they are all made.
        *inSteps = true;
        openInSteps_ = inSteps;
        openWhenMade_ = whenLoaded;
        // The views take the new song in now, in this turn: its change message, posted after
        // the window's next frame was asked for, came after that frame, which then painted a
        // song the views had not laid out yet, and the whole window was painted once more
        // before the first step.
        project_.dispatchPendingMessages();
        return OpenResult::opened;
    }
    unloadedPlugins_ = unloadedPlugins (project_, plugins_);
    for (const auto& line : unloadedPlugins_)
        Logger::warning ("Project open: plugin not loaded: " + line);
    if (whenLoaded != nullptr)
        whenLoaded();
    return OpenResult::opened;
}

void DocumentService::samplersMade()
{
    // The engine wrote every sampler's record into its plug-in as the song was built, just
    // now: the records hold the samples the samplers were given, and reading each sampler's
    // live state back only for its paths would read every one a second time.
    const model::PluginState::StatesJustTaken taken;
    missingSamples_ = missingSamplerSamples (project_);
}

void DocumentService::plugInsMade (const std::function<void()>& whenLoaded)
{
    samplersMade();
    unloadedPlugins_ = unloadedPlugins (project_, plugins_);
    for (const auto& line : unloadedPlugins_)
        Logger::warning ("Project open: plugin not loaded: " + line);
    if (hooks_.afterEngineRebuilt != nullptr)
        hooks_.afterEngineRebuilt();
    whenLoaded();
}

//==============================================================================
bool DocumentService::hasFile() const
{
    // A recovered copy of a never-saved project lives in the recovery folder: saving asks where to.
    const auto path = project_.getMetadata().filePath;
    return path.isNotEmpty() && ! juce::File (path).isAChildOf (crashRecoveryFolder());
}

bool DocumentService::save()
{
    bool saved = false;
    if (saveInBackground ([&saved] (bool ok) { saved = ok; }) == nullptr)
        return false;
    waitForSaves();
    return saved;
}

std::shared_ptr<const DocumentService::PendingSave> DocumentService::saveInBackground (SaveDone done)
{
    lastError_.clear();
    startedAt_ = juce::Time::getMillisecondCounterHiRes();
    const auto path = project_.getMetadata().filePath;
    if (path.isEmpty())
    {
        lastError_ = "The project has no file yet.";
        return nullptr;
    }

    const juce::File file (path);
    Logger::info ("Project save: \"" + file.getFileName() + "\"");
    // own file: the project's own file (Save)
    auto grant = UserFileWriter::open ({ { UserFileWriter::finalPath (file, UserFileWriter::projectFile()) } },
                                       UserFileWriter::documentsOwnFile());
    // Each plug-in is read once: the engine takes every played record's live state, and the
    // copy keeps what it took.
    engine_.syncTrackPluginStatesToModel();
    const model::PluginState::StatesJustTaken taken;
    auto copy = project_.takeSaveCopy (std::move (grant));
    if (copy == nullptr)
    {
        Logger::error ("Project save FAILED: " + file.getFullPathName());
        lastError_ = project_.getLastSaveError();
        return nullptr;
    }
    return startSave (std::move (copy), std::move (done), false, path, {}, false);
}

std::shared_ptr<const DocumentService::PendingSave> DocumentService::startSave (std::unique_ptr<model::Project::SaveCopy> copy,
                                                                                 SaveDone done, bool saveAs,
                                                                                 const juce::String& previousPath,
                                                                                 const juce::String& oldName, bool wasDirty)
{
    const auto started = startedAt_;
    auto job = std::make_shared<SaveJob>();
    job->started = started;
    job->copy = std::move (copy);
    job->done = std::move (done);
    job->saveAs = saveAs;
    job->previousPath = previousPath;
    job->oldName = oldName;
    job->wasDirty = wasDirty;
    job->generation = generation_.load();
    saves_.push_back (job);

    // One writer thread: the saves write one after another, in the order they were asked for.
    writer_.addJob ([job, alive = std::weak_ptr<DocumentService*> (alive_)]
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (model::Project::writeSaveCopy (*job->copy))
            Logger::info ("Project save: written in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + " ms");
        job->isWritten = true;
        job->written.signal();
        juce::MessageManager::callAsync ([alive]
        {
            if (const auto service = alive.lock())
                (*service)->takeInWrittenSaves();
        });
    });
    return job;
}

void DocumentService::takeInWrittenSaves()
{
    while (! saves_.empty() && saves_.front()->isWritten.load())
    {
        const auto job = saves_.front();
        saves_.pop_front();
        takeIn (*job);
    }
}

void DocumentService::waitForSaves()
{
    JUCE_ASSERT_MESSAGE_THREAD
    while (! saves_.empty())
    {
        const auto job = saves_.front();
        (void) job->waitUntilWritten();
        saves_.pop_front();
        takeIn (*job);
    }
}

void DocumentService::takeIn (SaveJob& job)
{
    auto& copy = *job.copy;
    // A save of a document that has since been replaced (opened, new) tells only its outcome.
    const bool sameDocument = job.generation == generation_.load();
    bool saved = copy.error.isEmpty();
    if (sameDocument)
        saved = project_.adoptSaveCopy (copy);

    if (! saved && copy.autosaveCopy)
        Logger::warning ("Project autosave: could not write " + copy.target.getFullPathName() + ": " + copy.error);
    if (! saved && ! copy.autosaveCopy)
    {
        lastError_ = copy.error;
        Logger::error ("Project save FAILED: " + copy.target.getFullPathName());
        Logger::error ("Project save: " + copy.error);
        // Save As named the project after the file while it was read: the name goes back,
        // unless it was changed since.
        if (sameDocument && job.saveAs && project_.getName() != job.oldName && project_.getName() == copy.name)
        {
            const bool unchanged = project_.getChangeCount() == copy.changes;
            project_.setName (job.oldName);
            if (unchanged && ! job.wasDirty)
                project_.markClean();
        }
    }
    else if (sameDocument && ! copy.autosaveCopy)
    {
        Logger::info ("Project save OK in " + juce::String (juce::Time::getMillisecondCounterHiRes() - job.started, 1) + " ms");
        AppSettings::addRecentProjectPath (copy.target);
        if (job.saveAs)
            dropLockOfFileLeft (job.previousPath);
        project_.createProjectLockFile();
        dropAutosaveCopy (copy.target);
        markAutosaveNow();
    }

    if (job.done != nullptr)
        job.done (saved);
}

void DocumentService::dropAutosaveCopy (const juce::File& projectFile)
{
    // After a save the file holds everything the copy did: left beside it, the copy would only
    // be a stale file in the user's folder. After "Don't Save" it holds what the user discarded.
    const auto copy = model::Project::getAutosaveFileForProjectFile (projectFile);
    if (copy.existsAsFile() && ! copy.deleteFile())
        Logger::warning ("Project: could not remove the autosave copy " + copy.getFullPathName());
}

void DocumentService::dropLockOfFileLeft (const juce::String& previousPath) const
{
    // The file the program no longer has open is free: its lock would make a later open of it
    // offer a recovery that is not there, or tell another program it is still in use.
    if (previousPath.isNotEmpty() && juce::File (previousPath) != juce::File (project_.getMetadata().filePath))
        (void) model::Project::getLockFileForProjectFile (juce::File (previousPath)).deleteFile();
}

bool DocumentService::saveAs (const juce::File& file, const UserFileWriter::Consent& mayReplace)
{
    const auto target = UserFileWriter::finalPath (file, UserFileWriter::projectFile());
    const auto own = project_.getMetadata().filePath;
    // The project's own file is saved over as a plain Save would; any other there is asked about.
    const bool itsOwn = own.isNotEmpty() && UserFileWriter::replacedFile (target) == UserFileWriter::replacedFile (juce::File (own));
    // own file: the project's own file (Save)
    auto grant = UserFileWriter::open ({ { target } }, itsOwn ? UserFileWriter::documentsOwnFile() : mayReplace);
    return saveAs (grant);
}

std::unique_ptr<model::Project::SaveCopy> DocumentService::takeSaveAsCopy (UserFileWriter::Grant grant, juce::String& previousPath,
                                                                           juce::String& oldName, bool& wasDirty)
{
    lastError_.clear();
    startedAt_ = juce::Time::getMillisecondCounterHiRes();
    if (! grant.isGranted() || grant.getFiles().size() != 1)
    {
        lastError_ = grant.getReason();
        return nullptr;
    }
    previousPath = project_.getMetadata().filePath;
    engine_.syncTrackPluginStatesToModel();
    const model::PluginState::StatesJustTaken taken;

    // The project takes the name of its new file; a failed write leaves it as it was.
    const auto target = grant.getFiles().getFirst();
    oldName = project_.getName();
    wasDirty = project_.hasUnsavedChanges();
    if (const auto newName = target.getFileNameWithoutExtension(); newName.isNotEmpty() && newName != oldName)
        project_.setName (newName);

    auto copy = project_.takeSaveCopy (std::move (grant));
    if (copy == nullptr)
    {
        lastError_ = project_.getLastSaveError();
        if (project_.getName() != oldName)
        {
            project_.setName (oldName);
            if (! wasDirty)
                project_.markClean();
        }
    }
    return copy;
}

bool DocumentService::saveAs (UserFileWriter::Grant& grant)
{
    bool saved = false;
    if (saveAsInBackground (std::move (grant), [&saved] (bool ok) { saved = ok; }) == nullptr)
        return false;
    waitForSaves();
    return saved;
}

std::shared_ptr<const DocumentService::PendingSave> DocumentService::saveAsInBackground (UserFileWriter::Grant grant, SaveDone done)
{
    juce::String previousPath, oldName;
    bool wasDirty = false;
    auto copy = takeSaveAsCopy (std::move (grant), previousPath, oldName, wasDirty);
    if (copy == nullptr)
        return nullptr;
    return startSave (std::move (copy), std::move (done), true, previousPath, oldName, wasDirty);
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
    startedAt_ = juce::Time::getMillisecondCounterHiRes();
    engine_.syncTrackPluginStatesToModel();
    const model::PluginState::StatesJustTaken taken;
    // Written by the writer, after any save under way; a failure is logged there.
    (void) startSave (project_.takeAutosaveCopy (autosaveFile), {}, false, path, {}, false);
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
    // The session ends: a save under way finishes first.
    waitForSaves();
    project_.removeProjectLockFile();
    // A clean end with everything saved leaves no copy behind; with unsaved changes the
    // copy stays, as the last state that was kept.
    if (const auto path = project_.getMetadata().filePath; path.isNotEmpty() && ! project_.hasUnsavedChanges())
        dropAutosaveCopy (juce::File (path));
}

void DocumentService::discardUnsavedChanges()
{
    markAutosaveNow();
    if (const auto path = project_.getMetadata().filePath; path.isNotEmpty())
        dropAutosaveCopy (juce::File (path));
}

//==============================================================================
namespace
{
    const char* const recoveryNoteName = "pending.txt";
    const char* const unsavedCopyName = "Unsaved Project.kdaw";
} // namespace

juce::File DocumentService::crashRecoveryFolder()
{
    return kavroConfigFolder().getChildFile ("Recovery");
}

bool DocumentService::writeCrashRecovery (bool fromAnyThread)
{
    if (! project_.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows))
        return false;

    const auto folder = crashRecoveryFolder();
    if (! folder.createDirectory())
        return false;

    if (! fromAnyThread)
    {
        waitForSaves(); // an autosave copy under way is not written over
        engine_.syncTrackPluginStatesToModel();
    }

    const auto path = hasFile() ? project_.getMetadata().filePath : juce::String();
    const auto copy = path.isNotEmpty() ? model::Project::getAutosaveFileForProjectFile (juce::File (path))
                                        : folder.getChildFile (unsavedCopyName);
    if (! project_.saveAutosaveCopy (copy))
        return false;

    // The note names the project file (or nothing) on its first line and the copy on the second.
    // own file: the recovery folder
    const auto note = AtomicFileWriter::write (folder.getChildFile (recoveryNoteName), [&] (juce::OutputStream& out)
    {
        return out.writeText (path + "\n" + copy.getFullPathName() + "\n", false, false, "\n");
    });
    return note.wasOk();
}

std::optional<DocumentService::CrashRecovery> DocumentService::findCrashRecovery()
{
    const auto note = crashRecoveryFolder().getChildFile (recoveryNoteName);
    if (! note.existsAsFile() || note.getSize() > 65536)
        return std::nullopt;

    const auto lines = juce::StringArray::fromLines (note.loadFileAsString());
    CrashRecovery found;
    if (lines[0].isNotEmpty() && juce::File::isAbsolutePath (lines[0]))
        found.projectFile = juce::File (lines[0]);
    if (lines[1].isEmpty() || ! juce::File::isAbsolutePath (lines[1]))
        return std::nullopt;
    found.copy = juce::File (lines[1]);

    // A copy beside a project file only counts while it is the file's own auto-save copy.
    const bool matches = found.projectFile == juce::File()
                             ? found.copy.getParentDirectory() == crashRecoveryFolder()
                             : found.copy == model::Project::getAutosaveFileForProjectFile (found.projectFile);
    if (! matches || ! found.copy.existsAsFile())
        return std::nullopt;
    return found;
}

juce::File DocumentService::takesNoteFile()
{
    return crashRecoveryFolder().getChildFile ("takes.txt");
}

std::optional<DocumentService::TakesLeftBehind> DocumentService::findTakesLeftBehind()
{
    const auto note = takesNoteFile();
    if (! note.existsAsFile() || note.getSize() > 65536)
        return std::nullopt;

    TakesLeftBehind found;
    found.note = note.loadFileAsString();
    const auto lines = juce::StringArray::fromLines (found.note);
    if (lines[0].isNotEmpty() && juce::File::isAbsolutePath (lines[0]))
        found.projectFile = juce::File (lines[0]);
    found.projectName = lines[1];
    for (int i = 2; i < lines.size(); ++i)
    {
        const auto path = lines[i].upToFirstOccurrenceOf ("\t", false, false);
        // Only a take's own WAV file with more than its header counts.
        if (! juce::File::isAbsolutePath (path) || ! path.endsWithIgnoreCase (".wav"))
            continue;
        const juce::File file (path);
        if (file.existsAsFile() && file.getSize() > 44)
        {
            found.files.add (file);
            found.trackNames.add (lines[i].fromFirstOccurrenceOf ("\t", false, false));
        }
    }
    if (found.files.isEmpty())
    {
        discardTakesLeftBehind (found);
        return std::nullopt;
    }
    return found;
}

void DocumentService::discardTakesLeftBehind (const TakesLeftBehind& takes)
{
    const auto note = takesNoteFile();
    if (note.existsAsFile() && note.loadFileAsString() == takes.note)
        (void) note.deleteFile();
}

void DocumentService::discardCrashRecovery()
{
    const auto folder = crashRecoveryFolder();
    folder.getChildFile (recoveryNoteName).deleteFile();
    folder.getChildFile (unsavedCopyName).deleteFile(); // an auto-save copy beside a project file stays
}

void DocumentService::declineCrashRecovery (const CrashRecovery& declined)
{
    discardCrashRecovery();
    if (declined.projectFile != juce::File() && declined.copy == model::Project::getAutosaveFileForProjectFile (declined.projectFile))
        dropAutosaveCopy (declined.projectFile);
}

DocumentService::OpenResult DocumentService::openCrashRecovery (const CrashRecovery& recovery)
{
    if (recovery.projectFile != juce::File() && recovery.projectFile.existsAsFile())
        return open (recovery.projectFile, true);

    // A never-saved project stays one: hasFile() is false while it is bound to the copy.
    const auto result = open (recovery.copy, false);
    if (result == OpenResult::opened)
    {
        model::Project::getLockFileForProjectFile (recovery.copy).deleteFile();
        project_.markDirty();
    }
    return result;
}
} // namespace kavrodaw
