#include "ai/registry/AgentNames.h"

#include "model/ModelRanges.h"
#include "model/Project.h"

#include <algorithm>

namespace kavrodaw::ai::tools
{
// Named, not anonymous: the folder's sources are compiled together.
namespace agentnames
{
    constexpr int maxLength = model::ranges::maxNameLength;

    juce::String quoted (const juce::String& name)
    {
        return "\"" + (name.length() > 64 ? name.substring (0, 64) + "..." : name) + "\"";
    }
} // namespace agentnames

StoredName cappedName (const juce::String& wanted)
{
    const auto trimmed = wanted.trim();
    if (trimmed.length() <= agentnames::maxLength)
        return { trimmed, {} };
    return { trimmed.substring (0, agentnames::maxLength).trimEnd(),
             "the name was cut to " + juce::String (agentnames::maxLength) + " characters, the longest a name can be" };
}

StoredName uniqueTrackName (const model::Project& project, const juce::String& wanted, const std::vector<juce::Uuid>& except,
                            const juce::StringArray& taken)
{
    auto stored = cappedName (wanted);
    if (stored.name.isEmpty())
        return stored;

    const auto isTaken = [&] (const juce::String& candidate)
    {
        if (taken.contains (candidate, true))
            return true;
        for (const auto& track : project.getTracks())
            if (track != nullptr && std::find (except.begin(), except.end(), track->getId()) == except.end()
                && track->getName().trim().equalsIgnoreCase (candidate))
                return true;
        return false;
    };

    if (! isTaken (stored.name))
        return stored;

    // The number goes after the name, which is cut further when both would be too long.
    for (int n = 2;; ++n)
    {
        const auto suffix = " " + juce::String (n);
        const auto candidate = stored.name.substring (0, agentnames::maxLength - suffix.length()).trimEnd() + suffix;
        if (! isTaken (candidate))
        {
            const auto why = "a track is already named " + agentnames::quoted (stored.name) + ", so this one is named " + agentnames::quoted (candidate);
            return { candidate, stored.note.isNotEmpty() ? stored.note + "; " + why : why };
        }
    }
}

juce::String whyNotABusName (const model::Project& project, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return "A bus needs a name that is not blank; no bus was created";
    if (trimmed.equalsIgnoreCase ("master") || (project.getMasterBus() != nullptr && project.getMasterBus()->getName().trim().equalsIgnoreCase (trimmed)))
        return agentnames::quoted (trimmed) + " names the master bus; no bus was created";
    for (const auto& bus : project.getBuses())
        if (bus != nullptr && bus->getName().trim().equalsIgnoreCase (trimmed))
            return "A bus named " + agentnames::quoted (bus->getName().trim()) + " exists already (bus names are matched ignoring case); no bus was created";
    return {};
}
} // namespace kavrodaw::ai::tools
