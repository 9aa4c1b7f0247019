#include "engine/AudioEngine.h"
#include "engine/graph/TrackRenderPool.h"
#include "engine/voice/VoiceAudioPort.h"
#include "engine/midi/MidiDeviceRestore.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "engine/files/AudioFileManager.h"
#include "engine/spatial/SpatialManager.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/processors/PanLaw.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/realtime/RealtimeLog.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"

namespace kavrodaw
{
/** Message-thread upkeep: frees retired snapshots, hands the audio thread's log
    records to the logger and takes recorded MIDI from its queue. Every 50 ms while
    the transport runs, a recording is on or the last round found work; every 250 ms
    while all is still, so that an idle program does not wake for nothing.
*/
class AudioEngine::Housekeeping final : private juce::Timer
{
public:
    static constexpr int busyIntervalMs = 50, stillIntervalMs = 250;

    explicit Housekeeping (AudioEngine& e) : engine (e) { startTimer (busyIntervalMs); }
    ~Housekeeping() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto& reclaimer = EpochReclaimer::getShared();
        const auto freed = reclaimer.collect();
        const auto logged = RealtimeLog::getInstance().drain();
        // What the plug-ins reported changing (in their own windows) goes into their records, and
        // so does what an open window changed without a report (a program chosen there): a look
        // at its program and parameters, its state read only when one of them moved.
        (void) engine.takeReportedPluginChanges (plugins::PluginHost::Untold::reportedOrInEditor);
        // A latency a plug-in reported from its processing is compensated from the next tick on.
        engine.followReportedLatencies();
        engine.recordingManager.drainMidi();
        engine.recordingManager.reportProblems();
        engine.tellOfTakeWriteFailures();

        const auto* transport = engine.getTransportController();
        const auto busy = freed > 0 || logged > 0 || reclaimer.getNumRetired() > 0 || engine.recordingManager.isRecording()
                          || (transport != nullptr && (transport->isPlaying() || transport->isRecording()));
        const auto interval = busy ? busyIntervalMs : stillIntervalMs;
        if (getTimerInterval() != interval)
            startTimer (interval);
    }

    AudioEngine& engine;
};

AudioEngine::AudioEngine (std::unique_ptr<MidiPortBackend> midiPorts)
    : midiDeviceManager (std::move (midiPorts)),
      epochReader (EpochReclaimer::getShared().registerReader()),
      masterInsertMemory (std::make_unique<insertsync::Memory>())
{
    jassert (epochReader.isValid());

    // True peak and spectrum cost more than the rest of the analysis together: only a
    // meter that shows them asks for them.
    masterAnalyzer.setMeasuresOnDemand (true);

    for (auto& v : inputPeaks)
        v.store (0.0f);
    for (auto& v : inputRms)
        v.store (0.0f);
    callbackToAbsolute.fill (-1);
    absoluteToCallback.fill (-1);
    masterMidi.ensureSize (2048);
    deviceMidiSource.store (&midiDeviceManager);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        housekeeping = std::make_unique<Housekeeping> (*this);

    // Posted surface events and mapping notifications do nothing once the engine goes.
    mappingStore.setAliveFlag (alive);
    surfaceRouter.setAliveFlag (alive);
    midiDeviceManager.setControlSurfaceRouter (&surfaceRouter);
}

AudioEngine::~AudioEngine()
{
    // A take still running is committed while the project, the device and the writer are all there.
    stopRecordingForQuit();
    alive->store (false);
    midiDeviceManager.setControlSurfaceRouter (nullptr);
    closeAllMidiInputDevices();

    if (project != nullptr)
    {
        project->removeChangeListener (this);
        project->removeListener (this);
    }

    if (fileManager != nullptr)
        fileManager->removeChangeListener (this);

    shutdownAudio();
    stopRenderWorkers();
    housekeeping.reset();
    stepTurns.reset();
    inSteps = {};
    stepsUnderWay.store (false);
    graph.clear();
}

