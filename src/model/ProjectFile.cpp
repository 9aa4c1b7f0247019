#include "model/Project.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFileWriter.h"
#include "model/AtomicFileWriter.h"
#include "model/PluginLookup.h"
#include "model/ProjectIds.h"
#include "model/ProjectFileReader.h"
#include "model/ValueTreeXmlWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace kavrodaw::model
{
namespace
{
const juce::String autosaveSuffix { ".kavrodaw_autosave.kdaw" };
const juce::String lockSuffix { ".kavrodaw_lock" };

// A mapping whose values are not all plain text or numbers, or whose property
// names are not XML names, is stored as one attribute of JSON text.
const juce::Identifier mappingJsonAttribute { "kavroMappingJson" };

/** Only text survives as an attribute: numbers and flags would read back as
    text, so a mapping holding one is stored as JSON.
*/
bool isPlainMappingValue (const juce::var& v)
{
    return v.isString();
}

bool canStoreMappingAsAttributes (juce::DynamicObject& object)
{
    for (const auto& p : object.getProperties())
    {
        if (p.name == mappingJsonAttribute || ! juce::XmlElement::isValidXmlName (p.name.toString()))
            return false;

        if (! isPlainMappingValue (p.value))
            return false;
    }
    return true;
}

/** The shortest text that reads back as exactly this double; whole numbers keep a ".0" so they stay doubles. */
std::string exactDoubleText (double value)
{
    // Below 1 the exponent form keeps the digits together: juce's reader counts
    // the zeros after the point among the 18 digits it keeps.
    const auto form = std::abs (value) < 1.0 && value != 0.0 ? std::chars_format::scientific : std::chars_format::general;
    char digits[64];
    const auto [end, ec] = std::to_chars (digits, digits + sizeof (digits), value, form);
    std::string text (digits, ec == std::errc() ? end : digits);
    if (text.find_first_of (".eE") == std::string::npos)
        text += ".0";
    return text;
}

/** JSON text of a value with every double written exactly; nesting past the
    outside-text limit is cut (it could not be read back anyway).
*/
void writeExactJson (juce::MemoryOutputStream& out, const juce::var& v, int depth)
{
    if (depth > OutsideText::maxNesting)
    {
        out << "null";
        return;
    }

    if (v.isDouble())
    {
        const auto d = (double) v;
        if (std::isfinite (d))
            out << exactDoubleText (d).c_str();
        else
            out << "null";
    }
    else if (v.isInt() || v.isInt64() || v.isBool() || v.isVoid() || v.isUndefined())
    {
        out << JsonWriter::toString (v);
    }
    else if (v.isString())
    {
        out << '"' << JsonWriter::escapeString (v.toString()) << '"';
    }
    else if (const auto* array = v.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";
            writeExactJson (out, array->getReference (i), depth + 1);
        }
        out << ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        out << '{';
        bool first = true;
        for (const auto& p : object->getProperties())
        {
            if (! first)
                out << ", ";
            first = false;
            out << '"' << JsonWriter::escapeString (p.name.toString()) << "\": ";
            writeExactJson (out, p.value, depth + 1);
        }
        out << '}';
    }
    else
    {
        out << "null"; // methods, binary data: nothing JSON can hold
    }
}

juce::String toExactJson (const juce::var& v)
{
    juce::MemoryOutputStream out;
    writeExactJson (out, v, 0);
    return out.toString();
}

juce::ValueTree writeMappings (const juce::Identifier& listType, const juce::Identifier& entryType,
                               const juce::Array<juce::var>& mappings)
{
    juce::ValueTree list (listType);
    for (const auto& m : mappings)
    {
        auto* object = m.getDynamicObject();
        if (object == nullptr)
            continue;

        juce::ValueTree entry (entryType);
        if (canStoreMappingAsAttributes (*object))
        {
            for (const auto& p : object->getProperties())
                entry.setProperty (p.name, p.value, nullptr);
        }
        else
        {
            entry.setProperty (ids::id, m.getProperty ("id", {}).toString(), nullptr);
            entry.setProperty (mappingJsonAttribute, toExactJson (m), nullptr);
        }
        list.appendChild (entry, nullptr);
    }
    return list;
}

juce::Array<juce::var> readMappings (const juce::ValueTree& list, const juce::Identifier& entryType)
{
    juce::Array<juce::var> result;
    for (const auto& entry : list)
    {
        if (! entry.hasType (entryType))
            continue;

        if (entry.hasProperty (mappingJsonAttribute))
        {
            // Text from the file: deep or broken JSON is refused here, and the
            // entry's attributes are read instead.
            juce::var parsed;
            const auto read = OutsideText::parseJson (entry[mappingJsonAttribute].toString(), OutsideText::JsonType::object, parsed);
            if (read.failed())
                Logger::warning ("Project::load: a mapping's JSON was not read: " + read.getErrorMessage());

            if (read.wasOk())
            {
                if (parsed.getProperty ("id", {}).toString().isEmpty() && entry.hasProperty (ids::id))
                    parsed.getDynamicObject()->setProperty ("id", entry[ids::id].toString());

                result.add (parsed);
                continue;
            }
        }

        auto* object = new juce::DynamicObject(); // owned by the var below
        for (int i = 0; i < entry.getNumProperties(); ++i)
        {
            const auto name = entry.getPropertyName (i);
            object->setProperty (name, entry[name]);
        }
        result.add (juce::var (object));
    }
    return result;
}

/** Every mapping read gets an "id" when it has none. */
juce::Array<juce::var> sanitiseMappingsForRead (juce::Array<juce::var> mappings)
{
    for (auto& m : mappings)
        if (auto* object = m.getDynamicObject(); object != nullptr && m.getProperty ("id", {}).toString().isEmpty())
            object->setProperty ("id", juce::Uuid().toString());

    return mappings;
}

juce::Time readTime (const juce::ValueTree& metadata, const juce::Identifier& msProperty, const juce::Identifier& isoProperty)
{
    if (metadata.hasProperty (msProperty))
        return juce::Time ((juce::int64) metadata[msProperty]);

    const auto iso = metadata[isoProperty].toString();
    if (iso.isNotEmpty())
        return juce::Time::fromISO8601 (iso);

    return juce::Time::getCurrentTime();
}

/** Gives a fresh id to every element of the list whose "id" is missing, null,
    malformed or already used by an earlier one.
*/
void repairIdsInList (juce::ValueTree list, std::set<juce::String>& seen, const juce::String& what,
                      juce::StringArray& notes)
{
    int repaired = 0;
    for (auto element : list)
    {
        const auto text = element[ids::id].toString();
        const juce::Uuid parsed (text);
        if (parsed.isNull() || parsed.toString() != text.toLowerCase() || ! seen.insert (parsed.toString()).second)
        {
            const auto fresh = juce::Uuid().toString();
            seen.insert (fresh);
            element.setProperty (ids::id, fresh, nullptr);
            ++repaired;
        }
    }

    if (repaired > 0)
        notes.add (juce::String (repaired) + " " + what + " id(s) missing or duplicated, replaced");
}

/** VCA group ids are repaired on the tree; tracks, clips, buses and markers
    get theirs from the id registry while they are read.
*/
void repairTreeIds (juce::ValueTree& root, juce::StringArray& notes)
{
    std::set<juce::String> groupIds;
    repairIdsInList (root.getChildWithName (ids::VCAGroups), groupIds, "VCA group", notes);
}
/** What a project file holds. The streaming reader turns each track into the
    model as soon as its element ends, so that the trees of all tracks never
    exist at once; those tracks come first, before any left in the tree.
*/
struct ProjectFileContent
{
    juce::ValueTree tree;
    std::vector<std::unique_ptr<Track>> tracks;
    IdRegistry registry;
};

/** The file's content; its tree is invalid, with the reason in error, when
    the text cannot be read (and invalid without a reason when the file cannot
    be opened).
*/
ProjectFileContent readProjectFile (const juce::File& file, juce::String& error)
{
    // A FIFO or a device would block the reader or never end.
    if (! OutsideText::isRegularFile (file))
    {
        error = "invalid XML: " + file.getFullPathName() + " is not a regular file";
        return {};
    }

    juce::FileInputStream input (file);
    if (! input.openedOk())
        return {};

    // Only the tracks of the project's first track list are read ahead.
    // Nothing before the tracks is needed to read them (a migration that
    // changes track elements would have to run here).
    ProjectFileContent content;
    const auto readTrack = [&content] (const juce::ValueTree& parent, const juce::ValueTree& element)
    {
        const auto root = parent.getParent();
        if (! root.isValid() || root.getParent().isValid() || parent != root.getChildWithName (ids::Tracks))
            return false;

        if (auto track = Track::fromValueTree (element, content.registry))
            content.tracks.push_back (std::move (track));
        return true;
    };

    auto result = ProjectFileReader::read (input, readTrack);
    if (result.concatenated)
        Logger::info ("Project::load: detected concatenated project data; loading newest snapshot");

    if (! result.tree.isValid())
    {
        error = "invalid XML: " + result.error;
        return {};
    }

    // Tracks read ahead by a streamed read that then gave up belong to no tree:
    // the text read the other way holds them all again.
    if (! result.streamed)
    {
        ProjectFileContent fromFallback;
        fromFallback.tree = std::move (result.tree);
        return fromFallback;
    }

    content.tree = std::move (result.tree);
    return content;
}
} // namespace

