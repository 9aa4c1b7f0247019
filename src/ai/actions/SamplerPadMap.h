#pragma once

#include "ai/generators/DrumPatternGenerator.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kavrodaw::stock
{
class KavroSamplerPlugin;
} // namespace kavrodaw::stock

namespace kavrodaw::library
{
class SampleLibraryDatabase;
} // namespace kavrodaw::library

namespace kavrodaw::model
{
class Track;
} // namespace kavrodaw::model

/** Drum roles on the stock pad sampler: which pad holds which sound, the note
    that plays it, and how General MIDI drum notes from a generator or the
    backend are moved onto those pads. */
namespace kavrodaw::ai
{
/** A pad that was given a role. */
struct PadMapEntry
{
    int padIndex = 0;
    GmRole role = GmRole::kick;
    int triggerNote = 36;
};

/** One requested pad of a kit load. */
struct SamplerKitLoadEntry
{
    int padIndex = 0;
    juce::String samplePath;
    /** Unknown: neither given nor guessed; the pad keeps its trigger note. */
    GmRole role = GmRole::unknown;
};

/** The drum roles found on one sampler. notesByRole starts as the General MIDI
    map; a role found on a pad holds that pad's trigger note instead and has an
    entry (pads ascending, one per role, the lowest pad of a role winning). */
struct PadMapResult
{
    DrumMap notesByRole = defaultGmDrumMap();
    std::vector<PadMapEntry> entries;
};

/** One pad as the sampler showed it: its sample path (empty: no sample) and
    its trigger note. */
struct SamplerPadInfo
{
    juce::String path;
    int triggerNote = -1;
};

using SamplerPads = std::array<SamplerPadInfo, 16>;

/** The role that a sample's name and an extra text (its library tags, or
    empty) suggest, by plain word tests in a fixed order; unknown for none. */
GmRole guessRoleFromText (juce::StringRef name, juce::StringRef extra);

/** The role's name in the role table; "unknown" past the table. */
juce::String roleName (GmRole role);

/** Calls fn with the track's instrument when its live, not crashed instance is
    the stock pad sampler; false (fn not called) otherwise. Message thread, which
    alone replaces the host, so it stays while fn runs without the instrument lock:
    the audio thread plays on meanwhile, as the sampler publishes each edit as a new
    snapshot. */
bool withPadSampler (model::Track& track, const std::function<void (stock::KavroSamplerPlugin&)>& fn);

/** Every pad's sample path and trigger note, read through the sampler's
    display accessors. */
SamplerPads readSamplerPads (const stock::KavroSamplerPlugin& sampler);

/** The track's pads, copied through withPadSampler; none without a live pad sampler. */
std::optional<SamplerPads> readSamplerPads (model::Track& track);

/** The pad map of copied pads: roles from each file name and, with a library,
    the tags of its row for that exact path. */
PadMapResult buildPadMap (const SamplerPads& pads, const library::SampleLibraryDatabase* library);

/** The pad map of a sampler (buildPadMap over readSamplerPads). The library may
    be null: roles then come from file names alone. */
PadMapResult buildSamplerPadMap (const stock::KavroSamplerPlugin& sampler, const library::SampleLibraryDatabase* library);

/** The body object sent with a generation request: role name -> trigger note,
    one member per entry; void when the map has no entries. */
juce::var buildDrumMapBodyObject (const PadMapResult& map);

/** Rewrites, in place, the "note" of each note object of a reply's notes
    array from a General MIDI drum note to the sampler's note for that role.
    Each note is looked up once, so remappings never chain. Non-objects and
    notes of roles the sampler lacks stay as they are. */
void applyPadRemap (juce::var& notes, const PadMapResult& map);

/** The note that plays a General MIDI drum note on these pads: the trigger note of the
    pad that holds its role when one does, else the trigger note of the loaded pad
    nearest to it (the lower on a tie), so that every drum note sounds. The note itself
    when no pad holds a sample. */
int padNoteForDrumNote (int gmNote, const SamplerPads& pads, const PadMapResult& map);
} // namespace kavrodaw::ai
