#include "engine/AudioEngine.h"

#include "app/Logger.h"
#include "engine/files/AudioFileManager.h"
#include "engine/graph/BusRoutingOrder.h"
#include "engine/graph/TrackRenderData.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/ExternalInstrumentProcessor.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kavrodaw
{
namespace
{
    constexpr int minimumScratchCapacity = 8192;

    /** Marks every plug-in state of the graph's tracks (inserts and instrument), buses and
        the master bus that has no running plug-in as missing, whatever kept it from running
        (not in the catalogue, blacklisted, gone from disk, refused to start), and clears the
        mark of one that runs, so that a save records what did not load. Their names, each once. */
    juce::StringArray markPluginsNotRunning (const GraphSnapshot& graph, const plugins::PluginSlotChain* masterChain,
                                             model::Bus* master, const plugins::PluginManager* manager)
    {
        juce::StringArray names;
        const auto mark = [&names] (model::PluginState& state, const plugins::PluginHost* host)
        {
            const bool running = host != nullptr && host->isLoaded();
            state.setPluginMissing (! running);
            if (! running)
                names.addIfNotAlreadyThere (state.getPluginName());
            // The maker of what runs goes with the record, so that a notice can name it where it is missing.
            if (running && ! host->hasCrashed())
                if (const auto maker = host->getPluginDescription().manufacturerName; maker.isNotEmpty() && maker != state.getPluginMaker())
                    state.setPluginMaker (maker);
        };
        const auto markChain = [&mark, manager] (const plugins::PluginSlotChain& chain, const insertsync::States& states)
        {
            for (int i = 0; i < (int) states.size(); ++i)
            {
                auto* state = states[(size_t) i].get();
                if (state == nullptr)
                    continue;
                const int slot = insertsync::slotFor (*state);
                const auto* host = slot < plugins::PluginSlotChain::numSlots ? chain.getPluginHost (slot) : nullptr;
                // A slot that holds another plug-in does not run this one; the plug-in is known by
                // its identifier, never by a display name that another maker's may share or
                // that a new version may change.
                mark (*state, host != nullptr && (host->hasCrashed() || insertsync::runsPluginOf (*host, *state, manager)) ? host : nullptr);
            }
        };

        for (const auto& p : graph.trackProcessors)
        {
            if (p == nullptr)
                continue;
            auto& track = p->getTrack();
            markChain (p->getPluginChain(), track.getPlugins());
            if (auto* instrument = track.getInstrumentPlugin(); instrument != nullptr && (track.isInstrumentTrack() || track.isMidiTrack()))
                mark (*instrument, track.getInstrumentHost());
        }
        for (const auto& b : graph.busProcessors)
            if (b != nullptr)
                markChain (b->getPluginChain(), b->getBus().getPlugins());
        if (masterChain != nullptr && master != nullptr)
            markChain (*masterChain, master->getPlugins());
        return names;
    }
} // namespace

void AudioEngine::publishGraph (std::shared_ptr<const GraphSnapshot> next)
{
    const juce::ScopedLock sl (graphLock);
    publishedTrackCount.store (next != nullptr ? (int) next->trackProcessors.size() : 0);
    graph.publish (std::move (next));
}

std::vector<std::shared_ptr<TrackProcessor>> AudioEngine::getProcessors() const
{
    if (const auto& g = graph.getShared())
        return g->trackProcessors;
    return {};
}

std::shared_ptr<BusProcessor> AudioEngine::getBusProcessor (const juce::Uuid& busId) const
{
    if (const auto& g = graph.getShared())
        for (const auto& b : g->busProcessors)
            if (b != nullptr && b->getBus().getId() == busId)
                return b;
    return nullptr;
}

plugins::PluginSlotChain* AudioEngine::getBusPluginChain (const juce::Uuid& busId) const
{
    auto bus = getBusProcessor (busId);
    return bus != nullptr ? &bus->getPluginChain() : nullptr;
}

bool AudioEngine::insertsDifferFromModel() const
{
    const auto g = graph.getShared();
    if (project == nullptr || pluginManager == nullptr || g == nullptr)
        return false;
    for (const auto& p : g->trackProcessors)
        if (p != nullptr && p->pluginsDifferFromModel())
            return true;
    for (const auto& b : g->busProcessors)
        if (b != nullptr && b->insertsDifferFromModel())
            return true;
    return masterDiffersFromModel();
}

void AudioEngine::followReportedLatencies()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto g = graph.getShared();
    if (project == nullptr || g == nullptr || bounceHoldsProcessors.load() || rebuildInProgress)
        return;

    bool reported = false;
    for (const auto& p : g->trackProcessors)
        if (p != nullptr)
            reported = p->getPluginChain().followLatencies() || reported;
    for (const auto& b : g->busProcessors)
        if (b != nullptr)
            reported = b->getPluginChain().followLatencies() || reported;
    if (masterChain != nullptr)
        (void) masterChain->followLatencies(); // after every path: it moves none against another

    if (reported && latencyCompensation.differsFrom (g->trackProcessors, g->busProcessors, g->busIds))
        rebuildProcessors();
}

