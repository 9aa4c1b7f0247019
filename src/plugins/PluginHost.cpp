#include "plugins/PluginHost.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <chrono>
#include <optional>

namespace kavrodaw::plugins
{
namespace
{
std::atomic<PluginHost::Clock> testClock { nullptr };

juce::int64 steadyNowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

juce::int64 watchdogLimitMs() noexcept
{
    return juce::jlimit<juce::int64> (1, 86400000, PluginHost::crashTimeout.inMilliseconds());
}

juce::String truncatedName (const juce::String& name)
{
    return name.substring (0, 100);
}

// Marks a call into the plug-in as in progress for the watchdog while it lives.
struct ScopedCallTimer
{
    explicit ScopedCallTimer (std::atomic<juce::int64>& startedIn) noexcept : started (startedIn)
    {
        started.store (juce::jmax<juce::int64> (1, PluginHost::nowMs()));
    }

    ~ScopedCallTimer() { started.store (0); }

    std::atomic<juce::int64>& started;
};

/** Whether the format lets a state or program be written into a plug-in while it
    processes. A VST3 component's setState is called on the message thread in any
    state, processing included, and the component makes the two safe; the stock
    plug-ins' states are parameters and snapshots their processing reads atomically.
    An LV2 plug-in's restore() may not run beside run(); nothing is known of any other.
*/
bool formatTakesStateBesideProcessing (const juce::String& formatName) noexcept
{
    return formatName == "VST3" || formatName == InternalStockPlugins::formatName;
}
} // namespace

class PluginHost::ScopedStateWrite final
{
public:
    explicit ScopedStateWrite (PluginHost& host) : own (host)
    {
        if (! host.statesBesideProcessing.load (std::memory_order_relaxed))
            callbackLock.emplace (host.instance->getCallbackLock());
    }

private:
    ScopedOwnWrite own;
    std::optional<juce::ScopedLock> callbackLock;
    JUCE_DECLARE_NON_COPYABLE (ScopedStateWrite)
};

const juce::RelativeTime PluginHost::crashTimeout = juce::RelativeTime::seconds (5.0);

juce::int64 PluginHost::nowMs() noexcept
{
    if (auto clock = testClock.load())
        return clock();

    return steadyNowMs();
}

void PluginHost::setClockForTesting (Clock clock) noexcept
{
    testClock.store (clock);
}

PluginHost::PluginHost() : liveSource (makeLiveSource()), changeWatcher (makeChangeWatcher())
{
    pieceMidiIn.ensureSize ((size_t) pieceMidiCapacityBytes);
    blockMidiOut.ensureSize ((size_t) pieceMidiCapacityBytes);
    lastActivityMs.store (nowMs());
    positionInfo.setTimeInSamples (juce::int64 (0));
}

PluginHost::~PluginHost()
{
    stateRestoredListeners.call ([this] (StateRestoredListener& l) { l.pluginHostWillBeDestroyed (*this); });
    unloadPlugin();
    masterReference.clear();
}

bool PluginHost::isOffMessageThread() const
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}

