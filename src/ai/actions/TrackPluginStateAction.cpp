#include "ai/actions/TrackPluginStateAction.h"

#include "ai/registry/ToolSupport.h"
#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

#include <algorithm>

namespace kavrodaw::ai
{
namespace
{
    /** The settings a new instance of the record's plug-in holds: what a record without data
        plays. Empty when the catalogue does not know the plug-in or no instance could be made. */
    juce::MemoryBlock pluginsOwnState (plugins::PluginManager& manager, const model::PluginState& state)
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        const auto description = manager.findPluginForState (state);
        if (! description)
            return {};
        plugins::PluginHost copy;
        if (! copy.loadPlugin (manager, *description, sampleRate, blockSize))
            return {};
        return copy.getState();
    }
} // namespace

TrackPluginStateAction::TrackPluginStateAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> ids,
                                                AudioEngine* e, plugins::PluginManager* catalogue)
    : model::DAWAction (description), project (p), trackIds (std::move (ids)), engine (e), manager (catalogue)
{
}

model::EditTargets TrackPluginStateAction::getTargets() const
{
    auto targets = model::EditTargets::parts();
    for (const auto& id : trackIds)
        targets.trackPlugins (id);
    return targets;
}

bool TrackPluginStateAction::perform()
{
    const bool first = ! addressed.has_value();
    changedNothing = false;
    if (first)
    {
        copyLiveStatesToModel();
        addressed.emplace();
        for (const auto& id : trackIds)
        {
            auto* track = project.getTrack (id);
            const auto* state = track != nullptr ? findState (*track) : nullptr;
            if (state == nullptr)
                continue;
            const bool instrument = state == track->getInstrumentPlugin();
            addressed->push_back ({ id, instrument, instrument ? juce::Uuid::null() : state->getId() });
        }
    }

    snapshots.clear();
    bool moved = false;
    reached.clear();
    unchanged.clear();
    failed = false;
    for (const auto& address : *addressed)
    {
        if (auto* state = locate (address))
        {
            const auto* track = project.getTrack (address.trackId);
            current = juce::String (address.instrument ? "the instrument \"" : "the insert \"") + state->getPluginName() + "\" of track \""
                      + (track != nullptr ? track->getName() : juce::String()) + "\"";
            const int notes = unchanged.size();
            if (auto previous = change (*state))
            {
                // A record without data played its plug-in's own settings.
                auto played = *previous;
                if (played.isEmpty() && manager != nullptr)
                    played = pluginsOwnState (*manager, *state);
                moved = moved || played.isEmpty() || state->getStateData() != played;
                snapshots.push_back ({ address, std::move (*previous) });
                reached.add (current);
            }
            else if (unchanged.size() == notes)
            {
                noteUnchanged ("its plug-in is not installed here or could not be loaded");
            }
        }
    }

    // Why, track by track, a named track was left as it was: it lacks the record, or
    // change noted why. A call that changed other tracks says so too.
    for (const auto& id : trackIds)
        if (auto* track = project.getTrack (id); track != nullptr
            && std::none_of (addressed->begin(), addressed->end(), [&id] (const Address& a) { return a.trackId == id; }))
            unchanged.addIfNotAlreadyThere ("track \"" + track->getName() + "\" has " + whatIsMissing());

    if (snapshots.empty() || ! changedEnough())
    {
        failed = true;
        (void) restore();
        snapshots.clear();
        return false;
    }
    if (! moved && first)
    {
        (void) restore();
        snapshots.clear();
        changedNothing = true;
        return true;
    }
    tools::touchInserts (project);
    return true;
}

void TrackPluginStateAction::noteUnchanged (const juce::String& why)
{
    unchanged.addIfNotAlreadyThere (current + ": " + why);
}

juce::String TrackPluginStateAction::getToolResultText() const
{
    if (changedNothing)
        return "Nothing was changed: " + (reached.isEmpty() ? juce::String ("the plug-in") : reached.joinIntoString (", "))
               + " already held these settings.";
    if (failed)
        return (unchanged.isEmpty() ? juce::String ("Nothing on the named tracks could be changed") : unchanged.joinIntoString ("; "))
               + "; nothing was changed.";
    if (reached.isEmpty())
        return {};
    return getDescription() + ": " + reached.joinIntoString (", ") + "."
           + (unchanged.isEmpty() ? juce::String() : " Left as it was: " + unchanged.joinIntoString ("; ") + ".");
}

bool TrackPluginStateAction::undo()
{
    if (snapshots.empty())
        return true; // a perform that changed nothing has nothing to put back
    if (! restore())
    {
        model::ActionExecutor::noteThatAStepsObjectIsGone ("Nothing to undo: the plug-in that \"" + getDescription()
                                                           + "\" changed is no longer on its track");
        return false;
    }
    tools::touchInserts (project);
    return true;
}

model::PluginState* TrackPluginStateAction::locate (const Address& address) const
{
    auto* track = project.getTrack (address.trackId);
    if (track == nullptr)
        return nullptr;
    if (address.instrument)
        return track->getInstrumentPlugin();
    return address.insertId.isNull() ? nullptr : track->getInsertChain().find (address.insertId);
}

void TrackPluginStateAction::copyLiveStatesToModel() const
{
    if (engine == nullptr)
        return;
    for (const auto& processor : engine->getProcessors())
        if (processor != nullptr
            && std::find (trackIds.begin(), trackIds.end(), processor->getTrack().getId()) != trackIds.end())
            processor->syncHostStatesToModel();
}

bool TrackPluginStateAction::restore()
{
    bool any = false;
    for (const auto& s : snapshots)
        if (auto* state = locate (s.where))
        {
            state->setState (s.previousState);
            any = true;
        }
    return any;
}
} // namespace kavrodaw::ai
