// A hosted plug-in and its stored record: the source a record pairs with, through which its
// reads take the live state (and the host remembers what the two hold), and the listener that
// hears the plug-in's own reports of change (a parameter turned in its window, a program, its
// state), which its owner takes into the record.

#include "plugins/PluginHost.h"

#include "app/Logger.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::plugins
{
/** The host as its stored records reach it. */
class PluginHost::LiveSource final : public model::LivePluginSource
{
public:
    explicit LiveSource (PluginHost& h) noexcept : host (h) {}

    std::optional<juce::MemoryBlock> takeLiveStateFor (const juce::MemoryBlock& stored) override
    {
        return host.takeStateForStore (stored);
    }

    std::optional<juce::MemoryBlock> adoptLiveState() override
    {
        if (! host.isLoaded() || host.hasCrashed())
            return std::nullopt;
        auto state = host.getStateForStore();
        return state.isEmpty() ? std::nullopt : std::optional<juce::MemoryBlock> (std::move (state));
    }

private:
    PluginHost& host;
};

/** Hears what the plug-in reports: its parameters' values (from its editor, on any thread),
    its programs and state. A latency or a parameter's name is no change of what it holds; a
    latency is noted for the compensation to follow. */
class PluginHost::ChangeWatcher final : public juce::AudioProcessorListener
{
public:
    explicit ChangeWatcher (PluginHost& h) noexcept : host (h) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { report(); }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged || details.nonParameterStateChanged)
            report();
        if (details.latencyChanged)
            host.latencyReported.store (true);
    }

private:
    void report() noexcept
    {
        if (host.ownWrites.load (std::memory_order_acquire) == 0)
            host.noteChangeReported();
    }

    PluginHost& host;
};

std::shared_ptr<model::LivePluginSource> PluginHost::makeLiveSource()
{
    return std::make_shared<LiveSource> (*this);
}

std::shared_ptr<juce::AudioProcessorListener> PluginHost::makeChangeWatcher()
{
    return std::make_shared<ChangeWatcher> (*this);
}

void PluginHost::watchReportsOf (juce::AudioPluginInstance& newInstance)
{
    newInstance.addListener (changeWatcher.get());
    changeReported.store (false);
}

void PluginHost::leaveRecordsOf (juce::AudioPluginInstance& leaving)
{
    leaving.removeListener (changeWatcher.get());
    liveSource = makeLiveSource();
    changeReported.store (false);
    changeReadForStore.store (false);
}

std::optional<juce::MemoryBlock> PluginHost::takeStateForStore (const juce::MemoryBlock& stored)
{
    {
        const juce::ScopedLock sl (lock);
        if (instance == nullptr || crashed.load() || stored != stateInStore)
            return std::nullopt;
    }
    // A change of the plug-in's own that its owner has not taken yet (reported, or made in an
    // open editor) may be read here first, by a snapshot, a save or an agent's read: the record
    // takes it, and the owner's next take still tells the project that it changed.
    const bool editorChanged = editorMayHoldUntoldChange();
    const bool untold = changeReported.load (std::memory_order_acquire) || editorChanged;
    letEditsReachThePlugIn (editorChanged);
    auto state = getState();
    if (state.isEmpty())
        return std::nullopt;
    const juce::ScopedLock sl (lock);
    if (untold && state != stateInStore)
        changeReadForStore.store (true, std::memory_order_release);
    stateInStore = state;
    noteFaceInStoreLocked();
    // An edit its processing has not heard yet (it runs, and its next block takes it in) is
    // read again at the owner's next take, when the state holds it.
    if (editsReported.load (std::memory_order_acquire) != editsHeard.load (std::memory_order_acquire))
        changeReported.store (true, std::memory_order_release);
    return state;
}

bool PluginHost::runsNowhere() const noexcept
{
    const auto last = lastBlockMs.load (std::memory_order_relaxed);
    if (last == 0)
        return true;
    const auto rate = sampleRate.load();
    const auto blockMs = rate > 0.0 ? (juce::int64) (1000.0 * blockSize.load() / rate) : 0;
    return nowMs() - last > juce::jmax<juce::int64> (100, 4 * blockMs);
}

