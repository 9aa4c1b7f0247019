#pragma once

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "model/Clip.h"
#include "model/DAWAction.h"
#include "model/EditTargets.h"
#include "model/MidiNote.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace kavrodaw::model
{
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** The names, each quoted (model::NameRule::quoted) and joined by commas; past most of them
    "and N more". */
juce::String quotedNames (const juce::StringArray& names, int most = 8);

/** The tracks' names in track order. */
juce::StringArray trackNamesOf (const model::Project& project);

/** The tracks of the ids still there, by name as quotedNames gives them, for answers. */
juce::String describeTracks (const model::Project& project, const std::vector<juce::Uuid>& ids, int most = 8);

/** True for an entry that says "every track" and nothing else (NameResolver::saysEveryTrack):
    no name a new track is given, and no name that reaches every track. */
bool selectsEveryTrack (const juce::String& entry);

/** True for a name that refers back to a track or bus rather than naming one, any
    case: "it", "this", "that", "them", "this one", and "the", "this", "that", "the
    new" (and the like) followed by "track", "bus" or "one" ("that track", "the new
    bus"). Such a name is never taken as a part of another name, and never names a
    track to be made. */
bool refersBack (const juce::String& entry);
} // namespace kavrodaw::ai

/** Helpers shared by the tool groups: registering a tool from its schema text,
    and reading untrusted arguments without undefined conversions. */
namespace kavrodaw::ai::tools
{
/** True for a schema member that names a thing a call looks up (track_names, bus_name,
    plugin_name, ...): it is at most as long as a name can be (model::ranges::maxNameLength). */
bool isNameLookupMember (const juce::String& member);

/** True for a schema member that gives a new or renamed thing its name (names, name, new_name,
    output_track): a longer one than a name can be is cut, up to model::ranges::longestNameText,
    past which the call is refused before anything reads it. */
bool isNameGivingMember (const juce::String& member);

/** Parses the schema text, builds the definition and registers the tool with the
    level an agent needs to call it. Every member that holds a name publishes the longest it
    may be (isNameLookupMember, isNameGivingMember). */
void addTool (ActionRegistry& registry, const juce::String& name, ToolLevel level, const juce::String& description,
              const juce::String& schemaJson, ActionRegistry::Factory factory,
              ActionRegistry::FactoryThread factoryThread = ActionRegistry::FactoryThread::message);

/** addTool for a tool listed to agents only (a daw/... name); answersJson: its result
    text is a JSON object, which an agent receives as an object. */
void addAgentTool (ActionRegistry& registry, const juce::String& name, ToolLevel level, const juce::String& description,
                   const juce::String& schemaJson, ActionRegistry::Factory factory, bool answersJson);

/** What a factory returns for a call it refuses, with the reason the caller hears
    (the model or the agent): "No track named \"Bass\"", "bpm is a number". */
std::nullptr_t refuse (const juce::String& reason);

/** The reason the last factory on this thread gave through refuse, and forgets it. */
juce::String takeRefusal();

/** True when the text (any case, outer spaces aside) names one of the twelve key roots:
    C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#, Ab, A, A#, Bb, B. */
bool isKeyRoot (const juce::String& root);

/** How many characters of each text editDistance compares. */
inline constexpr int editDistanceWindow = 64;

/** The edits (a letter added, dropped, changed, or two neighbours swapped) that make one text
    the other, over their first editDistanceWindow characters: how near a misspelt name is to a
    known one. Weigh it against the lengths it compared (comparedLength), not the whole names'. */
int editDistance (const juce::String& a, const juce::String& b);

/** The length of the part of a text editDistance compares. */
int comparedLength (const juce::String& text);

/** A time signature written as text, "6/8" (spaces around the numbers allowed): its
    numerator and denominator; none for any other text. The numbers are not held to a range. */
std::optional<std::pair<int, int>> timeSignatureFromText (const juce::String& text);

/** A colour written as "RRGGBB" or "AARRGGBB" hex digits, a '#' before them allowed; none for
    any other text (a blank one included). */
std::optional<juce::Colour> colourFromText (const juce::String& text);

/** The key roots isKeyRoot takes, for a refusal to list. */
extern const char* const keyRootList;

/** What in the arguments cannot be read as the tool's schema asks, before the tool sees
    them: not an object, a required member missing, a number that is not a number (text
    that does not read as one, a list, an object) or not finite, a list or an object where
    a text or a truth value belongs. Empty when they can be read. The whole schema, ranges
    and choices included, is held before every call (checkArguments). */
juce::String unreadableArguments (const juce::String& toolName, const juce::var& schema, const juce::var& args);

/** Why a tool refused these arguments when its factory gave no reason of its own: what
    does not fit the tool's schema (not an object, a required member missing, a wrong
    type, a number that is not finite or out of range, a text not among the choices),
    or, with the project (message thread only), track names that match no track. */
juce::String explainRefusal (const juce::String& toolName, const juce::var& schema, const juce::var& args,
                             const model::Project* project);

/** The empty argument schema: an object with no properties and nothing required. */
inline constexpr const char* emptySchema = R"j({"type":"object","properties":{},"required":[]})j";

/** The schema member of a required list of track names, for tools that name tracks. */
inline constexpr const char* trackNamesProperty = R"j("track_names":{"type":"array","items":{"type":"string"}})j";

/** True for a JSON object (an array is not one). */
bool isObject (const juce::var& args);

/** True when the object has the property (a JSON null counts as present). */
bool has (const juce::var& args, const char* name);

juce::var get (const juce::var& args, const char* name);

/** The property as a number (text converts as juce::var converts it; missing: 0). */
double number (const juce::var& args, const char* name);

/** The property as text (missing: empty). */
juce::String text (const juce::var& args, const char* name);

/** The property as a boolean (missing: false). */
bool boolean (const juce::var& args, const char* name);

/** A number cut toward zero and limited to the int range as a double first;
    none for a value that is not finite. */
std::optional<int> toInt (double value);

/** The property as an int as toInt reads it (missing: 0). */
std::optional<int> integer (const juce::var& args, const char* name);

/** The value limited to lo..hi, infinities to the bounds; none for NaN. */
std::optional<double> clamped (double value, double lo, double hi);

/** The value limited to lo..hi as a double, then cut toward zero: no number
    past 32 bits is ever converted; none for NaN. */
std::optional<int> clampedInt (double value, int lo, int hi);

/** Why a MIDI edit of these tracks cannot run: none of them holds a MIDI clip (each named,
    with the kind of clips it holds); empty when one does. */
juce::String whyNoMidiClip (const model::Project& project, const std::vector<juce::Uuid>& trackIds);

/** The answer of a MIDI edit that changed clips: the step's name, each track edited with
    its count of MIDI clips, and the named tracks that hold none ("Transpose MIDI: "Keys"
    (2 MIDI clips); "Drums" holds no MIDI clip."). */
juce::String describeMidiEdit (const juce::String& description, const model::Project& project, const std::vector<juce::Uuid>& trackIds);

/** What a MIDI edit did to the notes, gathered clip by clip: how many changed, and by how much
    (pitch and start moved, length and velocity as they became), for the edit's answer. */
class NoteChangeTally
{
public:
    /** One clip's notes before and after the edit. Notes are paired by their place in the list
        when the edit kept their number; otherwise only the numbers are told. */
    void add (const std::vector<model::MidiNote>& before, const std::vector<model::MidiNote>& after);