bool AudioEngine::masterDiffersFromModel() const
{
    const auto* master = project != nullptr ? project->getMasterBus() : nullptr;
    return master != nullptr && masterChain != nullptr && pluginManager != nullptr
           && insertsync::needsSync (*masterChain, *pluginManager, master->getPlugins(), *masterInsertMemory);
}

bool AudioEngine::syncMasterChainFromModel (const std::function<void (const juce::String&, const juce::String&)>& onFailure)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (masterChain == nullptr || pluginManager == nullptr)
        return false;

    // Without a project there is no master bus, so no master insert either.
    static const insertsync::States none;
    const auto* master = project != nullptr ? project->getMasterBus() : nullptr;
    return insertsync::syncChain (*masterChain, *pluginManager, master != nullptr ? master->getPlugins() : none,
                                  *masterInsertMemory, onFailure);
}

bool AudioEngine::hasProcessorTopologyChanged() const
{
    if (project == nullptr)
        return false;

    const auto& g = graph.getShared();
    if (g == nullptr)
        return true;

    const auto& tracks = project->getTracks();
    const auto& buses = project->getBuses();

    if (g->trackProcessors.size() != tracks.size() || g->busProcessors.size() != buses.size())
        return true;

    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] == nullptr || g->trackProcessors[i] == nullptr
            || g->trackProcessors[i]->getTrack().getId() != tracks[i]->getId()
            || &g->trackProcessors[i]->getTrack() != tracks[i].get())
            return true;

    // A track that became, or stopped being, a hardware instrument.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const bool hasExternal = i < g->externalProcessors.size() && g->externalProcessors[i] != nullptr;
        if (hasExternal != tracks[i]->isExternalInstrument())
            return true;
    }

    for (size_t i = 0; i < buses.size(); ++i)
        if (buses[i] == nullptr || g->busProcessors[i] == nullptr
            || g->busProcessors[i]->getBus().getId() != buses[i]->getId()
            || &g->busProcessors[i]->getBus() != buses[i].get())
            return true;

    return false;
}

void AudioEngine::clearProcessorsForReload()
{
    // A build in steps of the content that goes is dropped: what it made plays nothing yet.
    if (isBuildingInSteps())
        (void) takeProcessorsBuiltInSteps();
    withdrawGraph (true);
}

//==============================================================================
namespace
{
// A turn of the message loop prepares tracks for about this long, so that the window answers
// between turns; a song of no more tracks than the least is built at once.
constexpr double stepBudgetMs = 25.0;
constexpr size_t leastTracksBuiltInSteps = 4;
} // namespace

void AudioEngine::buildNextContentInSteps (std::function<void()> whenBuilt)
{
    JUCE_ASSERT_MESSAGE_THREAD
    nextContentInSteps = std::move (whenBuilt);
}

void AudioEngine::finishBuildInSteps()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isBuildingInSteps())
    {
        Logger::info ("rebuildProcessors: the rest of the build in steps is made now ("
                      + juce::String ((int) (inSteps.processors.size() - inSteps.next)) + " tracks left)");
        rebuildProcessors();
    }
}

