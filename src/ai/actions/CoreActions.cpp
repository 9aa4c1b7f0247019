#include "ai/actions/CoreActions.h"

#include "ai/registry/ToolSupport.h"
#include "ai/actions/StockInstruments.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/ProjectNotify.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
//==============================================================================
CreateTracksAction::CreateTracksAction (model::Project& p, std::vector<std::pair<juce::String, model::TrackType>> tracks,
                                        plugins::PluginManager* manager)
    : model::DAWAction ("Create tracks"), project (p), pairs (std::move (tracks)), pluginManager (manager)
{
}

bool CreateTracksAction::perform()
{
    if (pairs.empty())
        return false;

    project.beginStructureBatch();

    if (undone && createdIds.size() == pairs.size())
    {
        // A redo: the tracks undo retired come back as they were, at their places.
        for (size_t i = 0; i < createdIds.size(); ++i)
        {
            if (auto retired = project.takeRetiredTrack (createdIds[i]))
            {
                project.insertTrack (std::move (retired), undoneIndexes[i]);
            }
            else if (auto* track = project.addTrack (pairs[i].first, pairs[i].second, -1))
            {
                createdIds[i] = track->getId();
            }
        }
    }
    else
    {
        createdIds.clear();
        instrumentProblems.clear();
        for (const auto& [name, type] : pairs)
            if (auto* track = project.addTrack (name, type, -1))
            {
                createdIds.push_back (track->getId());
                track->getRouting().setOutputBusId (output);
                if (colourToGive)
                    track->setColor (*colourToGive);
                if (juce::String reason; ! installStockInstrument (*track, pluginManager, reason) || reason.isNotEmpty())
                    instrumentProblems.add ("Track \"" + name + "\": " + reason);
            }
    }

    undone = false;
    project.endStructureBatch();
    project.markDirty();
    return ! createdIds.empty();
}

juce::String CreateTracksAction::getToolResultText() const
{
    // The tracks made, by the names they have, then how a name was changed and what failed.
    juce::StringArray made;
    for (const auto& id : createdIds)
        if (const auto* track = project.getTrack (id))
            made.add (track->getName());
    juce::StringArray lines;
    if (! made.isEmpty())
    {
        const auto kind = pairs.front().second == model::TrackType::folder ? juce::String ("folder track") : juce::String ("track");
        const auto* bus = output.isNull() ? nullptr : project.getBus (output);
        const auto into = bus != nullptr ? ", playing into the bus " + model::NameRule::quoted (bus->getName()) : juce::String();
        lines.add (made.size() == 1 ? "Created the " + kind + " " + quotedNames (made) + into + "."
                                    : "Created " + juce::String (made.size()) + " " + kind + "s: " + quotedNames (made, 12) + into + ".");
    }
    if (const auto notes = describeNotes(); notes.isNotEmpty())
        lines.add (notes);
    return lines.joinIntoString ("\n");
}

juce::String CreateTracksAction::describeNotes() const
{
    auto lines = nameNotes;
    lines.addArray (instrumentProblems);
    return lines.joinIntoString ("\n");
}

bool CreateTracksAction::undo()
{
    project.beginStructureBatch();
    undoneIndexes.assign (createdIds.size(), -1);

    for (size_t i = createdIds.size(); i-- > 0;)
    {
        if (const auto* track = project.getTrack (createdIds[i]))
            undoneIndexes[i] = track->getIndex();
        project.removeTrack (createdIds[i]);
    }

    undone = true;
    project.endStructureBatch();
    project.markDirty();
    return true;
}

//==============================================================================
BatchMuteAction::BatchMuteAction (model::Project& p, std::vector<juce::Uuid> trackIds, bool shouldMute, bool isExclusive)
    : model::DAWAction (shouldMute ? "Mute tracks" : "Unmute tracks"), project (p), ids (std::move (trackIds)),
      mute (shouldMute), exclusive (isExclusive)
{
}

bool BatchMuteAction::perform()
{
    previous.clear();
    for (const auto& track : project.getTracks())
        previous.emplace_back (track->getId(), track->isMuted());

    std::vector<juce::Uuid> written;
    for (const auto& track : project.getTracks())
    {
        const bool isListed = std::find (ids.begin(), ids.end(), track->getId()) != ids.end();
        if (isListed != exclusive)
        {
            track->setMuted (mute);
            written.push_back (track->getId());
        }
    }

    tools::touchSettingsOf (project, written);
    return true;
}