//==============================================================================
juce::File Project::getAutosaveFileForProjectFile (const juce::File& projectFile)
{
    return projectFile.getSiblingFile ("." + projectFile.getFileName() + autosaveSuffix);
}

juce::File Project::getLockFileForProjectFile (const juce::File& projectFile)
{
    return projectFile.getSiblingFile ("." + projectFile.getFileName() + lockSuffix);
}

juce::File Project::getProjectFileForAutosaveFile (const juce::File& autosaveFile)
{
    const auto name = autosaveFile.getFileName();
    if (! name.startsWith (".") || ! name.endsWith (autosaveSuffix) || name.length() <= 1 + autosaveSuffix.length())
        return {};

    return autosaveFile.getSiblingFile (name.substring (1, name.length() - autosaveSuffix.length()));
}

juce::File Project::getNewerFormatBackupFile (const juce::File& projectFile, int storedVersion)
{
    return projectFile.getSiblingFile (projectFile.getFileNameWithoutExtension() + ".format-v" + juce::String (storedVersion)
                                       + "-backup" + projectFile.getFileExtension());
}

void Project::createProjectLockFile() const
{
    if (metadata.filePath.isEmpty())
        return;

    // A lock that cannot be written only weakens crash recovery; ignored.
    // own file: beside the project (its lock, named after it)
    (void) AtomicFileWriter::writeText (getLockFileForProjectFile (juce::File (metadata.filePath)),
                                        juce::String (juce::Time::currentTimeMillis()) + "\r\n");
}