void AudioEngine::whenSongWhole (std::function<void()> whenWhole, std::function<void()> whenGone)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isBuildingInSteps())
    {
        if (whenWhole != nullptr)
            whenWhole();
        return;
    }
    waitingForWholeSong.push_back ({ std::move (whenWhole), std::move (whenGone) });
}

std::vector<std::shared_ptr<TrackProcessor>> AudioEngine::takeProcessorsBuiltInSteps()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto taken = std::move (inSteps.processors);
    inSteps.processors.clear();
    if (! taken.empty())
        Logger::info ("rebuildProcessors: the build in steps was dropped (" + juce::String ((int) inSteps.next) + " of "
                      + juce::String ((int) taken.size()) + " tracks prepared)");
    endBuildInSteps (false);
    // A start held for the song dropped goes with it: nothing is left waiting for a graph
    // that will not come.
    if (! taken.empty() && transport != nullptr && transport->isStartHeld())
        transport->stop();
    return taken;
}

void AudioEngine::endBuildInSteps (bool published)
{
    if (stepTurns != nullptr)
        stepTurns->cancel();
    auto told = std::move (inSteps.whenBuilt);
    inSteps = {};
    stepsUnderWay.store (false);
    auto waiting = std::exchange (waitingForWholeSong, {});
    if (told != nullptr)
        juce::MessageManager::callAsync ([flag = alive, told = std::move (told)]
        {
            if (flag->load())
                told();
        });
    if (waiting.empty())
        return;
    juce::MessageManager::callAsync ([this, flag = alive, published, waiting = std::move (waiting)]
    {
        for (const auto& w : waiting)
        {
            if (! flag->load())
                return;
            // Steps under way again make another song put in place since: not the one waited for.
            const auto& run = published && ! isBuildingInSteps() ? w.whenWhole : w.whenGone;
            if (run != nullptr)
                run();
        }
    });
}

void AudioEngine::postNextStep()
{
    if (stepTurns == nullptr)
        stepTurns = std::make_unique<LoopTurns> ([this] { prepareNextStep(); });
    stepTurns->post();
}

void AudioEngine::prepareNextStep()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isBuildingInSteps())
        return;
    if (project == nullptr || pluginManager == nullptr || rebuildInProgress)
    {
        postNextStep();
        return;
    }
    // A render holds the processors: the rebuild at its end makes the rest.
    if (bounceHoldsProcessors.load())
    {
        rebuildAfterBounce = true;
        return;
    }

    const plugins::PluginLoadMarker::Batch loadMarkers;

    // Only a track the project still holds is prepared: one removed since plays nothing, and
    // the last pass leaves it out.
    const auto inProject = [this] (const TrackProcessor& p)
    {
        for (const auto& track : project->getTracks())
            if (track.get() == &p.getTrack())
                return true;
        return false;
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    do
    {
        auto p = inSteps.processors[inSteps.next++];
        if (p != nullptr && inProject (*p))
            prepareInSteps (*p);
    } while (inSteps.next < inSteps.processors.size() && juce::Time::getMillisecondCounterHiRes() - started < stepBudgetMs);

    if (inSteps.next < inSteps.processors.size())
        postNextStep();
    else
        rebuildProcessors(); // publishes what the steps made
}

void AudioEngine::prepareInSteps (TrackProcessor& p)
{
    const double rate = sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0;
    const int block = blockSize.load() >= 1 ? blockSize.load() : 512;
    if (p.getSampleRate() == rate && p.getBlockSize() == block)
        return;
    const auto serial = inSteps.serial;
    p.onPluginLoadFailure = [this, serial] (const juce::String& name, const juce::String& reason)
    {
        if (inSteps.serial == serial)
            inSteps.failures.addIfNotAlreadyThere (name + " (" + reason + ")");
    };
    p.prepare (rate, block);
}

