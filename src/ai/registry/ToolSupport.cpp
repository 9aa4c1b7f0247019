#include "ai/registry/ToolSupport.h"

#include "app/NameText.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kavrodaw::ai
{
namespace
{
/** The entry with every run of spaces made one space ("every   track"). */
juce::String singleSpaced (const juce::String& entry)
{
    auto words = juce::StringArray::fromTokens (entry, " \t\r\n", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

bool isOneOf (const juce::String& entry, std::initializer_list<const char*> phrases)
{
    for (const auto* phrase : phrases)
        if (entry == phrase)
            return true;
    return false;
}
} // namespace

bool selectsEveryTrack (const juce::String& entry)
{
    // The whole entry says "every track"; a longer name that holds the word ("all drums",
    // "All Strings section") is a name like any other.
    return isOneOf (singleSpaced (entry), { "*", "all", "all tracks", "all the tracks", "every track", "everything" });
}

bool refersBack (const juce::String& entry)
{
    const auto phrase = singleSpaced (entry.trim().toLowerCase());
    if (isOneOf (phrase, { "it", "this", "that", "them", "this one", "that one", "the new one" }))
        return true;
    for (const auto* lead : { "the ", "this ", "that ", "the new ", "this new ", "that new ", "the same ", "my new " })
        if (phrase.startsWith (lead) && isOneOf (phrase.substring ((int) strlen (lead)), { "track", "bus", "one" }))
            return true;
    return false;
}

namespace
{
/** The index of the track a trimmed, lower-cased entry names among the tracks'
    trimmed, lower-cased names: an exact name first, then the first name that
    contains the entry or is contained in it; -1 for a blank entry or none. */
int indexOfTrackNamed (const juce::StringArray& trackNames, const juce::String& entry)
{
    if (entry.isEmpty())
        return -1;

    if (const int exact = trackNames.indexOf (entry); exact >= 0)
        return exact;

    // "it" or "that track" names a track only when one is called so: never "Guitar" or "Kit".
    if (refersBack (entry))
        return -1;

    for (int i = 0; i < trackNames.size(); ++i)
    {
        const auto& name = trackNames[i];
        if (name.isNotEmpty() && (name.contains (entry) || entry.contains (name)))
            return i;
    }
    return -1;
}

juce::StringArray lowerTrackNames (const model::Project& project)
{
    juce::StringArray names;
    for (const auto& track : project.getTracks())
        names.add (track != nullptr ? NameText::key (track->getName()) : juce::String());
    return names;
}
} // namespace

std::vector<juce::Uuid> resolveTrackIdsByNames (const model::Project& project, const juce::var& names)
{
    std::vector<juce::Uuid> result;
    const auto* list = names.getArray();
    if (! names.isArray() || list == nullptr || list->isEmpty())
        return result;

    // A name longer than any track's names none: it is left out before any matching.
    juce::StringArray entries;
    for (const auto& entry : *list)
    {
        const bool plain = ! entry.isArray() && ! entry.isObject();
        const auto text = plain ? entry.toString() : juce::String();
        // Read as a name is stored (a tab becomes a space, a control character goes), so that
        // the text an agent named a track with finds it again.
        entries.add (text.length() <= model::ranges::maxNameLength ? NameText::key (text) : juce::String());
    }

    const auto trackNames = lowerTrackNames (project);
    const auto& tracks = project.getTracks();

    // A track's own name is never read as "every track" ("All Strings", "Hall").
    for (const auto& entry : entries)
    {
        if (! trackNames.contains (entry) && selectsEveryTrack (entry))
        {
            for (const auto& track : tracks)
                result.push_back (track->getId());
            return result;
        }
    }

    for (const auto& entry : entries)
    {
        if (const int index = indexOfTrackNamed (trackNames, entry); index >= 0)
        {
            const auto id = tracks[(size_t) index]->getId();
            if (std::find (result.begin(), result.end(), id) == result.end())
                result.push_back (id);
        }
    }

    return result;
}

model::Track* findTrackNamed (const model::Project& project, const juce::String& name)
{
    const auto entry = NameText::key (name);
    const int index = indexOfTrackNamed (lowerTrackNames (project), entry);
    return index >= 0 ? project.getTracks()[(size_t) index].get() : nullptr;
}
} // namespace kavrodaw::ai

namespace kavrodaw::ai::tools
{
namespace
{
    /** A track name longer than any track's can name none (nor make one another call could
        name): the schema's track_name and track_names entries say how long one can be. */
    void limitTrackNames (const juce::var& schema)
    {
        const auto* properties = schema["properties"].getDynamicObject();
        if (properties == nullptr)
            return;
        const auto limit = [] (const juce::var& text)
        {
            if (auto* object = text.getDynamicObject(); object != nullptr && text["type"].toString() == "string"
                                                        && ! object->hasProperty ("maxLength"))
                object->setProperty ("maxLength", model::ranges::maxNameLength);
        };
        limit (properties->getProperty ("track_name"));
        if (const auto names = properties->getProperty ("track_names"); names["type"].toString() == "array")
            limit (names["items"]);
    }
} // namespace

void addTool (ActionRegistry& registry, const juce::String& name, ToolLevel level, const juce::String& description,
              const juce::String& schemaJson, ActionRegistry::Factory factory, ActionRegistry::FactoryThread factoryThread)
{
    const auto schema = juce::JSON::parse (schemaJson);
    limitTrackNames (schema);
    registry.registerAction (name, level, makeToolDef (name, description, schema), std::move (factory), factoryThread);
}

void addAgentTool (ActionRegistry& registry, const juce::String& name, ToolLevel level, const juce::String& description,
                   const juce::String& schemaJson, ActionRegistry::Factory factory, bool answersJson)
{
    addTool (registry, name, level, description, schemaJson, std::move (factory));
    registry.setAgentsOnly (name, answersJson);
}

namespace
{
    thread_local juce::String lastRefusal;

    bool isNumber (const juce::var& v)
    {
        return v.isInt() || v.isInt64() || v.isDouble();
    }

    juce::String quoted (const juce::String& s)
    {
        return "\"" + s + "\"";
    }

    /** The first thing about one argument that does not fit its schema; empty when it fits. */
    juce::String misfit (const juce::String& key, const juce::var& value, const juce::var& schema, const model::Project* project)
    {
        const auto type = schema["type"].toString();
        if (type == "number" || type == "integer")
        {
            if (! isNumber (value))
                return key + " is a number";
            const double number = (double) value;
            if (! std::isfinite (number))
                return key + " is a finite number";
            const auto lo = schema["minimum"], hi = schema["maximum"];
            if ((isNumber (lo) && number < (double) lo) || (isNumber (hi) && number > (double) hi))
                return key + " is from " + (isNumber (lo) ? lo.toString() : juce::String ("any")) + " to "
                       + (isNumber (hi) ? hi.toString() : juce::String ("any")) + " (got " + value.toString() + ")";
        }
        else if (type == "string" && ! value.isString())
        {
            return key + " is a text";
        }
        else if (type == "boolean" && ! value.isBool())
        {
            return key + " is true or false";
        }
        else if (type == "array" && ! value.isArray())
        {
            return key + " is a list";
        }
        else if (type == "object" && ! isObject (value))
        {
            return key + " is an object";
        }

        if (const auto* choices = schema["enum"].getArray(); choices != nullptr && ! choices->contains (value))
        {
            juce::StringArray words;
            for (const auto& c : *choices)
                words.add (c.toString());
            return key + " is one of " + words.joinIntoString (", ");
        }

        // Track names that match no track of the project.
        if (project != nullptr && (key == "track_names" || key == "track_name"))
        {
            juce::Array<juce::var> names;
            if (const auto* list = value.getArray())
                names = *list;
            else
                names.add (value);
            juce::StringArray unmatched;
            for (const auto& n : names)
                if (resolveTrackIdsByNames (*project, juce::Array<juce::var> { n }).empty())
                    unmatched.add (quoted (n.toString()));
            if (names.isEmpty())
                return key + " names no track";
            if (! unmatched.isEmpty())
                return (unmatched.size() == 1 ? "No track named " : "No tracks named ") + unmatched.joinIntoString (", ");
        }
        return {};
    }
} // namespace

std::nullptr_t refuse (const juce::String& reason)
{
    lastRefusal = reason;
    return nullptr;
}

const char* const keyRootList = "C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#, Ab, A, A#, Bb, B";

bool isKeyRoot (const juce::String& root)
{
    static const juce::StringArray roots { "C", "C#", "DB", "D", "D#", "EB", "E", "F", "F#", "GB",
                                           "G", "G#", "AB", "A", "A#", "BB", "B" };
    return roots.contains (root.trim().toUpperCase());
}

juce::String takeRefusal()
{
    auto reason = std::move (lastRefusal);
    lastRefusal = {};
    return reason;
}

juce::String unreadableArguments (const juce::String& toolName, const juce::var& schema, const juce::var& args)
{
    if (! isObject (args))
        return toolName + " takes an object of arguments";

    if (const auto* required = schema["required"].getArray())
        for (const auto& r : *required)
            if (r.toString().isNotEmpty() && ! has (args, r.toString().toRawUTF8()))
                return toolName + " needs " + r.toString();

    if (auto* properties = schema["properties"].getDynamicObject())
        for (const auto& p : properties->getProperties())
        {
            const auto key = p.name.toString();
            if (! has (args, key.toRawUTF8()))
                continue;
            const auto value = get (args, key.toRawUTF8());
            const auto type = p.value["type"].toString();
            const bool structured = value.isArray() || isObject (value);
            if (type == "number" || type == "integer")
            {
                const bool readable = isNumber (value)
                                      || (value.isString() && value.toString().trim().containsOnly ("0123456789+-.eE")
                                          && value.toString().trim().isNotEmpty());
                if (! readable || value.isBool())
                    return key + " is a number";
                if (! std::isfinite ((double) value))
                    return key + " is a finite number";
            }
            else if ((type == "string" || type == "boolean") && structured)
            {
                return key + (type == "string" ? " is a text" : " is true or false");
            }
        }
    return {};
}

juce::String explainRefusal (const juce::String& toolName, const juce::var& schema, const juce::var& args,
                             const model::Project* project)
{
    if (const auto why = unreadableArguments (toolName, schema, args); why.isNotEmpty())
        return why;

    if (auto* properties = schema["properties"].getDynamicObject())
        for (const auto& p : properties->getProperties())
            if (const auto key = p.name.toString(); has (args, key.toRawUTF8()))
                if (const auto why = misfit (key, get (args, key.toRawUTF8()), p.value, project); why.isNotEmpty())
                    return why;

    return toolName + " refused these arguments; nothing was changed";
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

void restoreClips (model::Project& project, std::vector<TrackClips>& saved)
{
    for (auto& snapshot : saved)
        if (auto* track = project.getTrack (snapshot.trackId))
            restoreClips (*track, std::move (snapshot.clips));
    saved.clear();
}

ModelBackedAction::ModelBackedAction (const juce::String& description, model::Project& p,
                                      std::unique_ptr<juce::UndoableAction> action, juce::String noteToGive)
    : model::DAWAction (description), project (p), inner (std::move (action)), note (std::move (noteToGive))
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
} // namespace kavrodaw::ai::tools