//==============================================================================
void AudioEngine::initialiseAudio()
{
    Logger::info ("AudioEngine: Initializing audio device...");

    juce::String error;
    bool opened = false;

    if (auto saved = AppSettings::loadAudioDeviceState())
    {
        error = deviceManager.initialise (2, 2, saved.get(), true, {}, nullptr);
        if (error.isNotEmpty())
            Logger::warning ("AudioEngine: Saved device state failed (" + error + "), falling back to defaults");
        else
            opened = true;
    }

    if (! opened)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.sampleRate = 44100.0;
        setup.bufferSize = 512;
        setup.inputChannels.setRange (0, 2, true);
        setup.useDefaultInputChannels = false;
        setup.outputChannels.setRange (0, 2, true);
        setup.useDefaultOutputChannels = true;

        error = deviceManager.initialise (2, 2, nullptr, true, {}, &setup);
        if (error.isNotEmpty())
        {
            Logger::error ("AudioEngine: Audio device setup failed: " + error);
            error = deviceManager.initialiseWithDefaultDevices (2, 2);
            if (error.isNotEmpty())
            {
                Logger::error ("AudioEngine: Fallback audio device init error: " + error);
                return;
            }
        }
    }

    deviceManager.addChangeListener (this);
    Logger::info ("AudioEngine: Audio device initialized successfully");
    deviceManager.addAudioCallback (this);
    Logger::info ("AudioEngine: Audio callback registered");

    openMidiDevicesFromSettings();

    if (auto* device = deviceManager.getCurrentAudioDevice())
        Logger::info ("AudioEngine: Audio device active: " + device->getName() + " @ "
                      + juce::String (device->getCurrentSampleRate()) + "Hz");
    else
        Logger::error ("AudioEngine: No audio device available");

    if (AppSettings::getSpatialVisualizationEnabled() && spatialManager == nullptr && transport != nullptr)
    {
        spatialManager = std::make_unique<SpatialManager> (*this, *transport);
        spatialManager->start();
    }
}

void AudioEngine::openMidiDevicesFromSettings()
{
    restoreMidiDevices (midiDeviceManager, AppSettings::getEnabledMidiInputs(), AppSettings::getEnabledMidiOutputs(),
                        AppSettings::getClockEnabledMidiOutputs(), [] (const juce::String& line) { Logger::info (line); },
                        [this] (const juce::String& identifier, const juce::String& name)
                        {
                            const auto profile = mappingStore.autoDetectAndApply (identifier, name);
                            if (profile.isNotEmpty())
                                Logger::info ("AudioEngine: Auto-applied control surface profile '" + profile + "' for " + name);
                        });
}

void AudioEngine::stopRecordingForQuit()
{
    if (transport != nullptr && (transport->isRecording() || transport->isCountInActive()))
    {
        Logger::info ("AudioEngine: stopping the recording before shutdown");
        transport->stop();
    }
    else if (recordingManager.isRecording())
    {
        (void) commitRecording();
    }
}

void AudioEngine::shutdownAudio()
{
    stopRecordingForQuit();

    if (spatialManager != nullptr)
    {
        spatialManager->stop();
        spatialManager.reset();
    }

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        if (auto state = deviceManager.createStateXml())
            AppSettings::saveAudioDeviceState (*state);

    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void AudioEngine::setProject (model::Project* newProject)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (project != nullptr)
    {
        project->removeChangeListener (this);
        project->removeListener (this);
    }

    // Nothing of the previous project is read from here on: no graph, no transport.
    surfaceTarget.setTransport (nullptr);
    surfaceTarget.setProject (nullptr);
    contentComparedAt.reset();
    audioThreadTransport.store (nullptr);
    audioThreadProject.store (nullptr);
    clearProcessorsForReload();
    // The companion stream reads no transport or project, so it runs on across a project change.

    // A block that is running may still hold the previous transport: it is retired,
    // never deleted here, so a wait that timed out frees nothing early.
    if (transport != nullptr)
        graph.getReclaimer().retire (std::shared_ptr<TransportController> (std::move (transport)));

    if (newProject == nullptr)
    {
        project = nullptr;
        followMasterBus();
        return;
    }

    transport = std::make_unique<TransportController> (newProject->getTransportState(), newProject->getTempoMap());
    transport->setAudioEngine (this);
    project = newProject;
    audioThreadProject.store (newProject);
    audioThreadTransport.store (transport.get());
    surfaceTarget.setTransport (transport.get());
    surfaceTarget.setProject (newProject);
    project->addChangeListener (this);
    project->addListener (this);
    passDeviceSettingsToProject();
    followMasterBus();

    if (fileManager != nullptr && pluginManager != nullptr)
        rebuildProcessors();
}