std::shared_ptr<TrackProcessor> AudioEngine::makeTrackReadyInSteps (const model::Track& track)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isBuildingInSteps() || project == nullptr || pluginManager == nullptr || rebuildInProgress || bounceHoldsProcessors.load())
        return nullptr;
    if (std::none_of (project->getTracks().begin(), project->getTracks().end(), [&track] (const auto& t) { return t.get() == &track; }))
        return nullptr;
    for (const auto& p : inSteps.processors)
        if (p != nullptr && &p->getTrack() == &track)
        {
            // Its step finds it prepared and passes on; the last pass keeps it as it is then.
            const plugins::PluginLoadMarker::Batch loadMarkers;
            prepareInSteps (*p);
            return p;
        }
    return nullptr;
}

void AudioEngine::withdrawGraph (bool expected)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A bounce reading the old content stops at its next block.
    if (bounceActive.load())
        bounceAbort.store (true);

    graphGapExpected.store (expected);
    publishGraph (nullptr);

    // The caller is about to let go of tracks and buses: wait until no block still
    // runs the old graph. What a late block might hold is retired, so a wait that
    // times out only delays its release.
    (void) waitForRealtimeReaders();
}

void AudioEngine::rebuildProcessors()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
    {
        if (! rebuildPending.exchange (true))
            juce::MessageManager::callAsync ([this, flag = alive]
            {
                if (! flag->load())
                    return;
                rebuildPending.exchange (false);
                rebuildProcessors();
            });
        return;
    }

    if (rebuildInProgress)
        return;

    // The live processors render a bounce at its own rate: the rebuild waits for its end.
    if (bounceHoldsProcessors.load())
    {
        rebuildAfterBounce = true;
        return;
    }

    rebuildInProgress = true;
    const juce::ScopeGuard clearFlag { [this] { rebuildInProgress = false; } };
    // The plug-ins this pass loads share one crash marker (synced once), not one each.
    const plugins::PluginLoadMarker::Batch loadMarkers;

    if (project == nullptr || fileManager == nullptr || pluginManager == nullptr)
    {
        juce::String message ("rebuildProcessors: missing dependency -- clearing processors");
        if (project == nullptr)
            message << " (no project)";
        if (fileManager == nullptr)
            message << " (no file manager)";
        if (pluginManager == nullptr)
            message << " (no plugin manager)";
        Logger::warning (message);
        withdrawGraph (false);
        if (project == nullptr)
            (void) syncMasterChainFromModel ({});
        return;
    }

    Logger::info ("rebuildProcessors: building graph for \"" + project->getName() + "\" -- "
                  + juce::String (project->getNumTracks()) + " tracks, " + juce::String (project->getNumBuses()) + " buses");

    const double workingRate = sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0;
    const int workingBlock = blockSize.load() >= 1 ? blockSize.load() : 512;
    const double buildStart = juce::Time::getMillisecondCounterHiRes();

    std::map<juce::Uuid, std::shared_ptr<TrackProcessor>> trackIndex;
    std::map<juce::Uuid, std::shared_ptr<BusProcessor>> busIndex;
    const auto current = graph.getShared();

    if (current != nullptr)
    {
        for (const auto& p : current->trackProcessors)
            if (p != nullptr)
                trackIndex[p->getTrack().getId()] = p;
        for (const auto& b : current->busProcessors)
            if (b != nullptr)
                busIndex[b->getBus().getId()] = b;
    }

    // A build in steps ends in this pass, whoever asked for it: what its steps prepared is
    // kept, the rest is prepared below. A processor of a track the project no longer holds
    // is left out unread.
    auto stepped = std::move (inSteps);
    inSteps = {};
    stepsUnderWay.store (false);
    if (stepTurns != nullptr)
        stepTurns->cancel();
    for (const auto& p : stepped.processors)
        if (p != nullptr)
            for (const auto& track : project->getTracks())
                if (track.get() == &p->getTrack())
                    trackIndex[track->getId()] = p;
    const bool beginSteps = std::exchange (startBuildInSteps, false) && current == nullptr && stepped.processors.empty();

    auto next = std::make_shared<GraphSnapshot>();
    next->trackProcessors.reserve ((size_t) project->getNumTracks());
    next->trackIds.reserve ((size_t) project->getNumTracks());
    next->busProcessors.reserve ((size_t) project->getNumBuses());
    std::vector<std::shared_ptr<TrackProcessor>> created;

    for (const auto& track : project->getTracks())
    {
        if (track == nullptr)
            continue;

        std::shared_ptr<TrackProcessor> processor;
        if (auto it = trackIndex.find (track->getId()); it != trackIndex.end() && &it->second->getTrack() == track.get())
        {
            processor = it->second;
        }
        else
        {
            const double started = juce::Time::getMillisecondCounterHiRes();
            processor = std::make_shared<TrackProcessor> (*track, *fileManager, project->getTempoMap(), *pluginManager);
            created.push_back (processor);

            const double took = juce::Time::getMillisecondCounterHiRes() - started;
            if (took > 500.0)
                Logger::warning ("rebuildProcessors: track \"" + track->getName() + "\" took " + juce::String (took)
                                 + " ms to build (may have slow-loading plugins)");
        }

        next->trackIds.push_back (track->getId());
        next->trackProcessors.push_back (std::move (processor));
    }

    for (const auto& bus : project->getBuses())
    {
        if (bus == nullptr)
            continue;

        std::shared_ptr<BusProcessor> processor;
        if (auto it = busIndex.find (bus->getId()); it != busIndex.end() && &it->second->getBus() == bus.get())
            processor = it->second;
        else
            processor = std::make_shared<BusProcessor> (*bus, *pluginManager);

        next->busIds.push_back (bus->getId());
        next->busProcessors.push_back (std::move (processor));
    }

    trackIndex.clear();
    busIndex.clear();
    const double buildMs = juce::Time::getMillisecondCounterHiRes() - buildStart;

    // A new song of many tracks: its tracks are prepared on the next turns, a few a turn, and
    // the graph is published by the last of them. Until then the device plays silence.
    if (beginSteps && created.size() > leastTracksBuiltInSteps)
    {
        inSteps.processors = std::move (next->trackProcessors);
        inSteps.whenBuilt = std::exchange (nextContentInSteps, {});
        inSteps.serial = ++buildSerial;
        stepsUnderWay.store (true);
        Logger::info ("rebuildProcessors: the tracks of \"" + project->getName() + "\" are prepared in steps -- "
                      + juce::String ((int) inSteps.processors.size()) + " tracks");
        postNextStep();
        return;
    }

    // Plug-in load failures of this rebuild, each reported once.
    auto failures = std::make_shared<juce::StringArray>();
    const auto collect = [failures] (const juce::String& name, const juce::String& reason)
    {
        failures->addIfNotAlreadyThere (name + " (" + reason + ")");
    };
    for (const auto& f : stepped.failures)
        failures->addIfNotAlreadyThere (f);

    for (auto& p : next->trackProcessors)
        p->onPluginLoadFailure = collect;
    for (auto& b : next->busProcessors)
        b->onPluginLoadFailure = collect;

    // A processor prepared here loads its inserts and instrument from the model; one kept
    // as it was brings them in line, so a plug-in added, removed or changed by any road
    // (a tool, an undo) is heard at once.
    const double prepareStart = juce::Time::getMillisecondCounterHiRes();
    for (auto& p : next->trackProcessors)
    {
        if (p->getSampleRate() != workingRate || p->getBlockSize() != workingBlock)
            p->prepare (workingRate, workingBlock);
        else
            (void) p->syncPluginsFromModel();
    }
    for (auto& b : next->busProcessors)
    {
        if (b->getSampleRate() != workingRate || b->getBlockSize() != workingBlock)
            b->prepare (workingRate, workingBlock);
        else
            (void) b->syncPluginsFromModel();
    }
    // The master bus's inserts run in the engine's own chain, which the device prepares.
    (void) syncMasterChainFromModel (collect);

    const double prepareMs = juce::Time::getMillisecondCounterHiRes() - prepareStart;
    if (prepareMs > 100.0)
        Logger::info ("rebuildProcessors: prepare() took " + juce::String (prepareMs) + " ms (off-lock)");

    // Hardware instruments: kept with their processor, made for tracks that became one.
    // A kept one only gets its new configuration (published whole); a new one is
    // prepared before anything can reach it.
    for (size_t i = 0; i < next->trackProcessors.size(); ++i)
    {
        auto& p = next->trackProcessors[i];
        std::shared_ptr<ExternalInstrumentProcessor> external;
        if (p->getTrack().isExternalInstrument())
        {
            if (current != nullptr)
                for (size_t j = 0; j < current->trackProcessors.size() && j < current->externalProcessors.size(); ++j)
                    if (current->trackProcessors[j] == p && current->externalProcessors[j] != nullptr)
                        external = current->externalProcessors[j];

            if (external == nullptr)
            {
                external = std::make_shared<ExternalInstrumentProcessor> (&midiDeviceManager);
                external->prepare (workingRate, workingBlock);
            }
            configureExternalInstrument (*external, p->getTrack(), workingRate);
        }
        p->setExternalInstrument (external.get());
        next->externalProcessors.push_back (std::move (external));
    }

    // Render data (clips, sends, outputs) for every track; reused processors keep
    // their previous data until this publication replaces it.
    for (auto& p : next->trackProcessors)
        p->setRenderData (buildRenderData (*p));

    const int capacity = juce::jmax (minimumScratchCapacity, workingBlock, bufferCapacity.load());
    if (current != nullptr && current->scratch != nullptr
        && current->scratch->matches (next->busIds.size(), next->trackProcessors.size(), capacity, true))
        next->scratch = current->scratch;
    else
        next->scratch = GraphScratch::make (next->busIds.size(), next->trackProcessors.size(), capacity, true);

    latencyCompensation.recalculate (next->trackProcessors, next->busProcessors, next->busIds, workingRate, workingBlock);
    next->delayLines = latencyCompensation.getLines();
    next->busRouting = BusRoutingOrder::compute (*project, next->busIds);
    next->automation = automationPlayback.prepare (*project, next->trackProcessors);

    // Every plug-in that does not run, not only those that failed in this pass: a
    // rebuild that only keeps what the last one built reports the same ones.
    lastPluginLoadFailures = markPluginsNotRunning (*next, masterChain.get(), project->getMasterBus(), pluginManager);

    const double swapStart = juce::Time::getMillisecondCounterHiRes();
    const auto trackCount = next->trackProcessors.size();
    publishGraph (std::move (next));
    const double swapMs = juce::Time::getMillisecondCounterHiRes() - swapStart;

    updateArmedTrackBitmask();

    Logger::info ("rebuildProcessors: complete -- " + juce::String ((int) trackCount) + " tracks, build="
                  + juce::String (buildMs) + " ms, swap=" + juce::String (swapMs, 2) + " ms (lock-free publish)");
    if (buildMs > 2000.0)
        Logger::warning ("rebuildProcessors: full build took " + juce::String (buildMs)
                         + " ms -- consider reducing plugin count or using lighter instruments");

    graphGeneration.fetch_add (1);

    if (! failures->isEmpty())
    {
        Logger::warning ("rebuildProcessors: " + juce::String (failures->size()) + " plugin(s) failed to load during session sync");
        for (const auto& f : *failures)
            Logger::warning ("  - " + f);

        if (onPluginLoadFailures)
            juce::MessageManager::callAsync ([this, flag = alive, list = *failures]
            {
                if (flag->load() && onPluginLoadFailures)
                    onPluginLoadFailures (list);
            });
    }

    if (! stepped.processors.empty())
    {
        Logger::info ("rebuildProcessors: the build in steps is published -- " + juce::String ((int) trackCount) + " tracks");
        inSteps.whenBuilt = std::move (stepped.whenBuilt);
        endBuildInSteps (true);
    }

    // A start pressed while the song was being made plays now that all of it is published,
    // from where it was pressed.
    if (transport != nullptr)
        transport->releaseHeldStart();

    // Removed tracks stay with the project (undo holds them); they are not deleted here.
    project->sendSynchronousInsertChangeMessage();
}

