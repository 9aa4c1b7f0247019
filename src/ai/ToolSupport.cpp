#include "ai/ToolSupport.h"

#include "model/Project.h"

namespace kavrodaw::engine::ai::tools
{
void addTool (ActionRegistry& registry, const juce::String& name, const juce::String& description,
              const juce::String& schemaJson, ActionRegistry::Factory factory)
{
    registry.registerAction (name, makeToolDef (name, description, juce::JSON::parse (schemaJson)), std::move (factory));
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

void touch (model::Project& project)
{
    project.markDirty();
    project.sendChangeMessage();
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