void AudioEngine::passDeviceSettingsToProject()
{
    // Without a running device the project keeps the rate it was saved with.
    if (project != nullptr && sampleRate.load() > 0.0)
        project->setRunningAudioSettings (sampleRate.load(), blockSize.load());
}

void AudioEngine::setFileManager (AudioFileManager* manager)
{
    if (fileManager != nullptr)
        fileManager->removeChangeListener (this);

    fileManager = manager;

    if (fileManager != nullptr)
        fileManager->addChangeListener (this);

    if (project != nullptr && pluginManager != nullptr)
    {
        Logger::info ("Rebuilding processors after file manager was set");
        rebuildProcessors();
    }
}

void AudioEngine::setPluginManager (plugins::PluginManager* manager)
{
    pluginManager = manager;

    if (pluginManager != nullptr)
    {
        if (sampleRate.load() > 0.0)
            pluginManager->setSessionAudioSettings (sampleRate.load(), blockSize.load());

        if (masterChain == nullptr)
        {
            masterChain = std::make_unique<plugins::PluginSlotChain> (*pluginManager);
            pluginManager->setupPluginSlotChainCallbacks (*masterChain);
            if (sampleRate.load() > 0.0)
                masterChain->prepareToPlay (sampleRate.load(), blockSize.load());
        }
    }

    if (project != nullptr && fileManager != nullptr)
    {
        Logger::info ("Rebuilding processors after plugin manager was set");
        rebuildProcessors();
    }
}

bool AudioEngine::preloadAudioFile (const juce::File& file)
{
    return fileManager != nullptr && fileManager->loadFile (file);
}

void AudioEngine::setStemPreviewPlayer (stems::StemPreviewPlayer* player)
{
    if (stemPreviewPlayer.exchange (player) != nullptr)
        (void) waitForRealtimeReaders();
}

void AudioEngine::setVeriZudozPlayer (revarev::VeriZudozPlayer* player)
{
    if (veriZudozPlayer.exchange (player) != nullptr)
        (void) waitForRealtimeReaders();
}

void AudioEngine::setVoiceAssistant (voice::VoiceAudioPort* port)
{
    const auto rate = sampleRate.load();
    if (port != nullptr && port != voiceAssistant.load() && rate > 0.0)
        port->prepareToPlay (rate, blockSize.load()); // before the audio thread can reach it
    if (voiceAssistant.exchange (port) != nullptr)
        (void) waitForRealtimeReaders();
}

bool AudioEngine::waitForRealtimeReaders()
{
    auto& reclaimer = graph.getReclaimer();
    auto token = std::make_shared<int> (0);
    std::weak_ptr<int> watch = token;
    reclaimer.retire (std::move (token));

    // Bounded: a block lasts milliseconds; a stalled device must not hang the editor.
    for (int i = 0; i < 1000; ++i)
    {
        reclaimer.collect();
        if (watch.expired())
            return true;
        juce::Thread::sleep (1);
    }

    Logger::warning ("AudioEngine: an audio block is still running after 1 s; what it may hold is released later");
    return false;
}

void AudioEngine::projectContentAboutToBeReplaced (model::Project&)
{
    // The device renders silence until the new content's graph is built.
    clearProcessorsForReload();
}

void AudioEngine::projectContentReplaced (model::Project&)
{
    passDeviceSettingsToProject();
    // The opened or new content's master bus is heard at its own level from here on.
    followMasterBus();
    if (transport != nullptr)
        transport->refreshAtomicMirrorsFromState();

    if (project != nullptr && fileManager != nullptr && pluginManager != nullptr)
    {
        startBuildInSteps = nextContentInSteps != nullptr;
        rebuildProcessors();
        startBuildInSteps = false;
    }
    // Asked for this song alone: a song built at once tells no one.
    nextContentInSteps = nullptr;
}

