#include "app/NameText.h"
#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/AgentNames.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/NameRule.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace
{
model::EditTargets settingsOf (const std::vector<juce::Uuid>& trackIds)
{
    auto targets = model::EditTargets::parts();
    for (const auto& id : trackIds)
        targets.trackSettings (id);
    return targets;
}

/** Sets one value on each listed track that exists; undo gives each track
    recorded by the last perform its own former value back. */
template <typename Value>
class PerTrackValueAction : public model::DAWAction
{
public:
    PerTrackValueAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> trackIds)
        : model::DAWAction (description), project (p), ids (std::move (trackIds))
    {
    }

    bool perform() override
    {
        previous.clear();
        int counter = 1;
        for (const auto& id : ids)
        {
            if (auto* track = project.getTrack (id))
            {
                previous.emplace_back (id, read (*track));
                write (*track, valueFor (counter++, *track));
            }
        }
        tools::touchSettingsOf (project, recordedIds());
        return true;
    }

    bool undo() override
    {
        for (const auto& [id, value] : previous)
            if (auto* track = project.getTrack (id))
                write (*track, value);
        tools::touchSettingsOf (project, recordedIds());
        return true;
    }

    /** The listed tracks' settings. */
    model::EditTargets getTargets() const override { return settingsOf (ids); }

protected:
    virtual Value read (const model::Track&) const = 0;
    virtual void write (model::Track&, const Value&) const = 0;

    /** The value for the n-th existing track (counted from 1), which is the track given. */
    virtual Value valueFor (int n, const model::Track& track) const = 0;

    model::Project& project;
    std::vector<juce::Uuid> ids;

private:
    std::vector<std::pair<juce::Uuid, Value>> previous;

    std::vector<juce::Uuid> recordedIds() const
    {
        std::vector<juce::Uuid> recorded;
        for (const auto& entry : previous)
            recorded.push_back (entry.first);
        return recorded;
    }
};

/** Solos or unsolos the named tracks. */
class SoloAction final : public PerTrackValueAction<bool>
{
public:
    SoloAction (model::Project& p, std::vector<juce::Uuid> ids, bool solo)
        : PerTrackValueAction (solo ? "Solo tracks" : "Unsolo tracks", p, std::move (ids)), value (solo)
    {
    }

    juce::String getToolResultText() const override { return juce::String (value ? "Soloed " : "Unsoloed ") + describeTracks (project, ids) + "."; }
    juce::String getUnchangedText() const override
    {
        return "Nothing was changed: " + describeTracks (project, ids) + (ids.size() == 1 ? " was" : " were") + " already "
               + (value ? "soloed." : "not soloed.");
    }

private:
    bool read (const model::Track& t) const override { return t.isSoloed(); }
    void write (model::Track& t, const bool& v) const override { t.setSoloed (v); }
    bool valueFor (int, const model::Track&) const override { return value; }
    const bool value;
};

class ArmTrackAction final : public PerTrackValueAction<bool>
{
public:
    ArmTrackAction (model::Project& p, std::vector<juce::Uuid> ids, bool arm)
        : PerTrackValueAction (arm ? "Arm tracks" : "Disarm tracks", p, std::move (ids)), value (arm) {}

    bool perform() override
    {
        newlyArmed.clear();
        for (const auto& id : ids)
            if (const auto* track = project.getTrack (id); track != nullptr && value && ! track->isArmed())
                newlyArmed.push_back (id);
        return PerTrackValueAction::perform();
    }

    juce::String getToolResultText() const override
    {
        auto text = juce::String (value ? "Armed " : "Disarmed ") + describeTracks (project, ids) + " for recording.";
        // A recording records the tracks armed when it began: one armed now waits for the next.
        if (! newlyArmed.empty() && project.getTransportState().isRecording())
            text << " A recording is running, and it records only the tracks armed when it began: "
                 << describeTracks (project, newlyArmed) << (newlyArmed.size() == 1 ? " records" : " record")
                 << " nothing in it, and from the next recording on.";
        return text;
    }
    juce::String getUnchangedText() const override
    {
        return "Nothing was changed: " + describeTracks (project, ids) + (ids.size() == 1 ? " was" : " were") + " already "
               + (value ? "armed for recording." : "disarmed.");
    }

private:
    bool read (const model::Track& t) const override { return t.isArmed(); }
    void write (model::Track& t, const bool& v) const override { t.setArmed (v); }
    bool valueFor (int, const model::Track&) const override { return value; }
    bool value;
    std::vector<juce::Uuid> newlyArmed;
};

/** Gives the tracks the names chosen for them, in order; note: what the caller is told
    beyond the step's name (names changed to be kept), or empty. Each perform (a redo too)
    and the undo hold the names to the one name rule, since another road may have named a
    track so meanwhile: the undo gives each track its former name back, numbered when an
    other track has it now. */
class RenameAction final : public model::DAWAction
{
public:
    RenameAction (model::Project& p, std::vector<juce::Uuid> trackIds, juce::StringArray namesToGive, juce::String noteToGive)
        : model::DAWAction ("Rename track"), project (p), ids (std::move (trackIds)), names (std::move (namesToGive)),
          note (std::move (noteToGive)) {}

    juce::String getToolResultText() const override { return note; }
    /** The listed tracks' settings. */
    model::EditTargets getTargets() const override { return settingsOf (ids); }
    juce::String getUnchangedText() const override
    {
        return "Nothing was changed: " + describeTracks (project, ids) + (ids.size() == 1 ? " has that name" : " have those names")
               + " already.";
    }