bool AudioEngine::syncPluginsOfTracks (const std::vector<juce::Uuid>& trackIds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (rebuildInProgress || bounceHoldsProcessors.load() || project == nullptr || pluginManager == nullptr || fileManager == nullptr)
        return false;
    const auto current = graph.getShared();
    if (current == nullptr)
        return false;

    const plugins::PluginLoadMarker::Batch loadMarkers;
    for (const auto& id : trackIds)
    {
        const auto* track = project->getTrack (id);
        std::shared_ptr<TrackProcessor> processor;
        for (const auto& p : current->trackProcessors)
            if (p != nullptr && &p->getTrack() == track)
                processor = p;
        if (track == nullptr || processor == nullptr)
            return false;
        const int latency = processor->getPluginChainLatency();
        (void) processor->syncPluginsFromModel();
        if (processor->pluginsDifferFromModel() || processor->getPluginChainLatency() != latency)
            return false;
    }
    // What a rebuild tells when it is done: the plug-ins' slots show what now plays.
    project->sendSynchronousInsertChangeMessage();
    return true;
}

bool AudioEngine::syncPluginsOfBuses (const std::vector<juce::Uuid>& busIds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (rebuildInProgress || bounceHoldsProcessors.load() || project == nullptr || pluginManager == nullptr)
        return false;
    const auto current = graph.getShared();
    if (current == nullptr)
        return false;

    const plugins::PluginLoadMarker::Batch loadMarkers;
    for (const auto& id : busIds)
    {
        const auto* master = project->getMasterBus();
        if (master != nullptr && master->getId() == id)
        {
            if (masterChain == nullptr)
                return false;
            const int latency = masterChain->getTotalLatencySamples();
            (void) syncMasterChainFromModel ({});
            if (masterDiffersFromModel() || masterChain->getTotalLatencySamples() != latency)
                return false;
            continue;
        }
        std::shared_ptr<BusProcessor> processor;
        for (const auto& b : current->busProcessors)
            if (b != nullptr && b->getBus().getId() == id)
                processor = b;
        if (processor == nullptr)
            return false;
        const int latency = processor->getPluginChain().getTotalLatencySamples();
        (void) processor->syncPluginsFromModel();
        if (processor->insertsDifferFromModel() || processor->getPluginChain().getTotalLatencySamples() != latency)
            return false;
    }
    project->sendSynchronousInsertChangeMessage();
    return true;
}