void Project::removeProjectLockFile() const
{
    if (metadata.filePath.isEmpty())
        return;

    (void) getLockFileForProjectFile (juce::File (metadata.filePath)).deleteFile();
}

bool Project::shouldOfferRecovery (const juce::File& projectFile)
{
    const auto autosave = getAutosaveFileForProjectFile (projectFile);
    return projectFile.existsAsFile() && autosave.existsAsFile() && getLockFileForProjectFile (projectFile).existsAsFile()
           && autosave.getLastModificationTime() > projectFile.getLastModificationTime();
}

//==============================================================================
juce::ValueTree Project::toValueTree() const
{
    auto root = toValueTreeWithoutTrackContent();
    auto trackList = root.getChildWithName (ids::Tracks);
    for (const auto& t : tracks)
        trackList.appendChild (t->toValueTree(), nullptr);
    return root;
}

namespace
{
    /** Takes out of a project element what moves without an edit: the modification time, and
        where the transport stands and whether it plays (they move while the song plays). */
    void leaveOutWhatMovesByItself (juce::ValueTree& root)
    {
        auto meta = root.getChildWithName (ids::Metadata);
        meta.removeProperty (ids::modifiedAt, nullptr);
        meta.removeProperty (ids::modifiedAtMs, nullptr);
        auto transport = root.getChildWithName (ids::TransportState);
        for (const auto& running : { ids::mode, ids::positionBeats, ids::positionSeconds })
            transport.removeProperty (running, nullptr);
    }

    /** Stands for a part named that the project does not hold (now): its coming or going is a change. */
    juce::ValueTree missingPart (const juce::Identifier& kind, const juce::Uuid& id)
    {
        juce::ValueTree missing ("Missing");
        missing.setProperty ("kind", kind.toString(), nullptr);
        missing.setProperty (ids::id, id.toString(), nullptr);
        return missing;
    }

    /** The insert chain, and the automation lanes (some of which drive its inserts). */
    void appendPlugins (juce::ValueTree& parent, const std::vector<std::unique_ptr<PluginState>>& chain,
                        const std::vector<AutomationLane*>& lanes)
    {
        juce::ValueTree list (ids::Plugins);
        for (const auto& p : chain)
            if (p != nullptr)
                list.appendChild (p->toValueTree(), nullptr);
        parent.appendChild (list, nullptr);
        juce::ValueTree laneList (ids::AutomationLanes);
        for (const auto* lane : lanes)
            if (lane != nullptr)
                laneList.appendChild (lane->toValueTree(), nullptr);
        parent.appendChild (laneList, nullptr);
    }
} // namespace