//==============================================================================
bool PluginHost::loadPlugin (PluginManager& manager, const juce::PluginDescription& desc,
                             double newSampleRate, int newBlockSize)
{
    if (isOffMessageThread())
        return false;

    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);
    unloadPlugin();
    lastLoadThrew = false;
    lastLoadError = {};

    if (desc.name.isEmpty() || desc.fileOrIdentifier.isEmpty())
    {
        lastLoadError = "Invalid plugin description - empty name or identifier";
        Logger::error (lastLoadError);
        return false;
    }

    if (newSampleRate <= 0.0 || newBlockSize <= 0)
    {
        lastLoadError = "Invalid audio parameters for plugin loading";
        Logger::error (lastLoadError);
        return false;
    }

    const auto& name = desc.name;

    try
    {
        Logger::info ("Attempting to load plugin: " + name + " (" + desc.manufacturerName + ")");

        std::unique_ptr<juce::AudioPluginInstance> created;
        juce::String errorText;

        {
            const PluginLoadMarker::Scope marker (desc.fileOrIdentifier, name, desc.pluginFormatName);

            try
            {
                created = manager.createPluginInstance (desc, newSampleRate, newBlockSize, errorText);
            }
            catch (const std::bad_alloc& e)
            {
                lastLoadThrew = true;
                lastLoadError = juce::String (e.what());
                Logger::error ("Memory allocation error creating plugin: " + name + " - " + e.what());
                return false;
            }
            catch (const std::exception& e)
            {
                lastLoadThrew = true;
                lastLoadError = juce::String (e.what());
                Logger::error ("Exception during plugin instantiation: " + name + " - " + e.what());
                return false;
            }
            catch (...)
            {
                lastLoadThrew = true;
                lastLoadError = "unknown exception";
                Logger::error ("Unknown exception during plugin instantiation: " + name);
                return false;
            }
        }

        if (created == nullptr)
        {
            lastLoadError = errorText;
            Logger::error ("Failed to create plugin instance: " + name + " - " + errorText);

            if (juce::File::isAbsolutePath (desc.fileOrIdentifier))
            {
                juce::File file (desc.fileOrIdentifier);

                if (file.exists())
                {
                    if (errorText.containsIgnoreCase ("Unable to load"))
                        Logger::error ("  The plugin bundle exists but could not be loaded. Common causes: "
                                       "missing shared libraries the plugin depends on, an architecture "
                                       "mismatch (the plugin was built for another processor), or a damaged "
                                       "bundle. Reinstall the plugin with its maker's installer.");
                }
                else
                {
                    Logger::error ("  Plugin file does not exist on disk: " + desc.fileOrIdentifier);
                }
            }

            return false;
        }

        if (created->getName().isEmpty())
        {
            lastLoadError = "Created plugin instance has invalid name";
            Logger::error ("Created plugin instance has invalid name: " + name);
            return false;
        }

        description = desc;
        sampleRate = newSampleRate;
        blockSize = newBlockSize;

        {
            const PluginLoadMarker::Scope marker (desc.fileOrIdentifier, name, desc.pluginFormatName);

            try
            {
                created->prepareToPlay (newSampleRate, newBlockSize);
            }
            catch (const std::exception& e)
            {
                lastLoadThrew = true;
                lastLoadError = juce::String (e.what());
                Logger::error ("Exception during plugin prepareToPlay: " + name + " - " + e.what());
                return false;
            }
            catch (...)
            {
                lastLoadThrew = true;
                lastLoadError = "unknown exception";
                Logger::error ("Unknown exception during plugin prepareToPlay: " + name);
                return false;
            }
        }

        // Sized here so the audio thread never allocates for an ordinary block.
        const auto widest = juce::jmax (created->getTotalNumInputChannels(), created->getTotalNumOutputChannels());

        if (widest > 0)
            scratchBuffer.setSize (widest, newBlockSize, false, true, false);

        runningCode.reset();
        editorCode.reset();
        if (PluginLoadMarker::needsMarker (desc.pluginFormatName))
        {
            runningCode = std::make_unique<const CrashReporter::RunningCode> (
                PluginLoadMarker::makeMarkerText (desc.fileOrIdentifier, name, PluginLoadMarker::processingActivity));
            editorCode = std::make_unique<const CrashReporter::RunningCode> (
                PluginLoadMarker::makeMarkerText (desc.fileOrIdentifier, name, PluginLoadMarker::editorActivity));
        }
        instance = std::move (created);
        watchReportsOf (*instance);
        statesBesideProcessing.store (formatTakesStateBesideProcessing (desc.pluginFormatName), std::memory_order_relaxed);
        hasInstance.store (true);
        instance->setPlayHead (this);

        try
        {
            updateParameterInfo();
        }
        catch (const std::exception& e)
        {
            Logger::warning ("Failed to update parameter info for " + name + ": " + e.what());
        }
        catch (...)
        {
            Logger::warning ("Unknown error updating parameter info for " + name);
        }

        crashed.store (false);
        lastActivityMs.store (nowMs());
        Logger::info ("Successfully loaded and prepared plugin: " + name);
        return true;
    }
    catch (const std::bad_alloc& e)
    {
        Logger::error ("Critical memory error loading plugin: " + name + " - " + e.what());
    }
    catch (const std::exception& e)
    {
        Logger::error ("Critical exception loading plugin: " + name + " - " + e.what());
    }
    catch (...)
    {
        Logger::error ("Critical unknown error loading plugin: " + name);
    }

    lastLoadThrew = true;
    deleteInstanceLocked();
    crashed.store (true);
    return false;
}