void PluginHost::letEditsReachThePlugIn (bool editorChanged)
{
    const auto edits = editsReported.load (std::memory_order_acquire);
    const bool allHeard = edits == editsHeard.load (std::memory_order_acquire) && ! editorChanged;

    bool fine = true;
    {
        const juce::ScopedLock sl (lock);
        if (instance == nullptr || crashed.load())
            return;
        // The plug-in's own window may hold what was set in it with nothing reported and no
        // parameter moved yet: an LV2 interface's port writes wait in a queue for the plug-in's
        // next run, which takes them in and only then moves the parameters and reports.
        if (allHeard && instance->getActiveEditor() == nullptr)
            return;
        // The stock plug-ins' state is their parameters: it holds an edit at once.
        if (description.pluginFormatName == InternalStockPlugins::formatName)
        {
            editsHeard.store (edits, std::memory_order_release);
            return;
        }
        // One that runs lets the edit in with its next block (held off it here, that block
        // would pass it by).
        if (! runsNowhere())
            return;

        fine = runOnSilenceLocked();
    }
    if (! fine)
    {
        Logger::error (description.name + " threw while taking in what was set in its window");
        handlePluginCrash();
        return;
    }
    editsHeard.store (edits, std::memory_order_release);
}

bool PluginHost::runOnSilenceLocked()
{
    // No block reaches it meanwhile: one that came now would find the render lock taken and
    // pass the plug-in by, as while it prepares; one rendering offline waits for it.
    const juce::ScopedLock rl (renderLock);
    const juce::ScopedLock cl (instance->getCallbackLock());
    const auto channels = juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, juce::jlimit (1, 64, blockSize.load()));
    silence.clear();
    juce::MidiBuffer midi;
    // The play head is the audio thread's, written as blocks pass even by a bypassed plug-in.
    instance->setPlayHead (nullptr);
    bool fine = true;
    {
        // What it reports while it takes the values in is no new change of its own.
        const ScopedOwnWrite own (*this);
        fine = PluginCall::process (*instance, *names, silence, midi);
    }
    instance->setPlayHead (this);
    return fine;
}

void PluginHost::learnLatency()
{
    bool fine = true;
    {
        const juce::ScopedLock sl (lock);
        if (instance == nullptr || crashed.load() || description.pluginFormatName != "LV2")
            return;
        fine = runOnSilenceLocked();
    }
    if (! fine)
    {
        Logger::error (description.name + " threw while it first ran");
        handlePluginCrash();
    }
}

bool PluginHost::takeUntoldChange (Untold what)
{
    if (takeReportedChange())
        return true;
    if (what != Untold::reportedOrInEditor)
        return false;
    // What its own window queued reaches one that runs nowhere (a muted track, a bypassed
    // insert) here, so that the look at its parameters sees it.
    letEditsReachThePlugIn (false);
    return takeReportedChange() || editorMayHoldUntoldChange();
}

PluginHost::Face PluginHost::faceNowLocked() const
{
    Face face;
    if (instance == nullptr)
        return face;
    // Read at every look while its window is open: through PluginCall, which names it.
    int programs = 0, program = -1;
    auto read = PluginCall::getNumPrograms (*instance, *names, programs);
    if (read.wasOk() && programs > 1)
        read = PluginCall::getCurrentProgram (*instance, *names, program);
    face.program = programs > 1 ? program : -1;
    if (read.wasOk())
        read = PluginCall::onParameters (*instance, *names, [&face] (juce::AudioPluginInstance& plugin)
        {
            const auto& parameters = plugin.getParameters();
            face.values.reserve ((size_t) parameters.size());
            for (const auto* parameter : parameters)
                face.values.push_back (parameter != nullptr ? parameter->getValue() : 0.0f);
        });
    if (read.failed())
    {
        Logger::error (description.name + " threw while its window's program or values were read: " + read.getErrorMessage());
        // Marked only: the host is not unloaded under a look at it; the next call finds it crashed.
        const_cast<PluginHost*> (this)->markPluginAsCrashed();
    }
    return face;
}

bool PluginHost::editorMayHoldUntoldChange() const
{
    if (crashed.load() || ! showsEditor())
        return false;
    const juce::ScopedLock sl (lock);
    return ! faceInStore.has_value() || *faceInStore != faceNowLocked();
}

bool PluginHost::showsEditor() const
{
    const juce::ScopedLock sl (lock);
    if (instance == nullptr)
        return false;
    const auto* generic = genericEditor.getComponent();
    return instance->getActiveEditor() != nullptr || (generic != nullptr && &generic->processor == instance.get());
}

void PluginHost::rememberStateInStore (const juce::MemoryBlock& stored)
{
    const juce::ScopedLock sl (lock);
    if (instance != nullptr)
    {
        stateInStore = stored;
        noteFaceInStoreLocked();
    }
}

bool PluginHost::holdsStateFromStore() const
{
    const juce::ScopedLock sl (lock);
    return ! stateInStore.isEmpty();
}
} // namespace kavrodaw::plugins