Project::ContentSnapshot Project::snapshotContent (const EditTargets& targets) const
{
    if (targets.isWholeProject())
        return snapshotContent();

    ContentSnapshot snapshot;
    juce::ValueTree root (ids::Project);
    if (targets.settings)
    {
        root = toValueTreeWithoutTrackContent (false);
        leaveOutWhatMovesByItself (root);
    }

    // An order is one text of the ids in turn: a property for each would cost a name of its
    // own (looked up among every name the program uses) and a search of those set before it.
    const auto appendOrder = [&root] (const char* kind, const auto& list)
    {
        juce::MemoryOutputStream inTurn;
        for (const auto& item : list)
            if (item != nullptr)
                inTurn << item->getId().toString() << " ";
        juce::ValueTree order (kind);
        order.setProperty (ids::id, inTurn.toString(), nullptr);
        root.appendChild (order, nullptr);
    };
    if (targets.trackOrder)
        appendOrder ("TrackOrder", tracks);
    if (targets.busOrder)
        appendOrder ("BusOrder", buses);

    for (const auto& id : targets.trackSettingIds)
    {
        const auto* track = getTrack (id);
        root.appendChild (track != nullptr ? track->settingsToValueTree() : missingPart (ids::Track, id), nullptr);
    }

    for (const auto& id : targets.trackPluginIds)
    {
        const auto* track = getTrack (id);
        if (track == nullptr)
        {
            root.appendChild (missingPart (ids::Plugins, id), nullptr);
            continue;
        }
        juce::ValueTree chain (ids::Track);
        chain.setProperty (ids::id, id.toString(), nullptr);
        appendPlugins (chain, track->getPlugins(), track->getAllLanes());
        if (const auto* instrument = track->getInstrumentPlugin())
            chain.appendChild (instrument->toValueTree(), nullptr);
        root.appendChild (chain, nullptr);
    }

    for (const auto& id : targets.trackLaneIds)
    {
        const auto* track = getTrack (id);
        if (track == nullptr)
        {
            root.appendChild (missingPart (ids::AutomationLanes, id), nullptr);
            continue;
        }
        juce::ValueTree laneList (ids::AutomationLanes);
        laneList.setProperty (ids::id, id.toString(), nullptr);
        for (const auto* lane : track->getAllLanes())
            if (lane != nullptr)
                laneList.appendChild (lane->toValueTree(), nullptr);
        root.appendChild (laneList, nullptr);
    }

    for (const auto& [trackId, stateId] : targets.trackPluginRecords)
    {
        const auto* track = getTrack (trackId);
        const PluginState* record = nullptr;
        if (track != nullptr)
        {
            for (const auto& p : track->getPlugins())
                if (p != nullptr && p->getId() == stateId)
                    record = p.get();
            if (const auto* instrument = track->getInstrumentPlugin(); record == nullptr && instrument != nullptr && instrument->getId() == stateId)
                record = instrument;
        }
        root.appendChild (record != nullptr ? record->toValueTree() : missingPart (ids::PluginState, stateId), nullptr);
    }

    for (const auto& id : targets.trackClipIds)
    {
        const auto* track = getTrack (id);
        auto& copied = snapshot.clips.emplace_back();
        if (track == nullptr)
        {
            root.appendChild (missingPart (ids::Clips, id), nullptr);
            continue;
        }
        copied.reserve (track->getClips().size());
        for (const auto& clip : track->getClips())
            if (clip != nullptr)
                copied.push_back (*clip);
        juce::ValueTree regions (ids::TakeRegions);
        regions.setProperty (ids::id, id.toString(), nullptr);
        for (const auto& r : track->getTakeRegions())
            if (r != nullptr)
                regions.appendChild (r->toValueTree(), nullptr);
        root.appendChild (regions, nullptr);
    }

    const auto busFor = [this] (const juce::Uuid& id) -> const Bus*
    {
        if (id.isNull() || (masterBus != nullptr && masterBus->getId() == id))
            return masterBus.get();
        for (const auto& b : buses)
            if (b != nullptr && b->getId() == id)
                return b.get();
        return nullptr;
    };

    for (const auto& id : targets.busSettingIds)
    {
        const auto* bus = busFor (id);
        root.appendChild (bus != nullptr ? bus->settingsToValueTree() : missingPart (ids::Bus, id), nullptr);
    }

    for (const auto& id : targets.busPluginIds)
    {
        const auto* bus = busFor (id);
        if (bus == nullptr)
        {
            root.appendChild (missingPart (ids::Plugins, id), nullptr);
            continue;
        }
        juce::ValueTree chain (ids::Bus);
        chain.setProperty (ids::id, id.toString(), nullptr);
        appendPlugins (chain, bus->getPlugins(), bus->getAllLanes());
        root.appendChild (chain, nullptr);
    }

    snapshot.tree = root;
    return snapshot;
}

Project::ContentSnapshot Project::snapshotContent() const
{
    ContentSnapshot snapshot;
    auto root = toValueTreeWithoutTrackContent();
    auto trackList = root.getChildWithName (ids::Tracks);
    snapshot.clips.reserve (tracks.size());
    for (const auto& t : tracks)
    {
        trackList.appendChild (t->toValueTree (false), nullptr);
        auto& copied = snapshot.clips.emplace_back();
        copied.reserve (t->getClips().size());
        for (const auto& clip : t->getClips())
            if (clip != nullptr)
                copied.push_back (*clip);
    }
    leaveOutWhatMovesByItself (root);
    snapshot.tree = root;
    return snapshot;
}