void PluginHost::deleteInstanceLocked()
{
    hasInstance.store (false);
    if (instance != nullptr)
        leaveRecordsOf (*instance);
    instance.reset();
    stateInStore.reset(); // a new instance agrees with no store until it is restored or read
}

void PluginHost::unloadPlugin()
{
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);

    if (instance == nullptr)
        return;

    try
    {
        instance->setPlayHead (nullptr);

        {
            const CrashReporter::ScopedRunningCode running (editorCode.get());

            if (auto* editor = instance->getActiveEditor())
                delete editor; // the editor belongs to whoever created it; an open one goes with the instance

            if (auto* generic = genericEditor.getComponent())
                delete generic; // the same for a parameter editor made on the instance
        }

        instance->releaseResources();
    }
    catch (...)
    {
        // A plug-in that throws while being released is deleted all the same.
    }

    deleteInstanceLocked();
    description = juce::PluginDescription();
    parameterInfos.clear();
}

void PluginHost::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // A plug-in may not process while it prepares: a block that meets this passes the host by.
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);

    if (instance == nullptr)
        return;

    if (newSampleRate == sampleRate && newBlockSize == blockSize)
        return;

    try
    {
        const PluginLoadMarker::Scope marker (description.fileOrIdentifier, description.name, description.pluginFormatName);
        instance->prepareToPlay (newSampleRate, newBlockSize);
        sampleRate = newSampleRate;
        blockSize = newBlockSize;

        const auto widest = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

        if (widest > 0 && (widest != scratchBuffer.getNumChannels() || newBlockSize != scratchBuffer.getNumSamples()))
            scratchBuffer.setSize (widest, newBlockSize, false, true, false);
    }
    catch (const std::exception&)
    {
        handlePluginCrash();
    }
}

void PluginHost::processPiece (juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi)
{
    const auto numSamples = piece.getNumSamples();
    const auto needed = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    if (needed <= piece.getNumChannels())
    {
        instance->processBlock (piece, midi);
        return;
    }

    // More channels than the caller has: through the scratch buffer sized at load.
    // A piece never exceeds the prepared block size, so the buffer never grows here.
    if (needed > scratchBuffer.getNumChannels() || numSamples > scratchBuffer.getNumSamples())
        return;

    juce::AudioBuffer<float> scratch (scratchBuffer.getArrayOfWritePointers(), needed, 0, numSamples);
    scratch.clear();

    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        scratch.copyFrom (ch, 0, piece, ch, 0, numSamples);

    instance->processBlock (scratch, midi);

    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        piece.copyFrom (ch, 0, scratch, ch, 0, numSamples);
}

