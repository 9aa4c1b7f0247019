#include "model/Project.h"

#include "model/MusicalKey.h"

#include "app/Logger.h"
#include "app/EpochReclaimer.h"
#include "app/NameText.h"
#include "app/ReleaseQueue.h"
#include "model/NameRule.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
namespace
{
bool isObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

/** A copy of the object with all its properties. */
juce::var copyObject (const juce::var& v)
{
    auto* source = v.getDynamicObject();
    auto* copy = new juce::DynamicObject(); // owned by the returned var
    for (const auto& p : source->getProperties())
        copy->setProperty (p.name, p.value);
    return juce::var (copy);
}

juce::String newIdText()
{
    return juce::Uuid().toString();
}

juce::Array<juce::var> sanitiseMappings (const juce::Array<juce::var>& mappings)
{
    juce::Array<juce::var> result;
    for (const auto& m : mappings)
    {
        if (! isObject (m))
            continue;

        auto copy = copyObject (m);
        if (copy.getProperty ("id", {}).toString().isEmpty())
            copy.getDynamicObject()->setProperty ("id", newIdText());

        result.add (copy);
    }
    return result;
}

juce::String upsertMapping (juce::Array<juce::var>& list, const juce::var& mapping)
{
    if (! isObject (mapping))
        return {};

    auto copy = copyObject (mapping);
    auto id = copy.getProperty ("id", {}).toString().trim();
    if (id.isEmpty())
    {
        id = newIdText();
        copy.getDynamicObject()->setProperty ("id", id);
    }

    for (auto& existing : list)
    {
        if (existing.getProperty ("id", {}).toString() == id)
        {
            existing = copy;
            return id;
        }
    }

    list.add (copy);
    return id;
}

/** Shared ownership of a model object whose last owner may let go on any thread
    (the reclaimer frees where it collects): a track takes its live plug-in with it,
    which must go on the message thread.
*/
template <typename T>
std::shared_ptr<T> destroyedOnMessageThread (std::unique_ptr<T> object)
{
    return std::shared_ptr<T> (object.release(), [] (T* doomed)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
            delete doomed;
        else
            juce::MessageManager::callAsync ([doomed] { delete doomed; });
    });
}

bool removeMapping (juce::Array<juce::var>& list, const juce::String& id)
{
    bool removed = false;
    for (int i = list.size(); --i >= 0;)
    {
        if (list.getReference (i).getProperty ("id", {}).toString() == id)
        {
            list.remove (i);
            removed = true;
        }
    }
    return removed;
}
} // namespace

//==============================================================================
Project::Project() : Project ("Untitled Project") {}

Project::Project (const juce::String& name)
{
    initialiseMembers (name);
}

Project::~Project() = default;

void Project::initialiseMembers (const juce::String& name)
{
    metadata = ProjectMetadata();
    metadata.name = name;
    markerTrack = std::make_unique<MarkerTrack> ("Markers");
    patternLibrary = std::make_unique<PatternLibrary>();
    initializeMasterBus();
}

//==============================================================================
void Project::setMetadata (const ProjectMetadata& newMetadata)
{
    metadata = newMetadata;
    markDirty();
}

void Project::setRunningAudioSettings (double sampleRate, int bufferSize)
{
    if (std::isfinite (sampleRate) && sampleRate >= 8000.0 && sampleRate <= 768000.0)
        metadata.sampleRate = sampleRate;
    if (bufferSize >= 16 && bufferSize <= 65536)
        metadata.bufferSize = bufferSize;
}

void Project::setName (const juce::String& name)
{
    metadata.name = name;
    markDirty();
}

void Project::setAuthor (const juce::String& author)
{
    metadata.author = author;
    markDirty();
}

void Project::setDescription (const juce::String& description)
{
    metadata.description = description;
    markDirty();
}

void Project::setMusicalKey (const juce::String& root, const juce::String& scale)
{
    // A root is spelt as a key is written ("Eb", "F#"), never "EB"; text that is no root is
    // kept upper-cased as it came.
    auto r = MusicalKey::normaliseRoot (root).value_or (root.trim().toUpperCase());
    if (r.isEmpty())
        r = "C";

    auto s = scale.trim().toLowerCase();
    if (s != "major" && s != "minor" && s != "pentatonic")
        s = "minor";

    metadata.keyRoot = r;
    metadata.keyScale = s;
    markDirty();
}

double Project::getTempo() const
{
    return tempoMap.getTempo();
}