model::EditTargets BatchMuteAction::getTargets() const
{
    auto targets = model::EditTargets::parts();
    for (const auto& id : ids)
        targets.trackSettings (id);
    if (exclusive)
        for (const auto& track : project.getTracks())
            targets.trackSettings (track->getId());
    return targets;
}

juce::String BatchMuteAction::getToolResultText() const
{
    const juce::String verb (mute ? "Muted " : "Unmuted ");
    const auto named = describeTracks (project, ids);
    return exclusive ? verb + "every track but " + named + "." : verb + named + ".";
}

juce::String BatchMuteAction::getUnchangedText() const
{
    const juce::String state (mute ? "muted" : "unmuted");
    const auto named = describeTracks (project, ids);
    return exclusive ? "Nothing was changed: every track but " + named + " was " + state + " already."
                     : "Nothing was changed: " + named + (ids.size() == 1 ? " was " : " were ") + state + " already.";
}

bool BatchMuteAction::undo()
{
    std::vector<juce::Uuid> changed;
    for (const auto& [id, wasMuted] : previous)
        if (auto* track = project.getTrack (id); track != nullptr && track->isMuted() != wasMuted)
        {
            track->setMuted (wasMuted);
            changed.push_back (id);
        }

    tools::touchSettingsOf (project, changed);
    return true;
}

//==============================================================================
CreateBusAction::CreateBusAction (model::Project& p, const juce::String& n, model::BusType t, juce::String noteToGive,
                                  std::optional<juce::Colour> colourToGive)
    : model::DAWAction ("Create bus"), project (p), name (n), note (std::move (noteToGive)), type (t), colour (colourToGive)
{
}

juce::String CreateBusAction::getToolResultText() const
{
    const auto* bus = project.getBus (createdId);
    return "Created the " + juce::String (type == model::BusType::auxSend ? "aux" : "submix") + " bus "
           + model::NameRule::quoted (bus != nullptr ? bus->getName() : name) + (note.isEmpty() ? juce::String() : " (" + note + ")") + ".";
}

bool CreateBusAction::perform()
{
    model::Bus* bus = nullptr;

    if (! createdId.isNull())
        if (auto retired = project.takeRetiredBus (createdId))
            bus = project.insertBus (std::move (retired), undoneIndex);

    if (bus == nullptr)
    {
        bus = project.addBus (name, type);
        if (colour)
            bus->setColor (*colour);
    }

    createdId = bus->getId();
    tools::touch (project);
    return true;
}

bool CreateBusAction::undo()
{
    if (! createdId.isNull())
    {
        undoneIndex = project.indexOfBus (createdId);
        project.removeBus (createdId);
        tools::touch (project);
    }
    return true;
}

//==============================================================================
RouteTrackToBusAction::RouteTrackToBusAction (model::Project& p, const juce::Uuid& track, const juce::Uuid& bus)
    : model::DAWAction ("Route track"), project (p), trackId (track), busId (bus)
{
}

bool RouteTrackToBusAction::perform()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;

    if (! captured)
    {
        previousBusId = track->getRouting().getOutputBusId();
        captured = true;
    }

    track->getRouting().setOutputBusId (busId);
    tools::touch (project);
    return true;
}

bool RouteTrackToBusAction::undo()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;

    track->getRouting().setOutputBusId (previousBusId);
    tools::touch (project);
    return true;
}

//==============================================================================
SetTimeSignatureAction::SetTimeSignatureAction (model::Project& p, int numerator, int denominator)
    : model::DAWAction ("Set time signature"), project (p), newNumerator (juce::jlimit (1, 32, numerator)),
      newDenominator (juce::jlimit (1, 32, denominator))
{
    std::tie (oldNumerator, oldDenominator) = p.getTempoMap().getTimeSignature();
}

bool SetTimeSignatureAction::apply (int numerator, int denominator)
{
    project.getTempoMap().setTimeSignature (numerator, denominator);
    model::markDirtyAndNotifyTimeline (project);
    return true;
}

SetTimeSignatureAction::SetTimeSignatureAction (model::Project& p, int numerator, int denominator, double beat)
    : SetTimeSignatureAction (p, numerator, denominator)
{
    atBeat = beat;
}

