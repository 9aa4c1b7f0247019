#include "ai/registry/ToolSupport.h"

#include "ai/registry/ArgumentCheck.h"

#include "app/NameText.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace kavrodaw::ai
{
namespace
{
/** The entry with every run of spaces made one space ("that   track"). */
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
    return NameResolver::saysEveryTrack (entry);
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

juce::String quotedNames (const juce::StringArray& names, int most)
{
    juce::StringArray shown;
    for (int i = 0; i < names.size() && i < most; ++i)
        shown.add (model::NameRule::quoted (names[i]));
    auto text = shown.joinIntoString (", ");
    if (names.size() > most)
        text << " and " << juce::String (names.size() - most) << " more";
    return text;
}

juce::StringArray trackNamesOf (const model::Project& project)
{
    juce::StringArray names;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            names.add (track->getName());
    return names;
}

juce::String describeTracks (const model::Project& project, const std::vector<juce::Uuid>& ids, int most)
{
    juce::StringArray names;
    for (const auto& id : ids)
        if (const auto* track = project.getTrack (id))
            names.add (track->getName());
    return quotedNames (names, most);
}

} // namespace kavrodaw::ai

namespace kavrodaw::ai::tools
{
bool isNameLookupMember (const juce::String& member)
{
    static const juce::StringArray lookups { "track_name", "track_names", "bus_name", "output_bus", "group_name", "folder_name",
                                             "plugin_name", "plugin_key", "plugin_role", "target_sampler_track" };
    return lookups.contains (member);
}

bool isNameGivingMember (const juce::String& member)
{
    static const juce::StringArray giving { "name", "names", "new_name", "output_track" };
    return giving.contains (member);
}

namespace
{
    /** The longest text each member that holds a name may be, in the schema the tool publishes,
        so that the argument check refuses a longer one before anything reads it: a name that
        looks a thing up is at most as long as a name can be (a longer one names nothing), a
        name given to a new or renamed thing may be longer (it is cut to a name's length, and
        the answer says so) up to the longest text a name is read from. */
    void limitNameMembers (const juce::var& schema)
    {
        auto* properties = schema["properties"].getDynamicObject();
        if (properties == nullptr)
            return;
        const auto limit = [] (const juce::var& text, int longest)
        {
            if (auto* object = text.getDynamicObject(); object != nullptr && text["type"].toString() == "string"
                                                        && ! object->hasProperty ("maxLength"))
                object->setProperty ("maxLength", longest);
        };
        for (const auto& member : properties->getProperties())
        {
            const auto name = member.name.toString();
            const bool looksUp = isNameLookupMember (name);
            const bool gives = isNameGivingMember (name);
            if (! looksUp && ! gives)
                continue;
            const int longest = looksUp ? model::ranges::maxNameLength : model::ranges::longestNameText;
            limit (member.value, longest);
            if (member.value["type"].toString() == "array")
                limit (member.value["items"], longest);
        }
    }
} // namespace

void addTool (ActionRegistry& registry, const juce::String& name, ToolLevel level, const juce::String& description,
              const juce::String& schemaJson, ActionRegistry::Factory factory, ActionRegistry::FactoryThread factoryThread)
{
    const auto schema = schemaFromText (schemaJson);
    limitNameMembers (schema);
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
            if (value.isArray() && value.getArray()->isEmpty())
                return key + " names no track";
            auto* one = new juce::DynamicObject();
            const juce::var named (one);
            one->setProperty (juce::Identifier (key), value);
            if (const auto why = whyNoTrackNamed (*project, named, true); why.isNotEmpty())
                return why;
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

int editDistance (const juce::String& a, const juce::String& b)
{
    // Over the first characters, enough to tell names apart; a swap of two neighbours is one edit.
    const auto x = a.substring (0, editDistanceWindow), y = b.substring (0, editDistanceWindow);
    const int n = x.length(), m = y.length();
    std::vector<std::vector<int>> d ((size_t) n + 1, std::vector<int> ((size_t) m + 1));
    for (int i = 0; i <= n; ++i)
        d[(size_t) i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][(size_t) j] = j;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j)
        {
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            auto& here = d[(size_t) i][(size_t) j];
            here = std::min ({ d[(size_t) i - 1][(size_t) j] + 1, d[(size_t) i][(size_t) j - 1] + 1, d[(size_t) i - 1][(size_t) j - 1] + cost });
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                here = std::min (here, d[(size_t) i - 2][(size_t) j - 2] + 1);
        }
    return d[(size_t) n][(size_t) m];
}

int comparedLength (const juce::String& text)
{
    return juce::jmin (text.length(), editDistanceWindow);
}

std::optional<std::pair<int, int>> timeSignatureFromText (const juce::String& text)
{
    const auto numerator = text.upToFirstOccurrenceOf ("/", false, false).trim();
    const auto denominator = text.fromFirstOccurrenceOf ("/", false, false).trim();
    const auto whole = [] (const juce::String& t) { return t.isNotEmpty() && t.length() <= 6 && t.containsOnly ("0123456789"); };
    if (! text.containsChar ('/') || ! whole (numerator) || ! whole (denominator))
        return std::nullopt;
    return std::make_pair (numerator.getIntValue(), denominator.getIntValue());
}

std::optional<juce::Colour> colourFromText (const juce::String& text)
{
    auto hex = text.trim();
    if (hex.startsWithChar ('#'))
        hex = hex.substring (1);
    if (! hex.containsOnly ("0123456789abcdefABCDEF") || (hex.length() != 6 && hex.length() != 8))
        return std::nullopt;
    const auto value = (juce::uint32) hex.getHexValue32();
    return juce::Colour (hex.length() == 6 ? (0xff000000u | value) : value);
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

namespace
{
    int midiClipsOf (const model::Track& track)
    {
        int count = 0;
        for (const auto& clip : track.getClips())
            count += clip != nullptr && clip->isMidi() && clip->getMidiData() != nullptr ? 1 : 0;
        return count;
    }
} // namespace

juce::String whyNoMidiClip (const model::Project& project, const std::vector<juce::Uuid>& trackIds)
{
    juce::StringArray held;
    for (const auto& id : trackIds)
    {
        const auto* track = project.getTrack (id);
        if (track == nullptr)
            continue;
        if (midiClipsOf (*track) > 0)
            return {};
        const int clips = track->getNumClips();
        held.add (model::NameRule::quoted (track->getName())
                  + (clips == 0 ? juce::String (" has no clip") : " has " + juce::String (clips) + (clips == 1 ? " audio clip" : " audio clips")
                                                                      + " and no MIDI clip"));
    }
    if (held.isEmpty())
        return "None of the named tracks is there; nothing was changed";
    return "No MIDI to edit: " + held.joinIntoString ("; ") + "; nothing was changed";
}

juce::String describeMidiEdit (const juce::String& description, const model::Project& project, const std::vector<juce::Uuid>& trackIds)
{
    juce::StringArray edited, without;
    for (const auto& id : trackIds)
        if (const auto* track = project.getTrack (id))
        {
            const int clips = midiClipsOf (*track);
            if (clips > 0)
                edited.add (model::NameRule::quoted (track->getName()) + " (" + juce::String (clips) + (clips == 1 ? " MIDI clip)" : " MIDI clips)"));
            else
                without.add (model::NameRule::quoted (track->getName()));
        }
    auto text = description + ": " + edited.joinIntoString (", ") + ".";
    if (! without.isEmpty())
        text << " " << without.joinIntoString (", ") << (without.size() == 1 ? " holds" : " hold") << " no MIDI clip.";
    return text;
}

void NoteChangeTally::Span::take (double value)
{
    low = count == 0 ? value : std::min (low, value);
    high = count == 0 ? value : std::max (high, value);
    ++count;
}

void NoteChangeTally::add (const std::vector<model::MidiNote>& before, const std::vector<model::MidiNote>& after)
{
    ++clips;
    notesBefore += (int) before.size();
    notesAfter += (int) after.size();
    if (before.size() != after.size())
        return;
    constexpr double beatTolerance = 1.0e-9;
    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto& was = before[i];
        const auto& now = after[i];
        if (was == now)
            continue;
        ++changed;
        if (now.noteNumber != was.noteNumber)
            pitchMoves.take (now.noteNumber - was.noteNumber);
        if (std::abs (now.startBeat - was.startBeat) > beatTolerance)
            startMoves.take (now.startBeat - was.startBeat);
        if (std::abs (now.lengthBeats - was.lengthBeats) > beatTolerance)
            lengthsNow.take (now.lengthBeats);
        if (now.velocity != was.velocity)
            velocitiesNow.take (now.velocity);
    }
}

juce::String NoteChangeTally::describe() const
{
    if (clips == 0)
        return {};
    const auto notes = [] (int n) { return juce::String (n) + (n == 1 ? " note" : " notes"); };
    if (notesBefore != notesAfter)
        return notes (notesBefore) + " became " + juce::String (notesAfter) + ".";
    if (changed == 0)
        return "No note changed (" + notes (notesBefore) + ").";

    const auto number = [] (double v, int decimals)
    {
        auto text = juce::String (v, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text == "-0" ? juce::String ("0") : text;
    };
    const auto signedNumber = [&number] (double v, int decimals) { return (v > 0.0 ? "+" : "") + number (v, decimals); };
    // "by +3" when every note moved alike, "by -0.02 to +0.01" otherwise; "(5 notes)" when not all changed ones did.
    const auto span = [&] (const Span& s, const juce::String& what, const juce::String& unit, bool moved, int decimals)
    {
        const auto show = [&] (double v) { return moved ? signedNumber (v, decimals) : number (v, decimals); };
        auto text = what + (moved ? " by " : " now ") + show (s.low);
        if (std::abs (s.high - s.low) > std::pow (10.0, -decimals) / 2.0)
            text << " to " << show (s.high);
        text << unit;
        if (s.count != changed)
            text << " (" << notes (s.count) << ")";
        return text;
    };
    juce::StringArray parts;
    if (pitchMoves.count > 0)
        parts.add (span (pitchMoves, "pitch", " semitones", true, 0));
    if (startMoves.count > 0)
        parts.add (span (startMoves, "start", " beats", true, 3));
    if (lengthsNow.count > 0)
        parts.add (span (lengthsNow, "length", " beats", false, 3));
    if (velocitiesNow.count > 0)
        parts.add (span (velocitiesNow, "velocity", "", false, 2));
    return juce::String (changed) + " of " + notes (notesBefore) + " changed: " + parts.joinIntoString ("; ") + ".";
}

void touch (model::Project& project)
{
    project.markDirty();
    project.sendChangeMessage();
}

void touchInserts (model::Project& project)
{
    project.markDirty();
    project.sendInsertChangeMessage();
}

void touchSettingsOf (model::Project& project, const std::vector<juce::Uuid>& trackIds)
{
    project.markDirty();
    project.sendTrackSettingsChangeMessage (trackIds);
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

model::EditTargets clipsOfNamedTracks (const model::Project& project, const juce::var& names)
{
    auto targets = model::EditTargets::parts().trackList();
    for (const auto& id : resolveTrackIdsByNames (project, names))
        targets.trackClips (id);
    return targets;
}

ModelBackedAction::ModelBackedAction (const juce::String& description, model::Project& p,
                                      std::unique_ptr<juce::UndoableAction> action, juce::String noteToGive, bool innerTells)
    : model::DAWAction (description), project (p), inner (std::move (action)), note (std::move (noteToGive)),
      innerTellsItsEdit (innerTells)
{
}

bool ModelBackedAction::perform()
{
    if (inner == nullptr || ! inner->perform())
        return false;
    tell();
    return true;
}

bool ModelBackedAction::undo()
{
    if (inner == nullptr || ! inner->undo())
        return false;
    tell();
    return true;
}

void ModelBackedAction::tell()
{
    if (innerTellsItsEdit)
        project.markDirty();
    else
        touch (project);
}

model::EditTargets ModelBackedAction::getTargets() const
{
    // What touch adds (the dirty flag, a change message) is never judged.
    if (const auto* action = dynamic_cast<const model::DAWAction*> (inner.get()))
        return action->getTargets();
    return model::EditTargets::wholeProject();
}
} // namespace kavrodaw::ai::tools