bool AudioEngine::syncTracksWhoseInsertSettingsDiffer()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto g = graph.getShared();
    if (project == nullptr || pluginManager == nullptr || g == nullptr || rebuildInProgress || bounceHoldsProcessors.load())
        return false;

    // Only what the inserts are given may differ: the same plug-ins play in the same slots.
    std::vector<juce::Uuid> buses;
    for (const auto& b : g->busProcessors)
    {
        if (b == nullptr || ! b->insertsDifferFromModel())
            continue;
        if (! insertsync::samePlugInsPlay (b->getPluginChain(), *pluginManager, b->getBus().getPlugins()))
            return false;
        buses.push_back (b->getBus().getId());
    }
    if (masterDiffersFromModel())
    {
        const auto* master = project->getMasterBus();
        if (master == nullptr || ! insertsync::samePlugInsPlay (*masterChain, *pluginManager, master->getPlugins()))
            return false;
        buses.push_back (master->getId());
    }

    std::vector<juce::Uuid> differing;
    for (const auto& p : g->trackProcessors)
    {
        if (p == nullptr || ! p->pluginsDifferFromModel())
            continue;
        if (! p->onlyInsertSettingsDiffer())
            return false;
        differing.push_back (p->getTrack().getId());
    }
    if (differing.empty() && buses.empty())
        return false;
    return (differing.empty() || syncPluginsOfTracks (differing)) && (buses.empty() || syncPluginsOfBuses (buses));
}