void Project::setTempo (double bpm)
{
    tempoMap.setTempo (bpm);
    markDirty();
}

void Project::syncMetadataSnapshotFromModel()
{
    metadata.tempo = tempoMap.getTempo();
    const auto sig = tempoMap.getTimeSignature();
    metadata.timeSigNumerator = sig.first;
    metadata.timeSigDenominator = sig.second;
    metadata.formatVersion = currentFormatVersion;
}

//==============================================================================
void Project::markDirty()
{
    const bool was = std::exchange (dirty, true);
    ++changeCount;
    ++dirtyMarks;
    metadata.modifiedTime = juce::Time::getCurrentTime();
    if (! was)
        tellOfSavedState();
}

void Project::tellOfSavedState()
{
    // Listeners come and go on the message thread: a mark made anywhere else is read on its
    // readers' own turns (the window's title on its timer).
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto current = listeners;
    for (auto* l : current)
        if (listeners.contains (l))
            l->projectSavedStateChanged (*this);
}

bool Project::hasUnsavedChanges (Untaken what) const
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A question about the project's changes is a read of it: like a read of a plug-in's
        // record, it takes in first what was changed and not taken yet. A copy, so listeners
        // may detach themselves while being told.
        const auto current = listeners;
        for (auto* l : current)
            if (listeners.contains (l))
                l->projectAskedForUnsavedChanges (const_cast<Project&> (*this), what);
    }
    return dirty;
}

void Project::setDirty (bool shouldBeDirty)
{
    if (shouldBeDirty)
        markDirty();
    else
        markClean();
}

void Project::updateModifiedTime()
{
    metadata.modifiedTime = juce::Time::getCurrentTime();
}

//==============================================================================
Track* Project::addTrack (const juce::String& name, TrackType type, int index)
{
    return placeTrack (std::make_unique<Track> (name, type), index);
}

Track* Project::insertTrack (std::unique_ptr<Track> track, int index)
{
    if (track == nullptr)
        return nullptr;

    // A track coming back finds its name as it left it; a road that made a track since may have given it.
    if (const auto name = NameRule::settled (*this, NameRule::Kind::track, track->getName(), {}, { track->getId() }).name;
        name != track->getName())
        track->setName (name);
    return placeTrack (std::move (track), index);
}

Track* Project::placeTrack (std::unique_ptr<Track> track, int index)
{
    if (track == nullptr)
        return nullptr;

    auto* raw = track.get();
    if (index >= 0 && index < (int) tracks.size())
        tracks.insert (tracks.begin() + index, std::move (track));
    else
        tracks.push_back (std::move (track));

    reindexTracks();
    notifyStructureChanged();
    markDirty();
    return raw;
}

bool Project::removeTrack (const juce::Uuid& id)
{
    if (auto* leaving = getTrack (id))
        tellTrackAboutToBeRemoved (*leaving);
    else
        return false;

    // Looked up again: a listener may have changed the list while it was told.
    auto it = std::find_if (tracks.begin(), tracks.end(), [&] (const auto& t) { return t->getId() == id; });
    if (it == tracks.end())
        return false;

    auto& track = **it;
    if (track.hasParent())
        if (auto* parent = getTrack (track.getParentTrackId()))
            parent->removeChildTrackId (track.getId());

    if (track.isFolderTrack())
        for (const auto& childId : track.getChildTrackIds())
            if (auto* child = getTrack (childId))
                if (child->getParentTrackId() == track.getId())
                    child->setParentTrackId (juce::Uuid::null());

    retiredTracks.push_back (std::move (*it));
    tracks.erase (it);

    reindexTracks();
    notifyStructureChanged();
    markDirty();
    return true;
}

bool Project::removeTrack (int index)
{
    if (auto* t = getTrackByIndex (index))
        return removeTrack (t->getId());

    return false;
}

void Project::tellTrackAboutToBeRemoved (Track& track)
{
    // What its plug-ins play goes with it: an undo brings back what was heard, not the last save.
    track.takeLivePluginStates();
    // A copy, so listeners may detach themselves while being told.
    const auto current = listeners;
    for (auto* l : current)
        if (listeners.contains (l))
            l->trackAboutToBeRemoved (*this, track);
}

void Project::clearTracks()
{
    std::vector<Track*> leaving;
    for (auto& t : tracks)
        if (t != nullptr)
            leaving.push_back (t.get());
    for (auto* t : leaving)
        tellTrackAboutToBeRemoved (*t);

    for (auto& t : tracks)
        retiredTracks.push_back (std::move (t));

    tracks.clear();
    reindexTracks();
}

