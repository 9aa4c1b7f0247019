#include "ai/ToolSupport.h"

#include "model/Project.h"

#include <map>

namespace kavrodaw::engine::ai::tools
{
void addTool (ActionRegistry& registry, const juce::String& name, const juce::String& description,
              const juce::String& schemaJson, ActionRegistry::Factory factory, ActionRegistry::FactoryThread factoryThread)
{
    registry.registerAction (name, makeToolDef (name, description, juce::JSON::parse (schemaJson)), std::move (factory),
                             factoryThread);
}

ActionRegistry::Factory definitionOnly()
{
    return [] (model::Project&, model::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
    { return nullptr; };
}

bool isObject (const juce::var& args)
{
    return args.getDynamicObject() != nullptr && ! args.isArray();
}

bool has (const juce::var& args, const char* name)
{
    auto* object = args.getDynamicObject();
    return object != nullptr && object->hasProperty (juce::Identifier (name));
}

juce::var get (const juce::var& args, const char* name)
{
    auto* object = args.getDynamicObject();
    return object != nullptr ? object->getProperty (juce::Identifier (name)) : juce::var();
}

double number (const juce::var& args, const char* name)
{
    const auto value = get (args, name);
    if (value.isVoid() || value.isUndefined() || value.isArray() || value.isObject())
        return 0.0;
    return (double) value;
}

juce::String text (const juce::var& args, const char* name)
{
    const auto value = get (args, name);
    if (value.isVoid() || value.isUndefined() || value.isArray() || value.isObject())
        return {};
    return value.toString();
}

bool boolean (const juce::var& args, const char* name)
{
    const auto value = get (args, name);
    if (value.isVoid() || value.isUndefined() || value.isArray() || value.isObject())
        return false;
    if (value.isDouble())
    {
        const double d = (double) value;
        return std::isfinite (d) && d != 0.0;
    }
    return (bool) value;
}

std::optional<int> toInt (double value)
{
    if (! std::isfinite (value))
        return std::nullopt;

    value = std::trunc (value);
    value = juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
    return (int) value;
}

std::optional<int> integer (const juce::var& args, const char* name)
{
    return toInt (number (args, name));
}

std::optional<double> clamped (double value, double lo, double hi)
{
    if (std::isnan (value))
        return std::nullopt;
    return juce::jlimit (lo, hi, value);
}

std::optional<int> clampedInt (double value, int lo, int hi)
{
    if (std::isnan (value))
        return std::nullopt;
    return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, value));
}

void touch (model::Project& project)
{
    project.markDirty();
    project.sendChangeMessage();
}

TrackClips snapshotClips (const model::Track& track)
{
    TrackClips snapshot { track.getId(), {} };
    snapshot.clips.reserve (track.getClips().size());
    for (const auto& clip : track.getClips())
        if (clip != nullptr)
            snapshot.clips.push_back (*clip);
    return snapshot;
}

void restoreClips (model::Track& track, std::vector<model::Clip>&& saved)
{
    std::map<juce::String, std::unique_ptr<model::Clip>> current;
    std::vector<juce::Uuid> ids;
    for (const auto& clip : track.getClips())
        if (clip != nullptr)
            ids.push_back (clip->getId());
    for (const auto& id : ids)
        if (auto released = track.releaseClip (id))
            current.emplace (id.toString(), std::move (released));
    while (track.getNumClips() > 0)
        track.releaseClip (track.getClip (0)->getId());

    for (auto& restored : saved)
    {
        const auto it = current.find (restored.getId().toString());
        if (it == current.end())
        {
            track.addClip (std::make_unique<model::Clip> (std::move (restored)));
            continue;
        }

        auto object = std::move (it->second);
        current.erase (it);
        const int counter = object->getMidiData() != nullptr ? object->getMidiData()->changeCounter : 0;
        *object = std::move (restored);
        if (auto* midi = object->getMidiData())
            midi->changeCounter = counter + 1;
        track.addClip (std::move (object));
    }
}

ModelBackedAction::ModelBackedAction (const juce::String& description, model::Project& p,
                                      std::unique_ptr<juce::UndoableAction> action)
    : DAWAction (description), project (p), inner (std::move (action))
{
}

bool ModelBackedAction::perform()
{
    if (inner == nullptr || ! inner->perform())
        return false;
    touch (project);
    return true;
}

bool ModelBackedAction::undo()
{
    if (inner == nullptr || ! inner->undo())
        return false;
    touch (project);
    return true;
}
} // namespace kavrodaw::engine::ai::tools
