#include "ai/actions/TrackResolution.h"

#include "app/NameText.h"
#include "ai/actions/StockInstruments.h"
#include "ai/registry/ToolSupport.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace trackresolution
{
namespace
{
/** True when the entry would select a track of this name, exactly or by containment (a
    nameless track is selected by no entry). */
bool namesMatch (const juce::String& trackName, const juce::String& entry)
{
    return trackName.isNotEmpty() && (trackName == entry || trackName.contains (entry) || entry.contains (trackName));
}
} // namespace
} // namespace trackresolution

juce::StringArray missingTrackNames (const model::Project& project, const juce::var& names)
{
    juce::StringArray missing;
    const auto* list = names.getArray();
    if (! names.isArray() || list == nullptr)
        return missing;

    juce::StringArray known; // trimmed, lower-cased names of tracks present or to be made
    for (const auto& track : project.getTracks())
        known.add (track->getName().trim().toLowerCase());

    for (const auto& entry : *list)
    {
        if (entry.isArray() || entry.isObject() || entry.isVoid() || entry.isUndefined())
            continue;

        // Read as a name is stored and looked up, so that a name with a tab in it is not
        // taken for a track still to be made.
        const auto name = NameText::clean (entry.toString()).trim();
        const auto lower = name.toLowerCase();
        if (name.isEmpty() || known.contains (lower))
            continue;

        // A name longer than a name can be names no track, so it makes none either.
        if (name.length() > model::ranges::maxNameLength)
            continue;

        // Words for every track, and words that refer back to one ("it"), are no name to
        // give a new track.
        if (selectsEveryTrack (lower) || refersBack (lower))
            continue;

        bool found = false;
        for (const auto& k : known)
            found = found || trackresolution::namesMatch (k, lower);

        if (! found)
        {
            missing.add (name);
            known.add (lower);
        }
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
    }

    // A new track is named by the one name rule (cleaned, cut to the longest name).
    for (const auto& name : missingTrackNames (project, names))
        if (auto* track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Track"),
                                            model::TrackType::instrument, -1))
        {
            created.push_back (track->getId());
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