void Project::moveTrack (int from, int to)
{
    if (from < 0 || from >= (int) tracks.size())
        return;

    auto track = std::move (tracks[(size_t) from]);
    tracks.erase (tracks.begin() + from);
    to = juce::jlimit (0, (int) tracks.size(), to);
    tracks.insert (tracks.begin() + to, std::move (track));

    reindexTracks();
    notifyStructureChanged();
    markDirty();
}

Track* Project::getTrack (const juce::Uuid& id)
{
    for (auto& t : tracks)
        if (t->getId() == id)
            return t.get();

    return nullptr;
}

const Track* Project::getTrack (const juce::Uuid& id) const
{
    return const_cast<Project*> (this)->getTrack (id);
}

Track* Project::getTrackByIndex (int index)
{
    return juce::isPositiveAndBelow (index, (int) tracks.size()) ? tracks[(size_t) index].get() : nullptr;
}

const Track* Project::getTrackByIndex (int index) const
{
    return const_cast<Project*> (this)->getTrackByIndex (index);
}

Track* Project::getTrackByName (const juce::String& name)
{
    // Names are compared as stored and in any case (NameText::key); a blank name names no track.
    const auto wanted = NameText::key (name);
    if (wanted.isEmpty())
        return nullptr;
    for (auto& t : tracks)
        if (NameText::key (t->getName()) == wanted)
            return t.get();

    return nullptr;
}

void Project::reindexTracks()
{
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i]->setIndex ((int) i);
}

Track* Project::findTrackOwningClip (const juce::Uuid& clipId)
{
    for (auto& t : tracks)
        if (t->getClip (clipId) != nullptr)
            return t.get();

    return nullptr;
}

Clip* Project::findClip (const juce::Uuid& clipId)
{
    if (auto* t = findTrackOwningClip (clipId))
        return t->getClip (clipId);

    return nullptr;
}

//==============================================================================
Bus* Project::addBus (const juce::String& name, BusType type)
{
    buses.push_back (std::make_unique<Bus> (name, type));
    auto* bus = buses.back().get();
    reindexBuses();
    sendChangeMessage();
    markDirty();
    return bus;
}

bool Project::removeBus (const juce::Uuid& id)
{
    auto it = std::find_if (buses.begin(), buses.end(), [&] (const auto& b) { return b->getId() == id; });
    if (it == buses.end())
        return false;

    // What its plug-ins play goes with it: an undo brings back what was heard, not the last save.
    (*it)->takeLivePluginStates();
    // Kept alive like removed tracks: processors of a published graph may still
    // point at it until the engine has rebuilt.
    retiredBuses.push_back (std::move (*it));
    buses.erase (it);
    reindexBuses();
    sendChangeMessage();
    markDirty();
    return true;
}

bool Project::setBusOutput (const juce::Uuid& busId, const juce::Uuid& outputBusId)
{
    auto* bus = getBus (busId);
    if (bus == nullptr)
        return false;

    if (wouldCreateBusCycle (busId, outputBusId))
    {
        const auto* output = getBus (outputBusId);
        Logger::warning ("Project::setBusOutput: routing bus \"" + bus->getName() + "\" to \""
                         + (output != nullptr ? output->getName() : outputBusId.toString())
                         + "\" would create a feedback cycle; routing unchanged");
        return false;
    }

    bus->getRouting().setOutputBusId (outputBusId);
    sendChangeMessage();
    markDirty();
    return true;
}

Bus* Project::getBus (const juce::Uuid& id)
{
    for (auto& b : buses)
        if (b->getId() == id)
            return b.get();

    return nullptr;
}

Bus* Project::getBusByName (const juce::String& name)
{
    // Names are compared as stored and in any case (NameText::key); a blank name names no bus.
    const auto wanted = NameText::key (name);
    if (wanted.isEmpty())
        return nullptr;
    for (auto& b : buses)
        if (NameText::key (b->getName()) == wanted)
            return b.get();

    return nullptr;
}

Bus* Project::getBusByIndex (int index)
{
    return juce::isPositiveAndBelow (index, (int) buses.size()) ? buses[(size_t) index].get() : nullptr;
}

void Project::initializeMasterBus()
{
    masterBus = std::make_unique<Bus> ("Master", BusType::master);
}

//==============================================================================
void Project::sendChangeMessage()
{
    ++contentChanges;
    juce::ChangeBroadcaster::sendChangeMessage();
}