    /** "12 of 16 notes changed: pitch by +3 semitones; velocity now 0.80." or, for an edit
        that made or removed notes, "16 notes became 48."; empty before any clip. */
    juce::String describe() const;

private:
    /** The least and greatest of a set of numbers, and how many there were. */
    struct Span
    {
        double low = 0.0, high = 0.0;
        int count = 0;
        void take (double value);
    };

    int notesBefore = 0, notesAfter = 0, changed = 0, clips = 0;
    Span pitchMoves, startMoves, lengthsNow, velocitiesNow;
};

/** Marks the project dirty and sends its change message. */
void touch (model::Project& project);

/** Marks the project dirty and sends its insert change message: for an edit of inserts,
    instruments or their settings alone (never a track's type, name or clips). */
void touchInserts (model::Project& project);

/** Marks the project dirty and sends its settings change message for the tracks: for an
    edit of tracks' own settings alone (name, colour, mute, solo, arm, monitor). */
void touchSettingsOf (model::Project& project, const std::vector<juce::Uuid>& trackIds);

/** A track's clips as they were: a copy of each clip (id included), in track
    order. A copy is equal to the clip's own element read back, and far cheaper
    to take than the element for clips of many notes. */
struct TrackClips
{
    juce::Uuid trackId;
    std::vector<model::Clip> clips;
};

TrackClips snapshotClips (const model::Track& track);

/** Leaves the track exactly the saved clips, in the saved order. A saved clip
    still on the track keeps its object (views and editors that hold it stay
    valid) and gets its saved content back, with its MIDI change counter moved
    on so that cached events are rebuilt; a saved clip that is gone is added
    again; every other clip is removed. The saved clips are moved in: the list
    is left empty, so an undo consumes its snapshot. */
void restoreClips (model::Track& track, std::vector<model::Clip>&& saved);

/** Restores each saved track that is still in the project as above, in the saved
    order; the list is left empty. */
void restoreClips (model::Project& project, std::vector<TrackClips>& saved);

/** What a tool that writes clips onto the named tracks may change, making an instrument track
    for each name that matches none (TrackCreation): the track order, where a track made comes,
    and the clips of every track the names reach now. */
model::EditTargets clipsOfNamedTracks (const model::Project& project, const juce::var& names);

/** An AI action that does its work through a document-model action: perform
    and undo pass to it, and after each success the project is marked dirty and
    sends its change message. note: what the caller is told beyond the step's
    name (a value taken otherwise than given), or empty. innerTellsItsEdit: the
    inner action sends the change message that fits its edit itself (the tempo's
    timeline message), and this one only marks the project dirty. */
class ModelBackedAction final : public model::DAWAction
{
public:
    ModelBackedAction (const juce::String& description, model::Project& project, std::unique_ptr<juce::UndoableAction> inner,
                       juce::String note = {}, bool innerTellsItsEdit = false);

    bool perform() override;
    bool undo() override;
    juce::String getToolResultText() const override { return note; }
    /** What the document-model action inside may change (the whole project for another kind). */
    model::EditTargets getTargets() const override;

private:
    void tell();

    model::Project& project;
    std::unique_ptr<juce::UndoableAction> inner;
    juce::String note;
    bool innerTellsItsEdit;
};
} // namespace kavrodaw::ai::tools
