#include "ai/actions/TrackResolution.h"

#include "app/NameText.h"
#include "ai/actions/StockInstruments.h"
#include "ai/registry/ToolSupport.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
juce::StringArray missingTrackNames (const model::Project& project, const juce::var& names)
{
    juce::StringArray missing;
    const auto* list = names.getArray();
    if (! names.isArray() || list == nullptr)
        return missing;

    juce::StringArray knownKeys; // the keys of the tracks present or to be made
    for (const auto& track : project.getTracks())
        knownKeys.add (NameText::key (track->getName()));

    for (const auto& entry : *list)
    {
        if (entry.isArray() || entry.isObject() || entry.isVoid() || entry.isUndefined())
            continue;

        // Read as a name is stored and looked up, so that a name with a tab in it is not
        // taken for a track still to be made.
        const auto name = NameText::clean (entry.toString()).trim();
        const auto key = NameText::key (name);
        if (name.isEmpty() || knownKeys.contains (key))
            continue;

        // A name longer than a name can be names no track, so it makes none either.
        if (name.length() > model::ranges::maxNameLength)
            continue;

        // Words for every track, and words that refer back to one ("it"), are no name to
        // give a new track; nor is a track's id.
        if (selectsEveryTrack (key) || refersBack (key) || findTrackNamed (project, name) != nullptr)
            continue;

        missing.add (name);
        knownKeys.add (key);
    }
    return missing;
}

std::vector<juce::Uuid> resolveOrCreateTrackIdsByNames (model::Project& project, const juce::var& names)
{
    const auto missing = missingTrackNames (project, names);
    if (! missing.isEmpty())
    {
        project.beginStructureBatch();
        for (const auto& name : missing)
            project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Track"), model::TrackType::instrument, -1);
        project.endStructureBatch();
    }
    return resolveTrackIdsByNames (project, names);
}

TrackCreation::TrackCreation (const juce::var& trackNames, StockInstrumentKind kind) : names (trackNames), instrumentKind (kind) {}

bool TrackCreation::selectsAnything (const model::Project& project) const
{
    return ! resolveTrackIdsByNames (project, names).empty() || ! missingTrackNames (project, names).isEmpty();
}

std::vector<juce::Uuid> TrackCreation::perform (model::Project& project, plugins::PluginManager* pluginManager)
{
    project.beginStructureBatch();

    if (undone)
    {
        // A redo: the tracks the undo retired come back whole, at their places.
        for (size_t i = 0; i < created.size(); ++i)
            if (auto retired = project.takeRetiredTrack (created[i]))
                project.insertTrack (std::move (retired), undoneIndexes[i]);
    }
    else
    {
        created.clear();
        instrumentProblems.clear();
        madeTrackNotes.clear();
    }

    // A new track is named by the one name rule (cleaned, cut to the longest name).
    const auto namesBefore = trackNamesOf (project);
    for (const auto& name : missingTrackNames (project, names))
        if (auto* track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Track"),
                                            model::TrackType::instrument, -1))
        {
            created.push_back (track->getId());
            const auto near = nearestNames (namesBefore, name);
            madeTrackNotes.add ("No track was named " + model::NameRule::quoted (name) + ", so the instrument track "
                                + model::NameRule::quoted (track->getName()) + " was made"
                                + (near.isEmpty() ? juce::String()
                                                  : " (" + juce::String (near.size() == 1 ? "there is " : "there are ") + quotedNames (near) + ")"));
            if (juce::String reason; ! installStockInstrument (*track, pluginManager, instrumentKind, reason) || reason.isNotEmpty())
                instrumentProblems.add ("Track \"" + track->getName() + "\": " + reason);
        }

    undone = false;
    project.endStructureBatch();
    return resolveTrackIdsByNames (project, names);
}

void TrackCreation::undo (model::Project& project)
{
    project.beginStructureBatch();
    undoneIndexes.assign (created.size(), -1);

    for (size_t i = created.size(); i-- > 0;)
    {
        if (const auto* track = project.getTrack (created[i]))
            undoneIndexes[i] = track->getIndex();
        project.removeTrack (created[i]);
    }

    undone = true;
    project.endStructureBatch();
}
} // namespace kavrodaw::ai