void Project::sendSynchronousChangeMessage()
{
    ++contentChanges;
    juce::ChangeBroadcaster::sendSynchronousChangeMessage();
}

void Project::sendLevelChangeMessage()
{
    juce::ChangeBroadcaster::sendChangeMessage();
}

void Project::sendKeyChangeMessage()
{
    juce::ChangeBroadcaster::sendChangeMessage();
}

void Project::sendTimelineChangeMessage()
{
    ++timelineChanges;
    juce::ChangeBroadcaster::sendChangeMessage();
}

void Project::sendInsertChangeMessage()
{
    ++insertChanges;
    juce::ChangeBroadcaster::sendChangeMessage();
}

void Project::sendSynchronousInsertChangeMessage()
{
    ++insertChanges;
    juce::ChangeBroadcaster::sendSynchronousChangeMessage();
}

void Project::sendTrackSettingsChangeMessage (const std::vector<juce::Uuid>& trackIds)
{
    ++trackSettingsChanges;
    for (const auto& id : trackIds)
    {
        auto known = std::find_if (trackSettingsStamps.begin(), trackSettingsStamps.end(),
                                   [&id] (const auto& stamp) { return stamp.first == id; });
        if (known != trackSettingsStamps.end())
            known->second = trackSettingsChanges;
        else
            trackSettingsStamps.emplace_back (id, trackSettingsChanges);
    }
    juce::ChangeBroadcaster::sendChangeMessage();
}

std::vector<juce::Uuid> Project::getTracksWithSettingsChangedSince (juce::uint64 since) const
{
    std::vector<juce::Uuid> ids;
    for (const auto& [id, stamp] : trackSettingsStamps)
        if (stamp > since)
            ids.push_back (id);
    return ids;
}

void Project::sendStructureMessage()
{
    structureChangePending = false;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        sendSynchronousChangeMessage();
    else
        sendChangeMessage();
}

void Project::notifyStructureChanged()
{
    if (structureBatchDepth > 0)
    {
        structureChangePending = true;
        return;
    }

    sendStructureMessage();
}

void Project::beginStructureBatch()
{
    ++structureBatchDepth;
}

void Project::endStructureBatch()
{
    if (structureBatchDepth <= 0)
        return;

    if (--structureBatchDepth == 0 && structureChangePending)
        sendStructureMessage();
}

//==============================================================================
void Project::setProjectPresetMappings (const juce::Array<juce::var>& mappings)
{
    presetMappings = sanitiseMappings (mappings);
    markDirty();
}

void Project::setProjectSampleMappings (const juce::Array<juce::var>& mappings)
{
    sampleMappings = sanitiseMappings (mappings);
    markDirty();
}

juce::String Project::upsertProjectPresetMapping (const juce::var& mapping)
{
    auto id = upsertMapping (presetMappings, mapping);
    if (id.isNotEmpty())
        markDirty();
    return id;
}

juce::String Project::upsertProjectSampleMapping (const juce::var& mapping)
{
    auto id = upsertMapping (sampleMappings, mapping);
    if (id.isNotEmpty())
        markDirty();
    return id;
}

bool Project::removeProjectPresetMapping (const juce::String& id)
{
    const bool removed = removeMapping (presetMappings, id);
    if (removed)
        markDirty();
    return removed;
}

bool Project::removeProjectSampleMapping (const juce::String& id)
{
    const bool removed = removeMapping (sampleMappings, id);
    if (removed)
        markDirty();
    return removed;
}

//==============================================================================
void Project::createNewEmpty (const juce::String& name)
{
    prepareForContentReplacement();
    metadata = ProjectMetadata();
    metadata.name = name;
    tracks.clear();
    buses.clear();
    transportState = TransportState();
    tempoMap = TempoMap();
    markerTrack = std::make_unique<MarkerTrack> ("Markers");
    patternLibrary = std::make_unique<PatternLibrary>();
    presetMappings.clear();
    sampleMappings.clear();
    vcaGroups.clear();
    initializeMasterBus();
    reindexTracks();
    loadedNewerFormatVersion = 0;
    loadedNewerFormatPath = {};
    markClean();

    callContentReplaced();
}