bool PluginHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (bypassed.load() || crashed.load())
        return true;

    // Only a load, unload, prepare or reset of this very host holds it (never a
    // getter, a state read or a parameter change), so a block is passed by only
    // while the plug-in may not process anyway.
    const ScopedRenderLock stl (renderLock);

    if (! stl.isLocked())
    {
        blocksPassedByBusy.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    if (instance == nullptr)
        return true;

    // Held by the message thread while it writes a state or program into a plug-in
    // that may not take one beside its processing (the framework's LV2 host takes it
    // itself around restore()): this plug-in alone passes the block by meanwhile.
    const ScopedRenderLock callbackLock (instance->getCallbackLock());

    if (! callbackLock.isLocked())
    {
        blocksPassedByBusy.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    if (! performPluginSafetyCheck())
        return true;

    try
    {
        const juce::ScopedNoDenormals noDenormals;
        const ScopedCallTimer timer (callStartedMs);
        const CrashReporter::ScopedRunningCode running (runningCode.get());
        const auto numSamples = buffer.getNumSamples();
        const auto pieceSize = juce::jmax (1, blockSize.load (std::memory_order_relaxed));

        if (numSamples <= pieceSize)
        {
            processPiece (buffer, midi);
        }
        else
        {
            // Longer than the plug-in was prepared for: consecutive pieces, each with
            // the MIDI that falls into it, moved to the piece's own time. What the
            // plug-in puts out is gathered back at the block's positions.
            const auto fits = [] (const juce::MidiBuffer& b, int numBytes)
            {
                return b.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes <= pieceMidiCapacityBytes;
            };

            blockMidiOut.clear();
            const int callerBytes = midi.data.size(); // storage the caller's buffer is known to hold

            for (int start = 0; start < numSamples; start += pieceSize)
            {
                const int length = juce::jmin (pieceSize, numSamples - start);
                juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

                pieceMidiIn.clear();
                for (const auto m : midi)
                    if (m.samplePosition >= start && m.samplePosition < start + length && fits (pieceMidiIn, m.numBytes))
                        pieceMidiIn.addEvent (m.data, m.numBytes, m.samplePosition - start);

                processPiece (piece, pieceMidiIn);

                for (const auto m : pieceMidiIn)
                    if (fits (blockMidiOut, m.numBytes))
                        blockMidiOut.addEvent (m.data, m.numBytes, juce::jmin (numSamples - 1, m.samplePosition + start));
            }

            // Back into the caller's buffer within the storage it already had; what a
            // plug-in adds beyond that is dropped rather than allocated for.
            midi.clear();
            for (const auto m : blockMidiOut)
                if (midi.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + m.numBytes <= callerBytes)
                    midi.addEvent (m.data, m.numBytes, m.samplePosition);
        }

        lastActivityMs.store (nowMs());
    }
    catch (...)
    {
        handlePluginCrash();
    }

    return true;
}

void PluginHost::reset()
{
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);

    if (instance == nullptr)
        return;

    try
    {
        instance->reset();
    }
    catch (const std::exception&)
    {
        handlePluginCrash();
    }
}

void PluginHost::setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                   bool isPlaying, bool isRecording, int numerator, int denominator) noexcept
{
    positionInfo.setBpm (bpm);
    positionInfo.setPpqPosition (ppqPosition);
    positionInfo.setTimeInSeconds (timeInSeconds);
    positionInfo.setTimeInSamples ((juce::int64) (timeInSeconds * sampleRate));
    positionInfo.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    positionInfo.setIsPlaying (isPlaying);
    positionInfo.setIsRecording (isRecording);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> PluginHost::getPosition() const
{
    return positionInfo;
}

//==============================================================================
juce::String PluginHost::getPluginName() const
{
    const juce::ScopedLock sl (lock);
    return description.name;
}

juce::String PluginHost::getManufacturerName() const  { return description.manufacturerName; }
juce::String PluginHost::getFormatName() const        { return description.pluginFormatName; }
juce::PluginDescription PluginHost::getPluginDescription() const { return description; }

bool PluginHost::hasActiveEditor() const
{
    const juce::ScopedLock sl (lock);
    return instance != nullptr && instance->getActiveEditor() != nullptr;
}

int PluginHost::getLatencySamples() const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return 0;

    return instance->getLatencySamples();
}

void PluginHost::setBypass (bool shouldBypass) noexcept
{
    if (bypassed.exchange (shouldBypass) != shouldBypass)
        lastActivityMs.store (nowMs());
}

//==============================================================================
int PluginHost::getNumParameters() const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return 0;

    return instance->getParameters().size();
}

juce::AudioProcessorParameter* PluginHost::getParameter (int index) const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return nullptr;

    const auto& params = instance->getParameters();
    return juce::isPositiveAndBelow (index, params.size()) ? params[index] : nullptr;
}

juce::AudioProcessorParameter* PluginHost::getParameter (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return nullptr;

    for (auto* p : instance->getParameters())
        if (p != nullptr && p->getName (100).equalsIgnoreCase (name))
            return p;

    return nullptr;
}

void PluginHost::setParameter (const juce::String& name, float value)
{
    const juce::ScopedLock sl (lock);
    const ScopedOwnWrite own (*this);

    if (auto* p = getParameter (name))
        p->setValueNotifyingHost (value);
}

float PluginHost::getParameterValue (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);

    if (auto* p = getParameter (name))
        return p->getValue();

    return 0.0f;
}