juce::ValueTree Project::toValueTreeWithoutTrackContent (bool withBuses) const
{
    juce::ValueTree root (ids::Project);
    root.setProperty (ids::formatVersion, currentFormatVersion, nullptr);

    juce::ValueTree meta (ids::Metadata);
    meta.setProperty (ids::name, metadata.name, nullptr);
    meta.setProperty (ids::author, metadata.author, nullptr);
    meta.setProperty (ids::description, metadata.description, nullptr);
    meta.setProperty (ids::createdAt, metadata.createdTime.toISO8601 (true), nullptr);
    meta.setProperty (ids::modifiedAt, metadata.modifiedTime.toISO8601 (true), nullptr);
    meta.setProperty (ids::createdAtMs, metadata.createdTime.toMilliseconds(), nullptr);
    meta.setProperty (ids::modifiedAtMs, metadata.modifiedTime.toMilliseconds(), nullptr);
    meta.setProperty (ids::sampleRate, metadata.sampleRate, nullptr);
    meta.setProperty (ids::bufferSize, metadata.bufferSize, nullptr);
    meta.setProperty (ids::filePath, metadata.filePath, nullptr);
    meta.setProperty (ids::version, metadata.formatVersion, nullptr);
    meta.setProperty (ids::tempoBpm, metadata.tempo, nullptr);
    meta.setProperty (ids::timeSigNumerator, metadata.timeSigNumerator, nullptr);
    meta.setProperty (ids::timeSigDenominator, metadata.timeSigDenominator, nullptr);
    meta.setProperty (ids::keyRoot, metadata.keyRoot, nullptr);
    meta.setProperty (ids::keyScale, metadata.keyScale, nullptr);
    // Written only when set: older readers ignore it, and its absence means what older files meant.
    if (metadata.monitorMeterOffered)
        meta.setProperty (ids::monitorMeterOffered, true, nullptr);
    root.appendChild (meta, nullptr);

    root.appendChild (juce::ValueTree (ids::Tracks), nullptr);

    juce::ValueTree busList (ids::Buses);
    if (withBuses)
        for (const auto& b : buses)
            busList.appendChild (b->toValueTree(), nullptr);
    root.appendChild (busList, nullptr);

    if (masterBus != nullptr && withBuses)
    {
        juce::ValueTree master (ids::MasterBus);
        master.appendChild (masterBus->toValueTree(), nullptr);
        root.appendChild (master, nullptr);
    }

    root.appendChild (transportState.toValueTree(), nullptr);
    root.appendChild (tempoMap.toValueTree(), nullptr);

    if (markerTrack != nullptr)
        root.appendChild (markerTrack->toValueTree(), nullptr);

    if (patternLibrary != nullptr)
        root.appendChild (patternLibrary->toValueTree(), nullptr);

    root.appendChild (writeMappings (ids::PresetMappings, ids::PresetMapping, presetMappings), nullptr);

    juce::ValueTree groupList (ids::VCAGroups);
    for (const auto& g : vcaGroups)
        groupList.appendChild (g->toValueTree(), nullptr);
    root.appendChild (groupList, nullptr);

    root.appendChild (writeMappings (ids::SampleMappings, ids::SampleMapping, sampleMappings), nullptr);
    return root;
}

std::unique_ptr<Project> Project::fromValueTree (const juce::ValueTree& tree)
{
    IdRegistry registry;
    return fromValueTree (tree, registry);
}

std::unique_ptr<Project> Project::fromValueTree (const juce::ValueTree& tree, IdRegistry& registry)
{
    return fromValueTree (tree, registry, {});
}

std::unique_ptr<Project> Project::fromValueTree (const juce::ValueTree& tree, IdRegistry& registry,
                                                 std::vector<std::unique_ptr<Track>> tracksReadAhead)
{
    auto project = std::make_unique<Project>();
    project->tracks = std::move (tracksReadAhead);

    if (auto meta = tree.getChildWithName (ids::Metadata); meta.isValid())
    {
        auto& m = project->metadata;
        m.name = meta.getProperty (ids::name, "Untitled Project").toString();
        m.author = meta[ids::author].toString();
        m.description = meta[ids::description].toString();
        m.createdTime = readTime (meta, ids::createdAtMs, ids::createdAt);
        m.modifiedTime = readTime (meta, ids::modifiedAtMs, ids::modifiedAt);
        m.sampleRate = meta.getProperty (ids::sampleRate, 44100.0);
        m.bufferSize = meta.getProperty (ids::bufferSize, 512);
        m.filePath = meta[ids::filePath].toString();
        m.formatVersion = meta.getProperty (ids::version, 1);
        m.tempo = meta.getProperty (ids::tempoBpm, 120.0);
        m.timeSigNumerator = meta.getProperty (ids::timeSigNumerator, 4);
        m.timeSigDenominator = meta.getProperty (ids::timeSigDenominator, 4);
        m.keyRoot = meta.getProperty (ids::keyRoot, "C").toString();
        m.keyScale = meta.getProperty (ids::keyScale, "minor").toString();
        m.monitorMeterOffered = (bool) meta.getProperty (ids::monitorMeterOffered, false);
    }

    for (const auto& child : tree.getChildWithName (ids::Tracks))
        if (auto track = Track::fromValueTree (child, registry))
            project->tracks.push_back (std::move (track));

    for (const auto& child : tree.getChildWithName (ids::Buses))
        if (auto bus = Bus::fromValueTree (child, registry))
            project->buses.push_back (std::move (bus));

    juce::ValueTree masterElement;
    if (auto master = tree.getChildWithName (ids::MasterBus); master.isValid() && master.getNumChildren() > 0)
    {
        masterElement = master.getChild (0);
    }
    else
    {
        for (const auto& child : tree)
        {
            if (child.hasType (ids::Bus) && (int) child.getProperty (ids::type, -1) == 2)
            {
                masterElement = child;
                break;
            }
        }
    }

    if (masterElement.isValid())
    {
        project->masterBus = Bus::fromValueTree (masterElement, registry);
        if (project->masterBus == nullptr)
            project->initializeMasterBus();
    }

    if (auto transport = tree.getChildWithName (ids::TransportState); transport.isValid())
        project->transportState = TransportState::fromValueTree (transport);

    if (auto tempo = tree.getChildWithName (ids::TempoMap); tempo.isValid())
        project->tempoMap = TempoMap::fromValueTree (tempo);

    if (auto markers = tree.getChildWithName (ids::MarkerTrack); markers.isValid())
        project->markerTrack = MarkerTrack::fromValueTree (markers, registry);

    if (auto patterns = tree.getChildWithName (ids::PatternLibrary); patterns.isValid())
        project->patternLibrary = PatternLibrary::fromValueTree (patterns);

    project->presetMappings = sanitiseMappingsForRead (readMappings (tree.getChildWithName (ids::PresetMappings), ids::PresetMapping));
    project->sampleMappings = sanitiseMappingsForRead (readMappings (tree.getChildWithName (ids::SampleMappings), ids::SampleMapping));

    for (const auto& child : tree.getChildWithName (ids::VCAGroups))
        if (auto group = VCAGroup::fromValueTree (child))
            project->vcaGroups.push_back (std::move (group));

    project->reindexTracks();
    return project;
}

