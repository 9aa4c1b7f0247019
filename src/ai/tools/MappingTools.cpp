#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace mappingtools
{
namespace
{
enum class Kind
{
    preset,
    sample
};

/** One pool: the settings' global pool or the project's pool of a kind. */
struct Pool
{
    model::Project& project;
    Kind kind;
    bool inProject;

    juce::Array<juce::var> get() const
    {
        if (inProject)
            return kind == Kind::preset ? project.getProjectPresetMappings() : project.getProjectSampleMappings();
        return kind == Kind::preset ? AppSettings::getGlobalPresetMappings() : AppSettings::getGlobalSampleMappings();
    }

    void set (const juce::Array<juce::var>& mappings) const
    {
        if (inProject)
            kind == Kind::preset ? project.setProjectPresetMappings (mappings) : project.setProjectSampleMappings (mappings);
        else
            kind == Kind::preset ? AppSettings::setGlobalPresetMappings (mappings) : AppSettings::setGlobalSampleMappings (mappings);
    }

    juce::String upsert (const juce::var& mapping) const
    {
        if (inProject)
            return kind == Kind::preset ? project.upsertProjectPresetMapping (mapping) : project.upsertProjectSampleMapping (mapping);
        return kind == Kind::preset ? AppSettings::upsertGlobalPresetMapping (mapping) : AppSettings::upsertGlobalSampleMapping (mapping);
    }

    bool remove (const juce::String& id) const
    {
        if (inProject)
            return kind == Kind::preset ? project.removeProjectPresetMapping (id) : project.removeProjectSampleMapping (id);
        return kind == Kind::preset ? AppSettings::removeGlobalPresetMapping (id) : AppSettings::removeGlobalSampleMapping (id);
    }

    /** "preset mappings of the project", "sample mappings of the settings". */
    juce::String describe() const
    {
        return juce::String (kind == Kind::preset ? "preset" : "sample") + " mappings of the " + (inProject ? "project" : "settings");
    }

    /** Why no mapping of the pool has the id, naming the ids there are. */
    juce::String whyNoMapping (const juce::String& id) const
    {
        juce::StringArray ids;
        for (const auto& m : get())
            if (m["id"].toString().isNotEmpty())
                ids.add ("\"" + m["id"].toString() + "\"");
        return "No mapping with id \"" + id.substring (0, 64) + "\" is among the " + describe()
               + (ids.isEmpty() ? juce::String (" (there are none)") : " (their ids are " + ids.joinIntoString (", ") + ")")
               + "; nothing was removed";
    }

    /** A project pool's change is the project's: dirty, and its change message sent. */
    void changed() const
    {
        if (inProject)
            tools::touch (project);
    }
};

/** Saves or removes one mapping in one pool. Undo writes back that pool alone, as
    it was at perform: a change made meanwhile to the other pool stays. */
class MappingAction : public model::DAWAction
{
public:
    MappingAction (const juce::String& description, Pool p) : model::DAWAction (description), pool (p) {}

    bool undo() override
    {
        pool.set (snapshot);
        pool.changed();
        return true;
    }

    juce::String getToolResultText() const override { return failure.isNotEmpty() ? failure : done; }

    /** The settings' pool is not the project's: whether the perform changed it. */
    bool changedOutsideTheProject() const override
    {
        return ! pool.inProject && JsonWriter::toString (juce::var (pool.get()), true) != JsonWriter::toString (juce::var (snapshot), true);
    }
    /** A project pool is among the project's own settings; the settings' pool is nothing of the song. */
    model::EditTargets getTargets() const override
    {
        return pool.inProject ? model::EditTargets::parts().projectSettings() : model::EditTargets::parts();
    }

protected:
    Pool pool;
    juce::Array<juce::var> snapshot;
    /** Why the last perform changed nothing; empty after one that did. */
    juce::String failure;
    /** What the last perform that worked did, naming the mapping and its pool. */
    juce::String done;
};

class SaveMappingAction final : public MappingAction
{
public:
    SaveMappingAction (const juce::String& description, Pool p, juce::var m) : MappingAction (description, p), mapping (std::move (m)) {}

    bool perform() override
    {
        snapshot = pool.get();
        failure = {};
        const auto id = pool.upsert (mapping);
        if (id.isEmpty())
        {
            failure = "The mapping could not be stored among the " + pool.describe() + "; nothing was saved";
            return false;
        }
        done = "Saved the mapping \"" + id.substring (0, 64) + "\" among the " + pool.describe() + ".";
        pool.changed();
        return true;
    }

private:
    const juce::var mapping;
};

class RemoveMappingAction final : public MappingAction
{
public:
    RemoveMappingAction (const juce::String& description, Pool p, juce::String mappingId)
        : MappingAction (description, p), id (std::move (mappingId))
    {
    }

    bool perform() override
    {
        snapshot = pool.get();
        failure = {};
        if (! pool.remove (id))
        {
            failure = pool.whyNoMapping (id);
            return false;
        }
        done = "Removed the mapping \"" + id.substring (0, 64) + "\" from the " + pool.describe() + ".";
        pool.changed();
        return true;
    }

private:
    const juce::String id;
};

bool projectScope (const juce::var& args)
{
    return tools::text (args, "scope").trim().toLowerCase() == "project";
}

/** The call's whole argument object, copied, with its id trimmed: a mapping saved
    as " bass " is the mapping a later call names "bass". */
juce::var storedMapping (const juce::var& args)
{
    auto copy = args.clone();
    if (auto* object = copy.getDynamicObject(); object != nullptr && object->hasProperty ("id"))
        object->setProperty ("id", tools::text (args, "id").trim());
    return copy;
}

ActionRegistry::Factory saveFactory (Kind kind, const char* description)
{
    return [kind, description] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        return std::make_unique<SaveMappingAction> (description, Pool { project, kind, projectScope (args) }, storedMapping (args));
    };
}

ActionRegistry::Factory removeFactory (Kind kind, const char* description)
{
    return [kind, description] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        auto id = tools::text (args, "id").trim();
        if (id.isEmpty())
            return tools::refuse ("id is blank; name the mapping to remove (list_preset_mappings and list_sample_mappings list them)");
        const Pool pool { project, kind, projectScope (args) };
        bool known = false;
        for (const auto& m : pool.get())
            known = known || m["id"].toString() == id;
        if (! known)
            return tools::refuse (pool.whyNoMapping (id));
        return std::make_unique<RemoveMappingAction> (description, pool, std::move (id));
    };
}

