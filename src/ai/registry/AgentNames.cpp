#include "ai/registry/AgentNames.h"

#include "model/NameRule.h"
#include "model/Project.h"

namespace kavrodaw::ai::tools
{
StoredName cappedName (const juce::String& wanted)
{
    const auto capped = model::NameRule::capped (wanted);
    return { capped.name, capped.note };
}

StoredName uniqueTrackName (const model::Project& project, const juce::String& wanted, const std::vector<juce::Uuid>& except,
                            const juce::StringArray& taken)
{
    const auto choice = model::NameRule::forTrack (project, wanted, except, taken);
    return { choice.name, choice.note };
}

juce::String whyNotABusName (const model::Project& project, const juce::String& name)
{
    const auto choice = model::NameRule::choose (project, model::NameRule::Kind::bus, name, model::NameRule::WhenTaken::refuse);
    return choice.isRefused() ? choice.refusal + "; no bus was created" : juce::String();
}
} // namespace kavrodaw::ai::tools