bool SetTimeSignatureAction::perform()
{
    if (! atBeat)
        return apply (newNumerator, newDenominator);

    auto& tempoMap = project.getTempoMap();
    const auto& events = tempoMap.getTempoEvents();
    replaced.clear();
    if (events.empty())
        replaced.push_back ({});
    else
        for (auto [k, last] = tempoMap.getMeterRunAtBeat (*atBeat); k <= last; ++k)
            replaced.push_back ({ events[k].positionInBeats, events[k].numerator, events[k].denominator });
    tempoMap.setTimeSignatureAtBeat (*atBeat, newNumerator, newDenominator);
    model::markDirtyAndNotifyTimeline (project);
    return true;
}

bool SetTimeSignatureAction::undo()
{
    if (! atBeat)
        return apply (oldNumerator, oldDenominator);

    // Each event is found again by its position: the meter it had goes back on it alone.
    auto& tempoMap = project.getTempoMap();
    for (const auto& r : replaced)
    {
        const auto index = tempoMap.findEventIndexForBeat (r.positionBeats);
        const auto& events = tempoMap.getTempoEvents();
        if (index < events.size() && std::abs (events[index].positionInBeats - r.positionBeats) < model::tempoEpsilonBeats)
            (void) tempoMap.setEventTimeSignature (index, r.numerator, r.denominator);
    }
    model::markDirtyAndNotifyTimeline (project);
    return true;
}

//==============================================================================
SetMusicalKeyAction::SetMusicalKeyAction (model::Project& p, const juce::String& root, const juce::String& scale)
    : model::DAWAction ("Set musical key"), project (p), oldRoot (p.getKeyRoot()), oldScale (p.getKeyScale()), newRoot (root),
      newScale (scale)
{
}

bool SetMusicalKeyAction::apply (const juce::String& root, const juce::String& scale)
{
    project.setMusicalKey (root, scale);
    project.sendKeyChangeMessage();
    return true;
}

bool SetMusicalKeyAction::perform() { return apply (newRoot, newScale); }
bool SetMusicalKeyAction::undo() { return apply (oldRoot, oldScale); }

//==============================================================================
SetRecordQuantizeAction::SetRecordQuantizeAction (model::Project& p, bool shouldSetEnabled, bool enabled,
                                                  bool shouldSetGrid, double gridBeats)
    : model::DAWAction ("Set record quantize"), project (p), setEnabled (shouldSetEnabled), setGrid (shouldSetGrid),
      oldEnabled (p.recordQuantizeEnabled), newEnabled (shouldSetEnabled ? enabled : p.recordQuantizeEnabled),
      oldGrid (p.recordQuantizeGridBeats),
      newGrid (shouldSetGrid && ! std::isnan (gridBeats) ? juce::jlimit (0.015625, 8.0, gridBeats) : p.recordQuantizeGridBeats)
{
}

bool SetRecordQuantizeAction::perform()
{
    if (setEnabled)
        project.recordQuantizeEnabled = newEnabled;
    if (setGrid)
        project.recordQuantizeGridBeats = newGrid;
    tools::touch (project);
    return true;
}

bool SetRecordQuantizeAction::undo()
{
    project.recordQuantizeEnabled = oldEnabled;
    project.recordQuantizeGridBeats = oldGrid;
    tools::touch (project);
    return true;
}

//==============================================================================
juce::String SetMusicalKeyAction::getToolResultText() const
{
    return "Set the project key to " + project.getKeyRoot() + " " + project.getKeyScale() + ".";
}

juce::String SetTimeSignatureAction::getToolResultText() const
{
    if (atBeat.has_value())
        return "Set the time signature in force at beat " + juce::String (*atBeat, 2) + " to " + juce::String (juce::jlimit (1, 32, newNumerator))
               + "/" + juce::String (juce::jlimit (1, 32, newDenominator)) + ".";
    const auto [numerator, denominator] = project.getTempoMap().getTimeSignature();
    return "Set the time signature to " + juce::String (numerator) + "/" + juce::String (denominator) + ".";
}

juce::String SetRecordQuantizeAction::getToolResultText() const
{
    return juce::String ("Record quantize is ") + (project.recordQuantizeEnabled ? "on" : "off") + ", to a grid of "
           + juce::String (project.recordQuantizeGridBeats, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " beats.";
}

bool SetRecordQuantizeAction::changedOutsideTheProject() const
{
    // The switch and the grid are the session's, not saved with the project.
    return oldEnabled != newEnabled || oldGrid != newGrid;
}
} // namespace kavrodaw::ai