void Project::migrateValueTreeToCurrent (juce::ValueTree& tree, int fromVersion)
{
    if (fromVersion >= 1)
        return;

    Logger::info ("Project::migrateValueTreeToCurrent: migrating from v" + juce::String (fromVersion) + " to v"
                  + juce::String (currentFormatVersion));
    tree.setProperty (ids::formatVersion, currentFormatVersion, nullptr);
}

//==============================================================================
bool Project::writeProjectXml (juce::OutputStream& stream, juce::String& problem) const
{
    // Lines end in a single line feed. Carriage returns inside values are
    // escaped by the writer, so none reaches the file.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";

    ValueTreeXmlWriter writer (stream, format);
    writer.writeHeader();

    const auto root = toValueTreeWithoutTrackContent();
    writer.openElement (root);
    for (const auto& element : root)
    {
        if (! element.hasType (ids::Tracks))
        {
            writer.writeElement (element);
            continue;
        }

        // The tracks hold nearly all of a large project: each one's tree is
        // made, written and dropped in turn, so the project never exists
        // twice in memory.
        writer.openElement (element);
        for (const auto& t : tracks)
            writer.writeElement (t->toValueTree());
        writer.closeElement();
    }
    writer.closeElement();
    const auto finished = writer.finish();
    problem = writer.getProblem();
    if (writer.getNumReplacedCharacters() > 0)
        Logger::warning ("Project::save: " + juce::String (writer.getNumReplacedCharacters())
                         + " character(s) no project file can hold were written as U+FFFD");
    return finished;
}

bool Project::writeTreeXml (const juce::ValueTree& root, juce::OutputStream& stream, juce::String& problem)
{
    // The same text as writeProjectXml, from a tree taken before.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";

    ValueTreeXmlWriter writer (stream, format);
    writer.writeHeader();
    writer.writeElement (root);
    const auto finished = writer.finish();
    problem = writer.getProblem();
    if (writer.getNumReplacedCharacters() > 0)
        Logger::warning ("Project::save: " + juce::String (writer.getNumReplacedCharacters())
                         + " character(s) no project file can hold were written as U+FFFD");
    return finished;
}

bool Project::writeProjectText (const juce::File& target, juce::String& error) const
{
    // A text the readers would refuse is never put in the file's place: the
    // old file stays and the save fails with the reason.
    juce::String problem;
    // own file: beside the project (its autosave copy, named after it)
    const auto result = AtomicFileWriter::write (target, [this, &problem] (juce::OutputStream& stream)
                                                 { return writeProjectXml (stream, problem); });
    if (result.failed())
        error = problem.isNotEmpty() ? "the project cannot be written as a readable file: " + problem : result.getErrorMessage();

    return result.wasOk();
}

bool Project::save (const juce::File& file)
{
    // The document's own file (or one the caller has already been let replace).
    // own file: the project's own file (Save)
    auto grant = UserFileWriter::open ({ { UserFileWriter::finalPath (file, UserFileWriter::projectFile()) } },
                                       UserFileWriter::documentsOwnFile());
    return save (grant);
}

bool Project::save (UserFileWriter::Grant& grant)
{
    auto copy = takeSaveCopy (std::move (grant));
    if (copy == nullptr)
        return false;
    (void) writeSaveCopy (*copy);
    return adoptSaveCopy (*copy);
}

std::unique_ptr<Project::SaveCopy> Project::takeSaveCopy (UserFileWriter::Grant grant)
{
    lastSaveError = {};
    if (! grant.isGranted() || grant.getFiles().size() != 1)
    {
        lastSaveError = grant.isGranted() ? juce::String ("a project is saved to one file") : grant.getReason();
        Logger::error ("Project::save: " + lastSaveError);
        return nullptr;
    }

    syncMetadataSnapshotFromModel();
    metadata.modifiedTime = juce::Time::getCurrentTime();

    auto copy = std::make_unique<SaveCopy>();
    // The file written: a link's target, which the project is then saved to.
    copy->target = grant.getFiles().getFirst();
    copy->grant = std::move (grant);
    // The first save over a file of a newer format keeps the original beside it, because
    // this build writes only what it understood.
    if (loadedNewerFormatVersion > currentFormatVersion && copy->target.getFullPathName() == loadedNewerFormatPath)
        copy->keepOriginalAs = getNewerFormatBackupFile (copy->target, loadedNewerFormatVersion);
    copy->changes = changeCount;
    copy->name = metadata.name;
    copy->tree = toValueTree();
    return copy;
}

