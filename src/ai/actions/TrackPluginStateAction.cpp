#include "ai/actions/TrackPluginStateAction.h"

#include "ai/registry/ToolSupport.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
TrackPluginStateAction::TrackPluginStateAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> ids)
    : model::DAWAction (description), project (p), trackIds (std::move (ids))
{
}

bool TrackPluginStateAction::perform()
{
    snapshots.clear();
    for (const auto& id : trackIds)
    {
        auto* track = project.getTrack (id);
        auto* state = track != nullptr ? findState (*track) : nullptr;
        if (state == nullptr)
            continue;
        if (auto previous = change (*state))
            snapshots.push_back ({ id, std::move (*previous) });
    }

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

void TrackPluginStateAction::restore()
{
    for (const auto& s : snapshots)
        if (auto* track = project.getTrack (s.trackId))
            if (auto* state = findState (*track))
                state->setState (s.previousState);
}
} // namespace kavrodaw::ai