constexpr const char* tagArrays = R"j("roles":{"type":"array","items":{"type":"string"}},)j"
                                  R"j("genres":{"type":"array","items":{"type":"string"}},)j"
                                  R"j("moods":{"type":"array","items":{"type":"string"}},)j"
                                  R"j("weight":{"type":"number","minimum":0,"maximum":100})j";

constexpr const char* removeSchema = R"j({"type":"object","properties":{"scope":{"type":"string","enum":["global","project"]},"id":{"type":"string"}},"required":["scope","id"]})j";
constexpr const char* listSchema = R"j({"type":"object","properties":{"scope":{"type":"string","enum":["global","project","effective"]}},"required":[]})j";
} // namespace
} // namespace mappingtools

void registerSessionActions (ActionRegistry& registry)
{
    using namespace mappingtools;

    tools::addTool (registry, "save_preset_mapping", ToolLevel::edit, "Saves or updates a preset mapping in global/project pool.",
                    juce::String (R"j({"type":"object","properties":{"scope":{"type":"string","enum":["global","project"]},)j"
                                  R"j("id":{"type":"string"},"plugin_id":{"type":"string"},"plugin_name":{"type":"string"},)j"
                                  R"j("plugin_format":{"type":"string"},"preset_name":{"type":"string"},)j")
                        // A mapping is stored as the call gives it, members of the caller's own included.
                        + tagArrays + R"j(},"required":["scope","plugin_name"],"additionalProperties":true})j",
                    saveFactory (Kind::preset, "Save preset mapping"));
    tools::addTool (registry, "remove_preset_mapping", ToolLevel::edit, "Removes a preset mapping by id from global/project pool.", removeSchema,
                    removeFactory (Kind::preset, "Remove preset mapping"));
    tools::addTool (registry, "list_preset_mappings", ToolLevel::read, "Lists preset mappings (handled by command processor).", listSchema,
                    sessiontools::report (registry, "list_preset_mappings"));
    tools::addTool (registry, "save_sample_mapping", ToolLevel::edit, "Saves or updates a sample mapping in global/project pool.",
                    juce::String (R"j({"type":"object","properties":{"scope":{"type":"string","enum":["global","project"]},)j"
                                  R"j("id":{"type":"string"},"sample_path":{"type":"string"},"sample_name":{"type":"string"},)j")
                        + tagArrays + R"j(},"required":["scope","sample_path"],"additionalProperties":true})j",
                    saveFactory (Kind::sample, "Save sample mapping"));
    tools::addTool (registry, "remove_sample_mapping", ToolLevel::edit, "Removes a sample mapping by id from global/project pool.", removeSchema,
                    removeFactory (Kind::sample, "Remove sample mapping"));
    tools::addTool (registry, "list_sample_mappings", ToolLevel::read, "Lists sample mappings (handled by command processor).", listSchema,
                    sessiontools::report (registry, "list_sample_mappings"));
}
} // namespace kavrodaw::ai
