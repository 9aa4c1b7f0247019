#include "ai/actions/TrackPluginStateAction.h"

#include "ai/registry/ToolSupport.h"
#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Project.h"

#include <algorithm>

namespace kavrodaw::ai
{
TrackPluginStateAction::TrackPluginStateAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> ids,
                                                AudioEngine* e)
    : model::DAWAction (description), project (p), trackIds (std::move (ids)), engine (e)
{
}

bool TrackPluginStateAction::perform()
{
    if (! addressed)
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
    reached.clear();
    unchanged.clear();
    failed = false;
    for (const auto& address : *addressed)
        if (auto* state = locate (address))
        {
            const auto* track = project.getTrack (address.trackId);
            current = juce::String (address.instrument ? "the instrument \"" : "the insert \"") + state->getPluginName() + "\" of track \""
                      + (track != nullptr ? track->getName() : juce::String()) + "\"";
            const int notes = unchanged.size();
            if (auto previous = change (*state))
            {
                snapshots.push_back ({ address, std::move (*previous) });
                reached.add (current);
            }
            else if (unchanged.size() == notes)
            {
                noteUnchanged ("its plug-in is not installed here or could not be loaded");
            }
        }

    if (snapshots.empty() || ! changedEnough())
    {
        // Why, track by track: a track without the record, or what change noted.
        for (const auto& id : trackIds)
            if (auto* track = project.getTrack (id); track != nullptr
                && std::none_of (addressed->begin(), addressed->end(), [&id] (const Address& a) { return a.trackId == id; }))
                unchanged.add ("track \"" + track->getName() + "\" has " + whatIsMissing());
        failed = true;
        restore();
        snapshots.clear();
        return false;
    }
    tools::touch (project);
    return true;
}

void TrackPluginStateAction::noteUnchanged (const juce::String& why)
{
    unchanged.addIfNotAlreadyThere (current + ": " + why);
}

juce::String TrackPluginStateAction::getToolResultText() const
{
    if (failed)
        return (unchanged.isEmpty() ? juce::String ("Nothing on the named tracks could be changed") : unchanged.joinIntoString ("; "))
               + "; nothing was changed.";
    return reached.isEmpty() ? juce::String() : getDescription() + ": " + reached.joinIntoString (", ") + ".";
}

bool TrackPluginStateAction::undo()
{
    restore();
    tools::touch (project);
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

void TrackPluginStateAction::restore()
{
    for (const auto& s : snapshots)
        if (auto* state = locate (s.where))
            state->setState (s.previousState);
}
} // namespace kavrodaw::ai