std::unique_ptr<Project::SaveCopy> Project::takeAutosaveCopy (const juce::File& file)
{
    syncMetadataSnapshotFromModel();
    auto copy = std::make_unique<SaveCopy>();
    copy->autosaveCopy = true;
    copy->target = file.getFileName().containsIgnoreCase (".kdaw") ? file : file.withFileExtension ("kdaw");
    copy->changes = changeCount;
    copy->name = metadata.name;
    copy->tree = toValueTree();
    return copy;
}

bool Project::writeSaveCopy (SaveCopy& copy)
{
    copy.error = {};
    const auto& target = copy.target;

    if (copy.autosaveCopy)
    {
        // A text the readers would refuse is never put in the file's place: the
        // old file stays and the save fails with the reason.
        juce::String problem;
        // own file: beside the project (its autosave copy, named after it)
        const auto result = AtomicFileWriter::write (target, [&copy, &problem] (juce::OutputStream& stream)
                                                     { return writeTreeXml (copy.tree, stream, problem); });
        if (result.failed())
            copy.error = problem.isNotEmpty() ? "the project cannot be written as a readable file: " + problem : result.getErrorMessage();
        return result.wasOk();
    }

    // A file already at the backup's name stays.
    if (copy.keepOriginalAs != juce::File() && target.existsAsFile() && ! copy.keepOriginalAs.existsAsFile())
    {
        auto kept = UserFileWriter::write (copy.keepOriginalAs, nullptr, [&target] (juce::OutputStream& out)
        {
            juce::FileInputStream in (target);
            return in.openedOk() && out.writeFromInputStream (in, -1) == in.getTotalLength();
        });
        if (! kept.isGranted())
        {
            copy.error = "cannot keep the original file as " + copy.keepOriginalAs.getFullPathName() + ": " + kept.getReason();
            Logger::error ("Project::save: " + copy.error);
            return false;
        }
    }

    juce::String problem;
    const auto written = copy.grant.write (target, [&copy, &problem] (juce::OutputStream& stream)
                                           { return writeTreeXml (copy.tree, stream, problem); });
    if (written.failed())
    {
        copy.error = problem.isNotEmpty() ? "Could not write \"" + target.getFullPathName()
                                                + "\": the project cannot be written as a readable file: " + problem + "."
                                          : written.getErrorMessage();
        Logger::error ("Project::save: " + copy.error);
        return false;
    }
    return true;
}

bool Project::adoptSaveCopy (const SaveCopy& copy)
{
    if (copy.error.isNotEmpty())
    {
        lastSaveError = copy.error;
        return false;
    }
    lastSaveError = {};
    if (copy.autosaveCopy)
        return true;

    if (copy.target.getFullPathName() == loadedNewerFormatPath)
    {
        loadedNewerFormatVersion = 0;
        loadedNewerFormatPath = {};
    }

    metadata.filePath = copy.target.getFullPathName();
    // An edit made while the file was written is not in it: the project stays changed.
    if (changeCount == copy.changes)
        markClean();
    return true;
}

bool Project::saveToCurrentPath()
{
    if (metadata.filePath.isEmpty())
        return false;

    return save (juce::File (metadata.filePath));
}

bool Project::saveAutosaveCopy (const juce::File& file)
{
    syncMetadataSnapshotFromModel();

    auto target = file;
    if (! target.getFileName().containsIgnoreCase (".kdaw"))
        target = target.withFileExtension ("kdaw");

    juce::String error;
    lastSaveError = {};
    if (! writeProjectText (target, error))
    {
        lastSaveError = error;
        Logger::error ("Project::saveAutosaveCopy: " + error);
        return false;
    }
    return true;
}

//==============================================================================
bool Project::load (const juce::File& file, const PluginLookup* pluginLookup)
{
    return adoptReadFile (readFile (file), pluginLookup);
}

