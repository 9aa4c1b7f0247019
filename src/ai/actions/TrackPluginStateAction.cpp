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
    for (const auto& address : *addressed)
        if (auto* state = locate (address))
            if (auto previous = change (*state))
                snapshots.push_back ({ address, std::move (*previous) });

    if (snapshots.empty() || ! changedEnough())
    {
        restore();
        snapshots.clear();
        return false;
    }
    tools::touch (project);
    return true;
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