    bool perform() override
    {
        previous.clear();
        juce::StringArray given;
        int next = 0; // the names are given to the tracks that exist, in order
        for (const auto& id : ids)
        {
            auto* track = project.getTrack (id);
            if (track == nullptr)
                continue;
            const auto chosen = model::NameRule::forTrack (project, names[next++], ids, given);
            if (chosen.isRefused())
                continue;
            previous.emplace_back (id, track->getName());
            track->setName (chosen.name);
            given.add (chosen.name);
        }
        tools::touchSettingsOf (project, renamedIds());
        return true;
    }

    bool undo() override
    {
        juce::StringArray given;
        for (const auto& [id, name] : previous)
            if (auto* track = project.getTrack (id))
            {
                track->setName (model::NameRule::settled (project, model::NameRule::Kind::track, name, {}, ids, given).name);
                given.add (track->getName());
            }
        tools::touchSettingsOf (project, renamedIds());
        return true;
    }

private:
    model::Project& project;
    std::vector<juce::Uuid> ids;
    juce::StringArray names;
    juce::String note;
    std::vector<std::pair<juce::Uuid, juce::String>> previous;

    std::vector<juce::Uuid> renamedIds() const
    {
        std::vector<juce::Uuid> renamed;
        for (const auto& entry : previous)
            renamed.push_back (entry.first);
        return renamed;
    }
};

/** The rename of the tracks to the name: one alone takes it, several take it numbered from 1.
    A name another track has already gets the first free number after it, and a name too long
    to be found again is shortened; the note says which. */
std::unique_ptr<juce::UndoableAction> renameTracks (model::Project& project, std::vector<juce::Uuid> ids, const juce::String& name)
{
    juce::StringArray names, renamed;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto stored = tools::uniqueTrackName (project, ids.size() == 1 ? name : name + " " + juce::String ((int) i + 1), ids, names);
        names.add (stored.name);
        if (const auto* track = project.getTrack (ids[i]))
            renamed.add (model::NameRule::quoted (track->getName()) + " to " + model::NameRule::quoted (stored.name)
                         + (stored.note.isNotEmpty() ? " (" + stored.note + ")" : juce::String()));
    }
    auto note = "Renamed " + renamed.joinIntoString (", ") + ".";
    return std::make_unique<RenameAction> (project, std::move (ids), std::move (names), std::move (note));
}


/** The ids of the tracks an argument object's "track_names" lists; none when the arguments are not an object. */
std::vector<juce::Uuid> namedTrackIds (const model::Project& project, const juce::var& args)
{
    if (! tools::isObject (args))
        return {};
    return resolveTrackIdsByNames (project, tools::get (args, "track_names"));
}

juce::String schemaWith (const juce::String& properties, const juce::String& required)
{
    return juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty + "," + properties + R"j(},"required":["track_names",)j"
           + required + "]}";
}
} // namespace

void registerTrackPropertyActions (ActionRegistry& registry)
{
    tools::addTool (registry, "mute_tracks", ToolLevel::edit, "Mutes/unmutes tracks (supports exclusive mode).",
                    schemaWith (R"j("mute":{"type":"boolean"},"exclusive":{"type":"boolean","description":"If true: apply mute to all tracks EXCEPT those in track_names."})j",
                                R"j("mute")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        auto ids = namedTrackIds (project, args);
                        if (ids.empty())
                            return nullptr;
                        return std::make_unique<BatchMuteAction> (project, std::move (ids), tools::boolean (args, "mute"),
                                                                  tools::boolean (args, "exclusive"));
                    });

    tools::addTool (registry, "solo_tracks", ToolLevel::edit, "Solos/unsolos tracks.",
                    schemaWith (R"j("solo":{"type":"boolean"},"exclusive":{"type":"boolean","description":"If true: apply unsolo to all other tracks first."})j",
                                R"j("solo")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        auto ids = namedTrackIds (project, args);
                        if (ids.empty())
                            return nullptr;
                        // The exclusive mode the schema offers is not one a solo takes: refused, saying so.
                        if (tools::boolean (args, "exclusive"))
                            return tools::refuse ("solo_tracks does not take exclusive true: solo the tracks meant, and unsolo the others "
                                                  "with solo false; nothing was changed");
                        return std::make_unique<SoloAction> (project, std::move (ids), tools::boolean (args, "solo"));
                    });

    tools::addTool (registry, "rename_track", ToolLevel::edit, "Renames one or more tracks.",
                    schemaWith (R"j("new_name":{"type":"string"})j", R"j("new_name")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        auto ids = namedTrackIds (project, args);
                        if (ids.empty())
                            return nullptr;
                        const auto name = tools::text (args, "new_name");
                        if (tools::cappedName (name).name.isEmpty())
                            return tools::refuse ("new_name is blank once control characters are left out; a track needs a name");
                        return renameTracks (project, std::move (ids), NameText::clean (name).trim());
                    });

    tools::addTool (registry, "arm_track", ToolLevel::edit, "Arms or disarms tracks for recording.",
                    schemaWith (R"j("armed":{"type":"boolean"})j", R"j("armed")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        auto ids = namedTrackIds (project, args);
                        if (ids.empty())
                            return nullptr;
                        return std::make_unique<ArmTrackAction> (project, std::move (ids), tools::boolean (args, "armed"));
                    });

    // A mute or a solo may go to every track, asked for as such: never by a word among the names.
    for (const auto* tool : { "mute_tracks", "solo_tracks" })
        registry.setOffersEveryTrack (tool);
    // The song's records alone: made at once while its plug-ins are still made in steps. An
    // arm waits: it reaches the inputs the engine's tracks monitor.
    registry.setChangesRecordsOnly ({ "mute_tracks", "solo_tracks", "rename_track" });
}
} // namespace kavrodaw::ai