void PluginHost::setParameterByIndexRealtime (int index, float value) noexcept
{
    const ScopedRenderLock stl (renderLock);

    if (! stl.isLocked() || instance == nullptr || crashed.load())
        return;

    const auto& params = instance->getParameters();

    if (juce::isPositiveAndBelow (index, params.size()) && params[index] != nullptr)
    {
        try
        {
            params[index]->setValue (value);
        }
        catch (...)
        {
            handlePluginCrash();
        }
    }
}

int PluginHost::getNumPrograms() const
{
    const juce::ScopedLock sl (lock);
    return instance == nullptr || crashed.load() ? 0 : instance->getNumPrograms();
}

int PluginHost::getCurrentProgram() const
{
    const juce::ScopedLock sl (lock);
    return instance == nullptr || crashed.load() ? 0 : instance->getCurrentProgram();
}

void PluginHost::setCurrentProgram (int index)
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return;

    try
    {
        const ScopedStateWrite write (*this);
        instance->setCurrentProgram (index);
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception setting plugin program: " + juce::String (e.what()));
        handlePluginCrash();
    }
}

juce::String PluginHost::getProgramName (int index) const
{
    const juce::ScopedLock sl (lock);
    return instance == nullptr || crashed.load() ? juce::String() : instance->getProgramName (index);
}

void PluginHost::changeProgramName (int index, const juce::String& newName)
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return;

    try
    {
        const ScopedStateWrite write (*this);
        instance->changeProgramName (index, newName);
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception changing plugin program name: " + juce::String (e.what()));
        handlePluginCrash();
    }
}

//==============================================================================
juce::MemoryBlock PluginHost::getState() const
{
    // Not under the render lock nor the callback lock: every hosted format lets the
    // state be read while the plug-in processes, so a save never takes a block away
    // from the plug-in.
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return {};

    juce::MemoryBlock block;

    try
    {
        instance->getStateInformation (block);
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception getting plugin state: " + juce::String (e.what()));
        return {};
    }

    return block;
}

void PluginHost::setState (const juce::MemoryBlock& state)
{
    {
        const juce::ScopedLock sl (lock);

        if (instance == nullptr || crashed.load() || state.isEmpty())
            return;

        try
        {
            const ScopedStateWrite write (*this);
            instance->setStateInformation (state.getData(), (int) state.getSize());
        }
        catch (const std::exception& e)
        {
            Logger::error ("Exception preparing plugin: " + juce::String (e.what()));
            handlePluginCrash();
            return;
        }
    }

    juce::WeakReference<PluginHost> weakThis (this);

    juce::MessageManager::callAsync ([weakThis]
    {
        auto* host = weakThis.get();

        if (host == nullptr || ! host->isLoaded() || host->hasCrashed())
            return;

        host->stateRestoredListeners.call ([host] (StateRestoredListener& l) { l.pluginHostFullStateRestored (*host); });
    });
}

bool PluginHost::restoreStoredState (const juce::MemoryBlock& stored)
{
    {
        const juce::ScopedLock sl (lock);

        if (stored.isEmpty() || stored == stateInStore)
            return false;
    }

    setState (stored);

    const juce::ScopedLock sl (lock);
    if (instance == nullptr || crashed.load())
        return false;
    stateInStore = stored;
    return true;
}

bool PluginHost::wouldRestoreStoredState (const juce::MemoryBlock& stored) const
{
    const juce::ScopedLock sl (lock);
    return ! stored.isEmpty() && stored != stateInStore && instance != nullptr && ! crashed.load();
}

juce::MemoryBlock PluginHost::getStateForStore()
{
    auto state = getState();
    const juce::ScopedLock sl (lock);
    if (! state.isEmpty())
        stateInStore = state;
    return state;
}