void AudioEngine::trackAboutToBeRemoved (model::Project& from, model::Track& track)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (&from != project || ! recordingManager.isRecordingInto (track.getId()))
        return;

    const int created = recordingManager.endTakesInto (from, track);
    auto notices = recordingManager.getCommitProblems();
    if (created > 0)
    {
        // The take plays from its file when an undo brings the track back.
        if (fileManager != nullptr)
            for (const auto& clip : track.getClips())
                if (const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr)
                    if (audio->sourceFilePath.isNotEmpty() && ! fileManager->isLoaded (audio->sourceFilePath))
                        (void) fileManager->loadFile (juce::File (audio->sourceFilePath));

        notices.insert (0, "The take recording into \"" + track.getName()
                               + "\" ended as the track was removed; it is kept in the track, and undo brings the track back with it.");
        Logger::info ("Recording: the take of \"" + track.getName() + "\" ended into its track as the track left ("
                      + juce::String (created) + " clips)");
    }
    if (! notices.isEmpty())
    {
        // The tracks one gesture removes are told together: their notices gather until the
        // message loop turns.
        if (removalNoticesGathering)
        {
            recordingNotices.addArray (notices);
        }
        else
        {
            recordingNotices = notices;
            removalNoticesGathering = true;
            juce::MessageManager::callAsync ([this, flag = alive]
            {
                if (flag->load())
                    removalNoticesGathering = false;
            });
        }
        ++recordingNoticeCount;
    }

    followRecordingInHistory();
    if (transport == nullptr)
        return;
    if (! recordingManager.isRecording())
        transport->playOnWithoutRecording();
    if (! notices.isEmpty())
        transport->sendChangeMessage(); // the transport bar shows the notices it has not shown
}

//==============================================================================
void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceManager)
    {
        if (auto state = deviceManager.createStateXml())
            AppSettings::saveAudioDeviceState (*state);
        passDeviceSettingsToProject();
        return;
    }

    if (fileManager != nullptr && source == fileManager)
    {
        postRefresh();
        return;
    }

    // Every edit of the master bus's fader, pan or mute sends the project's change message.
    if (project != nullptr && source == project)
    {
        // A loop set from any road plays from the next block.
        if (transport != nullptr)
            transport->refreshAtomicMirrorsFromState();
        followMasterBus();
        tellOfArmedTracksOutsideRecording();
    }

    // A build in steps reads the project as it is when it publishes, and until then there is no
    // graph to bring in line.
    if (isBuildingInSteps())
        return;

    // Only levels, pans, tracks' own settings, the key, the tempo, the meter or the loop changed
    // since the inserts were last compared (a fader drag sends this for every move): the same
    // processors play the same plug-ins, with their clips' data made again (a tempo may have
    // stretched beat-matched audio). An edit of the inserts alone moves the insert count, so
    // they are compared again.
    if (project != nullptr && source == project && contentComparedAt == editCountsOf (*project))
    {
        postRenderDataRefresh();
        return;
    }

    if (hasProcessorTopologyChanged())
    {
        if (rebuildPending.exchange (true))
            return;

        juce::MessageManager::callAsync ([this, flag = alive]
        {
            if (! flag->load())
                return;

            rebuildPending.exchange (false);
            if (! isBuildingInSteps() && hasProcessorTopologyChanged())
                rebuildProcessors();
        });
        return;
    }

    // The song's tracks and buses are the graph's; its inserts are compared when the refresh
    // runs, and an edit made before then sends a change message of its own.
    if (project != nullptr)
        contentComparedAt = editCountsOf (*project);
    postRefresh();
}

void AudioEngine::postRefresh()
{
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (! flag->load() || project == nullptr || graph.getShared() == nullptr)
            return;
        ++insertComparisons;
        // An edit of the inserts (a tool's, an undo's) is heard at once. One of their settings
        // alone brings only its tracks' chains in line; anything else takes the rebuild, which
        // brings every chain in line and recomputes the latencies they add.
        if (insertsDifferFromModel())
        {
            if (! syncTracksWhoseInsertSettingsDiffer())
                rebuildProcessors();
        }
        else
        {
            // Records an edit put in place of others (the same settings in new records) are
            // paired with what plays them again.
            pairRecordsWithPlugins();
            refreshRenderData();
        }
    });
}

void AudioEngine::postRenderDataRefresh()
{
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (flag->load() && project != nullptr && graph.getShared() != nullptr)
            refreshRenderData();
    });
}