void Project::prepareForContentReplacement()
{
    // A copy, so listeners may detach themselves while being told.
    const auto current = listeners;
    for (auto* l : current)
        if (listeners.contains (l))
            l->projectContentAboutToBeReplaced (*this);

    // An audio block that began before the listeners let go may still be reading
    // these objects: they are retired, never destroyed here.
    if (releaseQueue != nullptr)
    {
        // Let go of a few at a time on later turns, after the processors that play them (the
        // engine's graph, which the listeners withdrew). The retired ones go too: the history
        // whose undo would bring them back goes with this content.
        for (auto* list : { &tracks, &retiredTracks })
        {
            for (auto& t : *list)
                releaseQueue->add (std::shared_ptr<Track> (std::move (t)));
            list->clear();
        }
        for (auto* list : { &buses, &retiredBuses })
        {
            for (auto& b : *list)
                releaseQueue->add (std::shared_ptr<Bus> (std::move (b)));
            list->clear();
        }
        releaseQueue->add (std::shared_ptr<Bus> (std::move (masterBus)));
        return;
    }

    auto& reclaimer = EpochReclaimer::getShared();

    for (auto& t : tracks)
        if (t != nullptr)
            reclaimer.retire (destroyedOnMessageThread (std::move (t)));
    tracks.clear();

    for (auto& b : buses)
        if (b != nullptr)
            reclaimer.retire (destroyedOnMessageThread (std::move (b)));
    buses.clear();

    if (masterBus != nullptr)
        reclaimer.retire (destroyedOnMessageThread (std::move (masterBus)));

    reclaimer.collect();
}

void Project::callContentReplaced()
{
    ++contentChanges;
    ++insertChanges;
    trackSettingsStamps.clear();
    // A copy, so listeners may detach themselves while being told.
    const auto current = listeners;
    for (auto* l : current)
        if (listeners.contains (l))
            l->projectContentReplaced (*this);
}

//==============================================================================
VCAGroup* Project::addVCAGroup (const juce::String& name)
{
    vcaGroups.push_back (std::make_unique<VCAGroup> (name));
    auto* group = vcaGroups.back().get();
    notifyStructureChanged();
    markDirty();
    return group;
}

bool Project::removeVCAGroup (const juce::Uuid& id)
{
    auto it = std::find_if (vcaGroups.begin(), vcaGroups.end(), [&] (const auto& g) { return g->getId() == id; });
    if (it == vcaGroups.end())
        return false;

    for (const auto& trackId : (*it)->getLinkedTrackIds())
        if (auto* t = getTrack (trackId))
            t->removeVCAGroupId (id);

    vcaGroups.erase (it);
    notifyStructureChanged();
    markDirty();
    return true;
}

VCAGroup* Project::insertVCAGroup (std::unique_ptr<VCAGroup> group, int index)
{
    if (group == nullptr || group->getId().isNull() || getVCAGroup (group->getId()) != nullptr)
        return nullptr;

    if (const auto name = NameRule::settled (*this, NameRule::Kind::vcaGroup, group->getName(), {}, { group->getId() }).name;
        name != group->getName())
        group->setName (name);

    const auto size = (int) vcaGroups.size();
    const auto at = (index < 0 || index > size) ? size : index;
    auto* inserted = vcaGroups.insert (vcaGroups.begin() + at, std::move (group))->get();

    for (const auto& trackId : inserted->getLinkedTrackIds())
        if (auto* t = getTrack (trackId))
            t->addVCAGroupId (inserted->getId());

    notifyStructureChanged();
    markDirty();
    return inserted;
}

int Project::indexOfVCAGroup (const juce::Uuid& id) const
{
    for (size_t i = 0; i < vcaGroups.size(); ++i)
        if (vcaGroups[i]->getId() == id)
            return (int) i;

    return -1;
}

VCAGroup* Project::getVCAGroup (const juce::Uuid& id)
{
    for (auto& g : vcaGroups)
        if (g->getId() == id)
            return g.get();

    return nullptr;
}

const VCAGroup* Project::getVCAGroup (const juce::Uuid& id) const
{
    return const_cast<Project*> (this)->getVCAGroup (id);
}

VCAGroup* Project::getVCAGroupByName (const juce::String& name)
{
    const auto wanted = NameText::key (name);
    if (wanted.isEmpty())
        return nullptr;
    for (auto& g : vcaGroups)
        if (NameText::key (g->getName()) == wanted)
            return g.get();

    return nullptr;
}

std::vector<VCAGroup*> Project::getVCAGroupsForTrack (const juce::Uuid& trackId) const
{
    std::vector<VCAGroup*> result;
    for (const auto& g : vcaGroups)
        if (g->hasLinkedTrack (trackId))
            result.push_back (g.get());

    return result;
}
} // namespace kavrodaw::model