juce::AudioProcessorEditor* PluginHost::createEditor()
{
    const juce::ScopedLock sl (lock);

    try
    {
        if (instance == nullptr || crashed.load())
        {
            Logger::error ("Cannot create editor - plugin not loaded or crashed");
            return nullptr;
        }

        if (! instance->hasEditor())
        {
            Logger::info ("Plugin does not support GUI editor: " + instance->getName());
            return nullptr;
        }

        if (isOffMessageThread())
        {
            Logger::error ("Plugin editor must be created on message thread");
            return nullptr;
        }

        Logger::info ("Creating editor for plugin: " + instance->getName());
        juce::AudioProcessorEditor* editor = nullptr;
        // A plug-in that takes the process down while it makes its editor is named at the next start.
        const CrashReporter::ScopedRunningCode running (editorCode.get());

        try
        {
            editor = instance->createEditorIfNeeded();
        }
        catch (const std::bad_alloc& e)
        {
            Logger::error ("Memory allocation error creating editor: " + juce::String (e.what()));
            return nullptr;
        }
        catch (const std::exception& e)
        {
            Logger::error ("Exception during editor creation: " + juce::String (e.what()));
            handlePluginCrash();
            return nullptr;
        }
        catch (...)
        {
            Logger::error ("Unknown exception during editor creation");
            handlePluginCrash();
            return nullptr;
        }

        if (editor == nullptr)
        {
            Logger::info ("Plugin createEditor() returned nullptr");
            return nullptr;
        }

        try
        {
            // An editor may take its size only once it is shown: it is kept, and the
            // window waits for its size. Not so an LV2 plug-in's: its interface has no size
            // when it could not be created, and the framework's host then keeps calling the
            // missing interface (a crash a moment later). The window shows the parameters.
            if (editor->getWidth() < 1 || editor->getHeight() < 1)
            {
                if (description.pluginFormatName == "LV2")
                {
                    Logger::error ("Plugin editor has invalid bounds: " + editor->getBounds().toString());
                    delete editor; // the instance forgets its editor when the editor is deleted
                    return nullptr;
                }
                Logger::info ("Plugin editor has no size yet: " + editor->getBounds().toString());
            }
        }
        catch (...)
        {
            Logger::error ("Exception validating editor bounds");
            delete editor;
            return nullptr;
        }

        Logger::info ("Successfully created plugin editor");
        return editor;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Critical exception in createEditor: " + juce::String (e.what()));
    }
    catch (...)
    {
        Logger::error ("Critical unknown exception in createEditor");
    }

    handlePluginCrash();
    return nullptr;
}

juce::AudioProcessorEditor* PluginHost::createGenericEditor()
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load() || isOffMessageThread())
        return nullptr;

    try
    {
        auto* editor = new juce::GenericAudioProcessorEditor (*instance);
        genericEditor = editor;
        Logger::info ("Created generic parameter editor for plugin: " + instance->getName());
        return editor;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception creating generic editor: " + juce::String (e.what()));
    }
    catch (...)
    {
        Logger::error ("Unknown exception creating generic editor");
    }
    return nullptr;
}

//==============================================================================
void PluginHost::handlePluginCrash()
{
    if (crashed.exchange (true))
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        unloadPlugin();
}

bool PluginHost::checkPluginStillValid()     { return watchdogCheck(); }
bool PluginHost::performPluginSafetyCheck()  { return watchdogCheck(); }

bool PluginHost::watchdogCheck()
{
    const auto started = callStartedMs.load();

    if (started == 0)
        return true;

    const auto now = nowMs();

    if (now <= started || now - started <= watchdogLimitMs())
        return true;

    if (! crashed.exchange (true))
    {
        // The hung call still holds the render lock; unloading would wait for it forever.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        {
            const juce::ScopedTryLock stl (lock);
            const juce::ScopedTryLock rtl (renderLock);

            if (stl.isLocked() && rtl.isLocked())
                unloadPlugin();
        }
    }

    return false;
}

void PluginHost::updateParameterInfo()
{
    parameterInfos.clear();

    if (instance == nullptr)
        return;

    for (auto* p : instance->getParameters())
    {
        if (p == nullptr)
            continue;

        ParameterInfo info;
        info.name = truncatedName (p->getName (100));
        info.displayName = truncatedName (p->getName (100));
        info.defaultValue = p->getDefaultValue();
        info.isAutomatable = p->isAutomatable();
        info.isDiscrete = p->isDiscrete();
        parameterInfos.push_back (std::move (info));
    }
}

void PluginHost::addStateRestoredListener (StateRestoredListener* listener)
{
    stateRestoredListeners.add (listener);
}

void PluginHost::removeStateRestoredListener (StateRestoredListener* listener)
{
    stateRestoredListeners.remove (listener);
}
} // namespace kavrodaw::plugins