int AudioEngine::loadPluginsThatCameBack()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (project == nullptr || pluginManager == nullptr)
        return 0;

    model::Project::markMissingPlugins (*project, *pluginManager);
    const auto current = graph.getShared();
    if (current == nullptr)
        return 0;

    // Loaded outside the graph's publication: a chain exchanges a slot's host under its
    // own lock, so the other slots play on while a plug-in loads.
    const plugins::PluginLoadMarker::Batch loadMarkers;
    int loaded = 0;
    for (const auto& p : current->trackProcessors)
        if (p != nullptr)
            loaded += insertsync::loadEmptySlots (p->getPluginChain(), *pluginManager, p->getTrack().getPlugins(), {});
    for (const auto& b : current->busProcessors)
        if (b != nullptr)
            loaded += insertsync::loadEmptySlots (b->getPluginChain(), *pluginManager, b->getBus().getPlugins(), {});
    if (auto* master = project->getMasterBus(); master != nullptr && masterChain != nullptr)
        loaded += insertsync::loadEmptySlots (*masterChain, *pluginManager, master->getPlugins(), {});

    if (loaded > 0)
        Logger::info ("Plug-ins found again and loaded: " + juce::String (loaded));

    // The same processors, published again with the latency compensation their new
    // plug-ins need, and with an instrument the changed catalogue lets load.
    if (loaded > 0 || insertsDifferFromModel())
        rebuildProcessors();
    else
        lastPluginLoadFailures = markPluginsNotRunning (*current, masterChain.get(), project->getMasterBus(), pluginManager);
    return loaded;
}