Project::ReadFile Project::readFile (const juce::File& file)
{
    ReadFile read;
    read.file = file;
    if (! file.existsAsFile())
        return read;

    juce::String error;
    auto content = readProjectFile (file, error);
    auto& tree = content.tree;
    if (! tree.isValid() && error.isEmpty())
        return read;

    if (error.isNotEmpty())
    {
        Logger::error ("Project::load: " + error);
        return read;
    }

    if (! tree.isValid() || ! tree.getType().toString().equalsIgnoreCase (ids::Project.toString()))
    {
        Logger::error ("Project::load: root ValueTree is not a valid Project");
        return read;
    }

    const int stored = tree.getProperty (ids::formatVersion, 1);
    int versionPassedOn = 1;
    if (stored >= 2)
    {
        versionPassedOn = stored;
        Logger::warning ("Project::load: file format version " + juce::String (stored) + " is newer than this build ("
                         + juce::String (currentFormatVersion) + "); attempting load anyway.");
    }

    migrateValueTreeToCurrent (tree, versionPassedOn);

    juce::StringArray notes;
    repairTreeIds (tree, notes);

    auto& registry = content.registry;
    auto loaded = fromValueTree (tree, registry, std::move (content.tracks));
    if (registry.getNumReplaced() > 0)
        notes.add (juce::String (registry.getNumReplaced()) + " track, clip, bus or marker id(s) missing or duplicated, replaced");

    loaded->repairAfterLoad (notes);
    read.settledNames = loaded->settleNamesAfterLoad();
    notes.addArray (read.settledNames);

    if (! notes.isEmpty())
    {
        juce::StringArray shown;
        for (int i = 0; i < juce::jmin (notes.size(), 20); ++i)
            shown.add (notes[i]);
        if (notes.size() > shown.size())
            shown.add ("and " + juce::String (notes.size() - shown.size()) + " more");

        Logger::warning ("Project::load: repaired " + juce::String (notes.size()) + " problem(s) in "
                         + file.getFileName() + ": " + shown.joinIntoString ("; "));
    }

    // An autosave copy is opened on behalf of its project file: saving must go
    // to the user's file, and the recovered content is not saved there yet.
    const auto recoveredProjectFile = getProjectFileForAutosaveFile (file);
    read.isRecovery = recoveredProjectFile != juce::File();
    // Opened through a link, the project is its target's from the start, as a save binds it:
    // its lock and its name are the target's, not the link's.
    loaded->metadata.filePath = AtomicFileWriter::resolveTarget (read.isRecovery ? recoveredProjectFile : file).getFullPathName();

    resolveMissingAudioFiles (*loaded);
    read.storedVersion = stored;
    read.song = std::move (loaded);
    return read;
}

bool Project::adoptReadFile (ReadFile read, const PluginLookup* pluginLookup)
{
    if (read.song == nullptr)
        return false;
    auto& loaded = read.song;
    if (pluginLookup != nullptr)
        markMissingPlugins (*loaded, *pluginLookup);

    // Nothing of this project has changed until here, so every failure above
    // left it as it was.
    const int stored = read.storedVersion;
    prepareForContentReplacement();
    takeContentFrom (*loaded);
    namesSettledOnLoad = read.settledNames;
    loadedNewerFormatVersion = stored > currentFormatVersion ? stored : 0;
    loadedNewerFormatPath = stored > currentFormatVersion ? metadata.filePath : juce::String();
    reindexTracks();

    if (read.isRecovery)
        markDirty();
    else
        markClean();

    callContentReplaced();
    return true;
}

void Project::takeContentFrom (Project& other)
{
    metadata = other.metadata;
    tracks = std::move (other.tracks);
    buses = std::move (other.buses);
    masterBus = std::move (other.masterBus);
    transportState = other.transportState;
    tempoMap = std::move (other.tempoMap);
    markerTrack = std::move (other.markerTrack);
    patternLibrary = std::move (other.patternLibrary);
    vcaGroups = std::move (other.vcaGroups);
    presetMappings = other.presetMappings;
    sampleMappings = other.sampleMappings;

    if (masterBus == nullptr)
        initializeMasterBus();
    if (markerTrack == nullptr)
        markerTrack = std::make_unique<MarkerTrack> ("Markers");
    if (patternLibrary == nullptr)
        patternLibrary = std::make_unique<PatternLibrary>();
}

//==============================================================================
void Project::resolveMissingAudioFiles (Project& project)
{
    for (auto& track : project.tracks)
    {
        for (auto& clip : track->getClips())
        {
            if (! clip->isAudio() || clip->getAudioData() == nullptr)
                continue;

            const auto path = clip->getAudioData()->sourceFilePath;
            if (path.isEmpty())
                continue;

            // Recomputed on every load, so a file that has come back is no
            // longer shown as missing.
            const bool missing = ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile();
            if (missing)
                Logger::warning ("Project::load: missing audio file for clip \"" + clip->getName() + "\": " + path);

            if (clip->getAudioData()->sourceFileMissing != missing)
            {
                auto data = *clip->getAudioData();
                data.sourceFileMissing = missing;
                clip->setAudioData (data);
            }
        }
    }
}

void Project::markMissingPlugins (Project& project, const PluginLookup& lookup)
{
    auto mark = [&lookup] (PluginState& state) { state.setPluginMissing (! lookup.isPluginAvailableForState (state)); };

    for (auto& track : project.tracks)
    {
        for (auto& state : track->getPlugins())
            mark (*state);

        if (auto* instrument = track->getInstrumentPlugin())
            mark (*instrument);
    }

    for (auto& bus : project.buses)
        for (auto& state : bus->getPlugins())
            mark (*state);

    if (project.masterBus != nullptr)
        for (auto& state : project.masterBus->getPlugins())
            mark (*state);
}
} // namespace kavrodaw::model