//==============================================================================
float AudioEngine::getInputPeakLevel (int channel) const noexcept
{
    return channel >= 0 && channel < maxInputChannels ? inputPeaks[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

float AudioEngine::getInputRMSLevel (int channel) const noexcept
{
    return channel >= 0 && channel < maxInputChannels ? inputRms[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

int AudioEngine::absoluteToCallbackInput (int channel) const noexcept
{
    return channel >= 0 && channel < maxInputChannels ? absoluteToCallback[(size_t) channel] : -1;
}

float AudioEngine::getBusPeakLevel (const juce::Uuid& busId, int channel) const
{
    auto bus = getBusProcessor (busId);
    return bus != nullptr ? bus->getPeakLevel (channel) : 0.0f;
}

float AudioEngine::getBusRMSLevel (const juce::Uuid& busId, int channel) const
{
    auto bus = getBusProcessor (busId);
    return bus != nullptr ? bus->getRMSLevel (channel) : 0.0f;
}

void AudioEngine::setMasterVolumeDb (float db) noexcept
{
    const float clamped = juce::jlimit (-60.0f, 12.0f, std::isfinite (db) ? db : 0.0f);
    masterVolumeDb.store (clamped);
    masterGain.store (juce::Decibels::decibelsToGain (clamped, -100.0f));
}

void AudioEngine::followMasterBus()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* master = project != nullptr ? project->getMasterBus() : nullptr;
    setMasterVolumeDb (master != nullptr ? master->getVolumeDb() : 0.0f);
    masterPan.store (master != nullptr ? master->getPan() : 0.0f, std::memory_order_relaxed);
    masterMuted.store (master != nullptr && master->isMuted(), std::memory_order_relaxed);
}

void AudioEngine::applyMasterGain (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;

    if (masterMuted.load (std::memory_order_relaxed))
    {
        buffer.clear (0, numSamples);
        return;
    }

    const float gain = masterGain.load();
    float left = 1.0f, right = 1.0f;
    if (buffer.getNumChannels() >= 2)
        balanceGains (masterPan.load (std::memory_order_relaxed), left, right);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float g = gain * (c == 0 ? left : c == 1 ? right : 1.0f);
        if (std::abs (g - 1.0f) > 0.000001f)
            buffer.applyGain (c, 0, numSamples, g);
    }
}

//==============================================================================
void AudioEngine::pollDiagnostics()
{
    if (! diagnosticsDue.exchange (false))
        return;

    const int blockCount = diagBlocks.load();
    const int nullCount = diagNullGraph.load();
    const int overflows = diagOverflows.load();
    const int tracks = diagTracks.load();

    Logger::throttled ("audio-engine-diag", 60000,
                       "AudioEngine diag: blocks=" + juce::String (blockCount) + " nullSnapshot=" + juce::String (nullCount)
                           + " midiOverflows=" + juce::String (overflows) + " tracks=" + juce::String (tracks)
                           + " sampleRate=" + juce::String (sampleRate.load()) + " bufSize=" + juce::String (blockSize.load()));

    // Only a count that grew since the last report is news; a reload leaves an old count behind.
    if (nullCount != 0 && tracks > 0 && nullCount > lastReportedNullGraphBlocks)
    {
        Logger::warning ("AudioEngine: audio thread saw " + juce::String (nullCount)
                         + " null snapshot blocks (should only happen during startup)");
        lastReportedNullGraphBlocks = nullCount;
    }
}

void AudioEngine::setSpatialEnabled (bool enabled)
{
    AppSettings::setSpatialVisualizationEnabled (enabled);

    if (enabled)
    {
        if (spatialManager == nullptr && transport != nullptr)
        {
            spatialManager = std::make_unique<SpatialManager> (*this, *transport);
            spatialManager->start();
            Logger::info ("AudioEngine: spatial subsystem enabled at runtime");
        }
    }
    else if (spatialManager != nullptr)
    {
        spatialManager->stop();
        spatialManager.reset();
        Logger::info ("AudioEngine: spatial subsystem disabled at runtime");
    }
}

void AudioEngine::setSpatialWindowCaptureEnabled (bool enabled)
{
    if (spatialManager != nullptr)
        spatialManager->setWindowCaptureEnabled (enabled);
    else
        AppSettings::setSpatialWindowCaptureEnabled (enabled);
}

bool AudioEngine::isSpatialWindowCaptureEnabled() const
{
    return spatialManager != nullptr ? spatialManager->isWindowCaptureEnabled()
                                     : AppSettings::getSpatialWindowCaptureEnabled();
}

juce::Result AudioEngine::prepareRecording()
{
    if (project == nullptr)
        return juce::Result::fail ("No project");

    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro");
    auto result = folder.isDirectory() ? juce::Result::ok() : folder.createDirectory();
    if (result.failed())
        result = juce::Result::fail ("Cannot create " + folder.getFullPathName() + ": " + result.getErrorMessage());
    else
        result = recordingManager.prepareToRecord (*project, sampleRate.load(), blockSize.load(), folder, deviceRoundTripLatency.load());

    if (result.failed())
    {
        Logger::error ("Recording refused: " + result.getErrorMessage());
        if (onRecordingFailed)
            onRecordingFailed (result.getErrorMessage());
        return result;
    }

    Logger::info ("Recording prepared for armed tracks");
    writeTakesNote();
    armedOutsideRecordingTold.clear();
    followRecordingInHistory();
    return result;
}

void AudioEngine::setActionExecutor (model::ActionExecutor* executor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (executor == actionExecutor)
        return;
    if (actionExecutor != nullptr)
        actionExecutor->releaseEarlierSteps();
    actionExecutor = executor;
    followRecordingInHistory();
}

void AudioEngine::followRecordingInHistory()
{
    if (actionExecutor == nullptr)
        return;
    if (! recordingManager.isRecording())
        actionExecutor->releaseEarlierSteps();
    else if (! actionExecutor->areEarlierStepsHeld())
        actionExecutor->holdEarlierSteps ("a recording is running, and the step was made before it began: stop the recording "
                                          "(Space) first, so that what it records keeps its tracks and its place in the history");
}

void AudioEngine::tellOfArmedTracksOutsideRecording()
{
    if (project == nullptr || ! recordingManager.isRecording())
        return;
    juce::StringArray lines;
    for (const auto& track : project->getTracks())
    {
        if (track == nullptr || ! track->isArmed() || ! (track->isAudioTrack() || track->isInstrumentTrack() || track->isMidiTrack())
            || recordingManager.isRecordingInto (track->getId()) || ! armedOutsideRecordingTold.insert (track->getId()).second)
            continue;
        lines.add ("\"" + track->getName() + "\" is armed but records nothing in this recording: the tracks it records are "
                   "those armed when it began (a track brought back by an undo keeps the take it had). It records from the "
                   "next recording.");
    }
    if (lines.isEmpty())
        return;
    for (const auto& line : lines)
        Logger::info ("Recording: " + line);
    recordingNotices = lines;
    ++recordingNoticeCount;
    if (transport != nullptr)
        transport->sendChangeMessage(); // the transport bar shows the notices it has not shown
}

void AudioEngine::tellOfTakeWriteFailures()
{
    const auto lines = recordingManager.takeWriteFailures();
    if (lines.isEmpty())
        return;
    for (const auto& line : lines)
        Logger::error (line);
    recordingNotices = lines;
    ++recordingNoticeCount;
    if (transport != nullptr)
        transport->sendChangeMessage(); // the transport bar shows the notices it has not shown
}

int AudioEngine::commitRecording()
{
    if (project == nullptr)
        return 0;

    const int created = recordingManager.commitRecording (*project, actionExecutor);
    removeTakesNote();
    followRecordingInHistory();
    if (! recordingManager.getCommitProblems().isEmpty())
    {
        recordingNotices = recordingManager.getCommitProblems();
        ++recordingNoticeCount;
    }
    if (created <= 0)
        return created;

    if (fileManager != nullptr)
        for (const auto& track : project->getTracks())
            if (track != nullptr)
                for (const auto& clip : track->getClips())
                    if (const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr)
                        if (audio->sourceFilePath.isNotEmpty() && ! fileManager->isLoaded (audio->sourceFilePath))
                            (void) fileManager->loadFile (juce::File (audio->sourceFilePath)); // a missing file stays silent

    project->markDirty();
    project->sendChangeMessage();
    Logger::info ("Recording committed: " + juce::String (created) + " clips created");
    return created;
}

void AudioEngine::cancelRecording()
{
    recordingManager.cancelRecording();
    removeTakesNote();
    followRecordingInHistory();
    Logger::info ("Recording cancelled");
}

void AudioEngine::writeTakesNote()
{
    if (takesNoteFile == juce::File() || project == nullptr || recordingManager.getNumAudioTakes() == 0)
        return;
    // The project's file and name, then one line for each take: its file, a tab, its track's name.
    juce::String text = project->getMetadata().filePath + "\n" + project->getName().replaceCharacters ("\r\n", "  ") + "\n";
    for (int i = 0; i < recordingManager.getNumAudioTakes(); ++i)
        if (const auto* take = recordingManager.getAudioTake (i))
        {
            const auto* track = project->getTrack (take->trackId);
            text << take->file.getFullPathName() << "\t"
                 << (track != nullptr ? track->getName().replaceCharacters ("\t\r\n", "   ") : juce::String()) << "\n";
        }
    if (const auto made = takesNoteFile.getParentDirectory().createDirectory(); made.failed())
    {
        Logger::warning ("Recording: no note of the takes could be made (" + made.getErrorMessage() + ")");
        return;
    }
    // own file: the recovery folder
    if (const auto written = AtomicFileWriter::writeText (takesNoteFile, text); written.failed())
        Logger::warning ("Recording: the note of the takes " + takesNoteFile.getFullPathName()
                         + " could not be written: " + written.getErrorMessage());
}

void AudioEngine::removeTakesNote()
{
    if (takesNoteFile != juce::File() && takesNoteFile.existsAsFile() && ! takesNoteFile.deleteFile())
        Logger::warning ("Recording: the note of the takes " + takesNoteFile.getFullPathName() + " could not be removed");
}

void AudioEngine::sendAllNotesOff()
{
    if (const auto g = graph.getShared())
        for (const auto& p : g->trackProcessors)
            if (p != nullptr)
                p->sendAllNotesOff();

    Logger::info ("AudioEngine: sent all notes off to all tracks");
}

void AudioEngine::syncTrackPluginStatesToModel()
{
    if (project == nullptr || pluginManager == nullptr)
        return;

    if (const auto g = graph.getShared())
    {
        for (const auto& p : g->trackProcessors)
            if (p != nullptr)
                p->syncHostStatesToModel();

        for (const auto& b : g->busProcessors)
            if (b != nullptr)
                b->syncHostStatesToModel();
    }

    // The master bus's inserts are saved like any bus's: what their editors changed goes
    // into the project too.
    syncMasterPluginStatesToModel();

    // What the plug-ins changed and had not told yet, read just now, marks the project changed
    // here, before the save that follows marks it saved; not after it, at the next tick.
    (void) takeReportedPluginChanges (plugins::PluginHost::Untold::reportedOrInEditor);
}

void AudioEngine::syncMasterPluginStatesToModel()
{
    if (project == nullptr || masterChain == nullptr)
        return;
    if (auto* master = project->getMasterBus(); master != nullptr && pluginManager != nullptr)
        insertsync::copyHostStatesToModel (*masterChain, *pluginManager, master->getPlugins());
}

void AudioEngine::pairRecordsWithPlugins()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (project == nullptr || pluginManager == nullptr)
        return;
    if (const auto g = graph.getShared())
    {
        for (const auto& p : g->trackProcessors)
            if (p != nullptr)
                p->pairRecordsWithPlugins();
        for (const auto& b : g->busProcessors)
            if (b != nullptr)
                b->pairRecordsWithPlugins();
    }
    if (auto* master = project->getMasterBus(); master != nullptr && masterChain != nullptr)
        insertsync::pairRecords (*masterChain, *pluginManager, master->getPlugins());
}

bool AudioEngine::takeReportedPluginChanges (plugins::PluginHost::Untold what)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (project == nullptr || pluginManager == nullptr)
        return false;
    bool changed = false;
    if (const auto g = graph.getShared())
    {
        for (const auto& p : g->trackProcessors)
            if (p != nullptr)
                changed = p->takeReportedPluginChanges (what) || changed;
        for (const auto& b : g->busProcessors)
            if (b != nullptr)
                changed = b->takeReportedPluginChanges (what) || changed;
    }
    if (auto* master = project->getMasterBus(); master != nullptr && masterChain != nullptr)
        changed = insertsync::takeReportedChanges (*masterChain, *pluginManager, master->getPlugins(), what) || changed;

    // A knob turned in a plug-in's window is no undo step of its own; the project has changed.
    if (changed)
        project->markDirty();
    return changed;
}
void AudioEngine::projectAskedForUnsavedChanges (model::Project& asked, model::Project::Untaken what)
{
    if (&asked != project)
        return;
    (void) takeReportedPluginChanges (what == model::Project::Untaken::reportedAndOpenWindows ? plugins::PluginHost::Untold::reportedOrInEditor
                                                                                             : plugins::PluginHost::Untold::reported);
}
} // namespace kavrodaw