std::shared_ptr<const TrackRenderData> AudioEngine::buildRenderData (const TrackProcessor& processor)
{
    auto data = TrackRenderData::build (processor.getTrack(), fileManager, &stretchCache, processor.getRenderData().get());
    if (! bounceOnlyClip.has_value() || data == nullptr || processor.getTrack().getId() != bounceOnlyClip->first)
        return data;

    // A render of one clip: the copy it plays keeps every other clip of the track silent.
    auto only = std::make_shared<TrackRenderData> (*data);
    for (auto& c : only->audioClips)
        c.muted = c.muted || c.clipId != bounceOnlyClip->second;
    for (auto& c : only->midiClips)
        c.muted = c.muted || c.clipId != bounceOnlyClip->second;
    return only;
}

void AudioEngine::refreshRenderData()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto current = graph.getShared();
    if (project == nullptr || current == nullptr)
        return;

    for (const auto& p : current->trackProcessors)
        if (p != nullptr)
            p->setRenderData (buildRenderData (*p));

    // Output device, channel, returns and latency of hardware instruments.
    const double rate = sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0;
    for (size_t i = 0; i < current->externalProcessors.size() && i < current->trackProcessors.size(); ++i)
        if (const auto& e = current->externalProcessors[i]; e != nullptr && current->trackProcessors[i] != nullptr)
            configureExternalInstrument (*e, current->trackProcessors[i]->getTrack(), rate);

    // Routing and automation change together with the graph they index.
    auto next = std::make_shared<GraphSnapshot> (*current);
    next->busRouting = BusRoutingOrder::compute (*project, current->busIds);
    next->automation = automationPlayback.prepare (*project, current->trackProcessors);
    publishGraph (std::move (next));

    updateArmedTrackBitmask();
}
void AudioEngine::configureExternalInstrument (ExternalInstrumentProcessor& external, const model::Track& track, double rate)
{
    ExternalInstrumentProcessor::Config config;
    config.outputDevice = track.getMidiOutputDevice();
    // A track with no output stored plays to the only enabled one, the output its header
    // shows; the choice is the user's to store.
    if (config.outputDevice.isEmpty())
        if (const auto outputs = midiDeviceManager.getActiveOutputs(); outputs.size() == 1)
            config.outputDevice = outputs.front().identifier;
    config.midiChannel = track.getMidiOutputChannel();
    config.returnLeft = track.getExternalAudioReturnLeft();
    config.returnRight = track.getExternalAudioReturnRight();
    config.latency = ExternalInstrumentProcessor::msToSamples (track.getExternalLatencyMs(), rate);
    external.setConfig (config);
    external.setInputMap (absoluteToCallback);
}
} // namespace kavrodaw
