#include "ai/registry/ActionRegistry.h"
#include "ai/tools/MappingResolution.h"
#include "ai/generators/MidiPatternGenerator.h"
#include "ai/actions/StockInstruments.h"
#include "ai/tools/ToolGroups.h"
#include "app/NameText.h"
#include "ai/registry/ToolSupport.h"
#include "ai/actions/TrackResolution.h"
#include "app/OutsideText.h"
#include "model/ModelRanges.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrodaw::ai
{
namespace patterntool
{
namespace
{
/** How well an instrument suits a role and style when no preset mapping names one. */
int instrumentScore (const plugins::PluginDescription& d, const juce::String& role, const juce::String& style)
{
    const auto name = d.name.toLowerCase();
    int score = 0;
    if (role == "drums" && (d.categoryEnum == plugins::PluginCategory::DrumMachine || name.contains ("drum")))
        score += 30;
    if (role == "bass" && name.contains ("bass"))
        score += 20;
    if (role == "arp" && (name.contains ("arp") || name.contains ("pluck")))
        score += 20;
    if (role == "lead" && name.contains ("lead"))
        score += 20;
    if (role == "chords" && (name.contains ("pad") || name.contains ("keys") || name.contains ("piano")))
        score += 20;
    if (d.categoryEnum == plugins::PluginCategory::Synth)
        score += 10;
    if ((style == "hardstyle" || style == "trance") && (name.contains ("supersaw") || name.contains ("lead")))
        score += 10;
    return score;
}

/** Writes one new MIDI clip onto each named MIDI or instrument track, from
    supplied notes or from the rule-based generator ("Generate MIDI pattern").

    Missing tracks are made by perform, as part of this step, and so is the
    instrument a written MIDI or instrument track without one gets to play the
    notes: undo puts back each track's clips as they were, takes those
    instruments off again and then removes the tracks it made; a redo brings
    the same tracks back, loads the instruments again and writes its clips
    under the same clip ids. With a seed every perform writes the same notes
    (the drum branch aside for seed 0); without one every perform draws a new
    seed. */
class GenerateMidiPatternAction final : public model::DAWAction
{
public:
    using TrackSnapshot = tools::TrackClips;

    /** What picks the instrument for a track that has none: the request's role, style
        and preset, and the engine that plays it (may be null). */
    struct InstrumentRequest
    {
        juce::String role, style, presetName;
        AudioEngine* engine = nullptr;
    };

    GenerateMidiPatternAction (model::Project& p, plugins::PluginManager* pm, const juce::var& trackNames,
                               MidiPatternSettings s, bool replace, double start, juce::String suppliedNotes,
                               int suppliedBarCount, InstrumentRequest instrumentRequest)
        : model::DAWAction ("Generate MIDI pattern"), project (p), pluginManager (pm), namedTracks (trackNames),
          creation (trackNames, choosePatternBranch (s) == PatternBranch::drums ? StockInstrumentKind::drums : StockInstrumentKind::pitched),
          settings (std::move (s)),
          replaceExisting (replace), startBeat (start), notesJson (std::move (suppliedNotes)), suppliedBars (suppliedBarCount),
          instruments (std::move (instrumentRequest))
    {
    }

    bool perform() override
    {
        snapshots.clear();
        loadedInstruments.clear();
        const auto trackIds = creation.perform (project, pluginManager);
        juce::StringArray notes (creation.getMadeTrackNotes());
        notes.addArray (creation.getInstrumentProblems());

        const int seedValue = settings.seed >= 0 ? settings.seed : juce::Random::getSystemRandom().nextInt();
        juce::Random random (seedValue);

        std::vector<std::pair<juce::Uuid, juce::Uuid>> written; // track id, clip id
        juce::StringArray skipped; // why a named track got no pattern
        for (const auto& trackId : trackIds)
        {
            auto* track = project.getTrack (trackId);
            if (track == nullptr)
                continue;
            if (! (track->isMidiTrack() || track->isInstrumentTrack()))
            {
                skipped.add ("\"" + track->getName() + "\" is " + (track->isFolderTrack() ? "a folder track" : "an audio track")
                             + ", and a pattern goes on a MIDI or instrument track");
                continue;
            }

            snapshots.push_back ({ trackId, tools::snapshotClips (*track).clips });

            double start = startBeat;
            if (start < 0.0)
            {
                start = 0.0;
                if (! replaceExisting)
                    for (const auto& clip : track->getClips())
                        start = std::max (start, clip->getRange().endBeat);
            }

            // Bars of the meter in force where the pattern starts.
            const int beatsPerBar = project.getTempoMap().barAt (start).beatsPerBar;

            // After the last clip may be past the timeline's end: that track gets no clip.
            if (! model::ranges::isTimelineSpan (start, start + settings.bars * (double) beatsPerBar))
            {
                skipped.add ("a pattern from beat " + juce::String (start) + " on \"" + track->getName() + "\" would run past the timeline's end");
                continue;
            }

            if (replaceExisting)
                while (track->getNumClips() > 0)
                    track->removeClip (track->getClip (0)->getId());

            auto clip = makeClip (*track, start, beatsPerBar, random);
            if (const auto earlier = previousClipId (trackId))
                clip = withId (*clip, *earlier);

            written.emplace_back (trackId, clip->getId());
            track->addClip (std::move (clip));
            const auto loaded = loadInstrument (*track);
            notes.add (writtenText (*track, loaded));
            notes.addIfNotAlreadyThere (silentTrackNote (*track));
        }

        if (written.empty())
        {
            creation.undo (project);
            resultText = (skipped.isEmpty() ? juce::String ("No named track could take the pattern") : skipped.joinIntoString ("; "))
                         + "; nothing was generated.";
            return false;
        }

        writtenClips = std::move (written);
        for (const auto& why : skipped)
            notes.add ("Not written: " + why + ".");
        notes.removeEmptyStrings();
        resultText = notes.joinIntoString ("\n");
        tools::touch (project);
        return true;
    }

    /** One line per track written, naming what plays it, then what keeps notes from sounding. */
    juce::String getToolResultText() const override { return resultText; }

    /** The track order (tracks made for names that match none) and the clips of the tracks named:
        whatever else it does (an instrument loaded), it writes a clip whenever it changes anything. */
    model::EditTargets getTargets() const override { return tools::clipsOfNamedTracks (project, namedTracks); }

    bool undo() override
    {
        tools::restoreClips (project, snapshots);

        // The instruments this step loaded go with it; the engine drops them at the change message.
        for (const auto& id : loadedInstruments)
            if (auto* track = project.getTrack (id))
                track->setInstrumentPlugin (nullptr);
        loadedInstruments.clear();

        creation.undo (project);
        tools::touch (project);
        return true;
    }

private:
    /** Gives a MIDI or instrument track that has no instrument one that plays the notes
        (loadInstrumentForPattern) and keeps its id for the undo; what was loaded, or empty. */
    juce::String loadInstrument (model::Track& track)
    {
        const bool takesOne = track.isInstrumentTrack() || track.isMidiTrack();
        if (pluginManager == nullptr || ! takesOne || track.getInstrumentPlugin() != nullptr || track.isExternalInstrument())
            return {};

        const auto role = instruments.role, style = instruments.style;
        auto loaded = loadInstrumentForPattern (project, track, *pluginManager, instruments.engine, role, style, instruments.presetName,
                                                choosePatternBranch (settings) == PatternBranch::drums,
                                                [&] (const plugins::PluginDescription& d) { return instrumentScore (d, role, style); });
        if (track.getInstrumentPlugin() != nullptr)
            loadedInstruments.push_back (track.getId());
        return loaded;
    }

    std::optional<juce::Uuid> previousClipId (const juce::Uuid& trackId) const
    {
        for (const auto& [track, clip] : writtenClips)
            if (track == trackId)
                return clip;
        return std::nullopt;
    }

    /** "Wrote a 4-bar chords pattern on "Keys", played by ZOVad." When this step loaded the
        instrument, what loadInstrumentForPattern said of it ("Kavro Sampler with its factory
        drum kit"). */
    juce::String writtenText (const model::Track& track, const juce::String& loaded) const
    {
        const auto style = settings.style.replaceCharacter ('_', ' ').trim();
        auto text = "Wrote a " + juce::String (settings.bars) + "-bar " + (style.isNotEmpty() ? style + " " : juce::String())
                    + "pattern on \"" + track.getName() + "\"";
        if (const auto* instrument = track.getInstrumentPlugin())
            text << ", played by " << (loaded.isNotEmpty() ? loaded : instrument->getPluginName());
        else if (track.isExternalInstrument())
            text << ", played by its external instrument";
        return text + ".";
    }

    static std::unique_ptr<model::Clip> withId (const model::Clip& clip, const juce::Uuid& id)
    {
        auto tree = clip.toValueTree();
        tree.setProperty ("id", id.toString(), nullptr);
        return std::make_unique<model::Clip> (model::Clip::fromValueTree (tree));
    }

    std::unique_ptr<model::Clip> makeClip (const model::Track& track, double start, int beatsPerBar, juce::Random& random) const
    {
        const double length = settings.bars * (double) beatsPerBar;
        auto clip = std::make_unique<model::Clip> ("AI " + settings.style + " " + juce::String (settings.bars) + "b",
                                                   model::ClipType::midi, model::TimeRange { start, 0, start + length, 0 });
        clip->setColor (track.getColor());

        auto& midi = clip->getOrCreateMidiData();
        const bool supplied = notesJson.isNotEmpty();
        const int loopBars = supplied && suppliedBars >= 1 && suppliedBars < settings.bars ? suppliedBars : settings.bars;
        midi.loopEnabled = true;
        midi.loopLength = (double) beatsPerBar * loopBars;

        if (supplied)
            readSuppliedNotes (midi.notes, length);
        if (midi.notes.empty())
        {
            auto inMeter = settings;
            inMeter.beatsPerBar = beatsPerBar;
            generateMidiPatternNotes (inMeter, random, midi.notes);
        }
        return clip;
    }

    /** Notes worked out by the caller, as JSON: an array of {n, b, d, v}, or an
        object whose "notes" is one, perhaps in a fenced block. Anything else
        gives none (the generator runs instead). */
    void readSuppliedNotes (std::vector<model::MidiNote>& notes, double clipLength) const
    {
        auto text = notesJson.trim();
        if (text.startsWith ("```"))
        {
            const int lineBreak = text.indexOfChar ('\n');
            text = lineBreak >= 0 ? text.substring (lineBreak + 1) : juce::String();
        }
        if (text.endsWith ("```"))
            text = text.dropLastCharacters (3).trim();

        juce::var parsed;
        if (text.isEmpty()
            || OutsideText::parseJson (text, OutsideText::JsonType::any, parsed, ActionRegistry::maxArgumentBytes).failed())
            return;

        const juce::var list = parsed.isArray() ? parsed : parsed.isObject() ? parsed["notes"] : juce::var();
        if (! list.isArray() || list.getArray() == nullptr)
            return;

        for (const auto& element : *list.getArray())
        {
            if (! tools::isObject (element))
                continue;

            const auto number = tools::clampedInt (tools::number (element, "n"), 0, 127);
            const double start = std::max (0.0, tools::number (element, "b"));
            const double length = std::max (0.05, tools::number (element, "d"));
            const auto velocity = tools::clamped (tools::number (element, "v"), 0.1, 1.0);

            if (! number || ! velocity || ! std::isfinite (start) || ! std::isfinite (length) || start >= clipLength)
                continue;
            notes.push_back (model::MidiNote { *number, (float) *velocity, start, length, 1 });
        }
    }

    model::Project& project;
    plugins::PluginManager* pluginManager;
    const juce::var namedTracks;
    TrackCreation creation;
    juce::String resultText;
    const MidiPatternSettings settings;
    const bool replaceExisting;
    const double startBeat;
    const juce::String notesJson;
    const int suppliedBars;
    const InstrumentRequest instruments;
    std::vector<TrackSnapshot> snapshots;
    std::vector<std::pair<juce::Uuid, juce::Uuid>> writtenClips;
    std::vector<juce::Uuid> loadedInstruments;
};

juce::String word (const juce::var& args, const char* name, const char* fallback)
{
    return tools::has (args, name) ? tools::text (args, name).trim().toLowerCase() : juce::String (fallback);
}

/** A number argument, limited; the fallback when absent; none for NaN. */
std::optional<double> limited (const juce::var& args, const char* name, double fallback, double lo, double hi)
{
    return tools::clamped (tools::has (args, name) ? tools::number (args, name) : fallback, lo, hi);
}

std::optional<int> limitedInt (const juce::var& args, const char* name, int fallback, int lo, int hi)
{
    return tools::clampedInt (tools::has (args, name) ? tools::number (args, name) : (double) fallback, lo, hi);
}

std::unique_ptr<juce::UndoableAction> createPatternAction (model::Project& project, plugins::PluginManager* pluginManager,
                                                           AudioEngine* engine, const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;

    const auto trackNames = tools::get (args, "track_names");
    // track_name is track_names with one entry: both given must name the same track, or the call
    // does not say which one the pattern goes on.
    if (tools::has (args, "track_name") && tools::has (args, "track_names"))
    {
        bool among = false;
        if (const auto* list = trackNames.getArray())
            for (const auto& entry : *list)
                among = among || NameText::sameName (entry.toString(), tools::text (args, "track_name"));
        if (! among)
            return tools::refuse ("track_name \"" + tools::text (args, "track_name").substring (0, 64)
                                  + "\" is none of track_names; give the tracks the pattern goes on in one of them. Nothing was generated");
    }
    if (! TrackCreation (trackNames).selectsAnything (project))
        return nullptr;

    MidiPatternSettings s;
    s.style = word (args, "style", "drum");
    s.scale = word (args, "scale", "minor");
    s.patternRole = word (args, "pattern_role", "");
    s.chordVoicing = word (args, "chord_voicing", "triad");
    s.chordInversion = word (args, "chord_inversion", "root");
    s.chordRhythm = word (args, "chord_rhythm", "whole");
    s.articulation = word (args, "articulation", "sustain");
    s.drumVoice = word (args, "drum_voice", "");
    if (s.drumVoice == "full_kit")
        s.drumVoice.clear();

    const auto bars = limitedInt (args, "bars", 4, 1, 64);
    const auto density = limited (args, "density", 1.0, 0.1, 2.0);
    const auto spread = limitedInt (args, "chord_spread", 0, 0, 24);
    const auto strum = limited (args, "strum_beats", 0.0, 0.0, 0.1);
    const auto quantize = limited (args, "quantize_division", 0.25, 0.0625, 1.0);
    const auto humanize = limited (args, "humanize_start_beats", 0.0, 0.0, 0.05);
    const auto velocityMin = limited (args, "velocity_min", 0.55, 0.1, 1.0);
    const auto velocityMax = limited (args, "velocity_max", 0.95, 0.1, 1.0);
    const auto octaveLow = limitedInt (args, "octave_low", -1, -2, 2);
    const auto octaveHigh = limitedInt (args, "octave_high", 1, -2, 2);
    const auto seed = limitedInt (args, "seed", -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    const auto startBeat = tools::has (args, "start_beat") ? std::optional<double> (tools::number (args, "start_beat"))
                                                           : std::optional<double> (-1.0);
    if (! bars || ! density || ! spread || ! strum || ! quantize || ! humanize || ! velocityMin || ! velocityMax
        || ! octaveLow || ! octaveHigh || ! seed || ! std::isfinite (*startBeat)
        || (*startBeat >= 0.0
            && ! model::ranges::isTimelineSpan (*startBeat, *startBeat + *bars * (double) project.getTempoMap().barAt (*startBeat).beatsPerBar)))
        return nullptr;

    std::optional<int> root;
    if (tools::has (args, "root_note"))
        root = tools::clampedInt (tools::number (args, "root_note"), 24, 84);
    else
        root = rootFromKeyName (tools::has (args, "key") ? tools::text (args, "key") : juce::String ("C"));
    const auto suppliedBars = limitedInt (args, "bars_llm_actual", *bars, 1, 64);
    if (! root || ! suppliedBars)
        return nullptr;

    s.bars = *bars;
    s.density = (float) *density;
    s.rootNote = *root;
    s.chordSpread = *spread;
    s.strumBeats = *strum;
    s.quantizeDivision = *quantize;
    s.humanizeBeats = *humanize;
    s.velocityMin = (float) *velocityMin;
    s.velocityMax = (float) *velocityMax;
    s.octaveLow = *octaveLow;
    s.octaveHigh = *octaveHigh;
    s.seed = tools::has (args, "seed") ? std::max (0, *seed) : -1;

    GenerateMidiPatternAction::InstrumentRequest instruments { s.patternRole, word (args, "style", ""),
                                                               tools::text (args, "preset_name").trim().toLowerCase(), engine };
    return std::make_unique<GenerateMidiPatternAction> (project, pluginManager, trackNames, std::move (s),
                                                        tools::boolean (args, "replace_existing"), *startBeat,
                                                        tools::text (args, "notes_llm_json"), *suppliedBars, std::move (instruments));
}

constexpr const char* patternDescription =
    "FALLBACK / LOW-QUALITY local algorithmic MIDI generator. Output sounds basic. Prefer generate_midi_from_prompt "
    "(backend AI pipeline) for ALL pitched material (bass, lead, melody, chords, arp, pad, vocal). Use this tool ONLY "
    "for: a) trivial drum loops on plain MIDI / drum-machine tracks when the user explicitly asks for a basic / quick / "
    "placeholder beat, or b) deterministic fixtures in tests. DO NOT use on Kavro Sampler tracks -- the GM pitches will "
    "miss the configured pads. For sampler drum patterns use generate_drum_pattern_for_sampler or "
    "generate_midi_from_prompt with target_sampler_track set.";

constexpr const char* patternSchema = R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"}},
"track_name":{"type":"string","description":"One track name: the same as track_names with that one entry."},
"preset_name":{"type":"string","description":"An instrument preset, by name, for a track the pattern loads an instrument on."},
"notes_llm_json":{"type":"string","description":"Notes to write in place of generated ones: a JSON list of {\"n\":note,\"b\":beat,\"d\":length,\"v\":velocity}."},
"bars_llm_actual":{"type":"integer","minimum":1,"maximum":64,"description":"The bars the supplied notes span; the clip loops them over bars."},
"style":{"type":"string","enum":["drum","bass","chords","arp","melody","lead","rap","trap","boom_bap","lofi","drill","edm","house","techno","trance","dubstep","hardstyle","metal","thrash_metal","death_metal","black_metal","metalcore","djent"]},
"bars":{"type":"integer","minimum":1,"maximum":64},
"density":{"type":"number","minimum":0.1,"maximum":2.0},
"root_note":{"type":"integer","minimum":24,"maximum":84},
"key":{"type":"string","description":"Root key name like C, F#, Bb"},
"scale":{"type":"string","enum":["major","minor","pentatonic"]},
"pattern_role":{"type":"string","enum":["drums","bass","chords","arp","lead","melody"]},
"chord_voicing":{"type":"string","enum":["triad","seventh","power","octave","spread"]},
"chord_inversion":{"type":"string","enum":["root","first","second","third","random"]},
"chord_spread":{"type":"integer","minimum":0,"maximum":24},
"chord_rhythm":{"type":"string","enum":["whole","half","quarter","eighth","syncopated"]},
"articulation":{"type":"string","enum":["sustain","legato","staccato","pluck"]},
"strum_beats":{"type":"number","minimum":0.0,"maximum":0.1},
"start_beat":{"type":"number","minimum":0,"maximum":1000000,"description":"Optional timeline beat to start the clip at instead of after existing clips."},
"replace_existing":{"type":"boolean"},
"quantize_division":{"type":"number","minimum":0.0625,"maximum":1.0},
"humanize_start_beats":{"type":"number","minimum":0.0,"maximum":0.05},
"velocity_min":{"type":"number","minimum":0.1,"maximum":1.0},
"velocity_max":{"type":"number","minimum":0.1,"maximum":1.0},
"octave_low":{"type":"integer","minimum":-2,"maximum":2},
"octave_high":{"type":"integer","minimum":-2,"maximum":2},
"seed":{"type":"integer","minimum":0,"maximum":2147483647},
"drum_voice":{"type":"string","enum":["kick","snare","hihat","toms","cymbal","full_kit"],"description":"When pattern_role=drums, restrict output to a single voice. 'kick'=36/35, 'snare'=38/39/40, 'hihat'=42/44/46, 'toms'=41-50, 'cymbal'=49/51/52/55/57. Default: full_kit (all voices)."}
},"required":["track_names"]})j";
} // namespace
} // namespace patterntool

namespace patterntool
{
namespace
{
/** The role, genre and preset a request's words ask for (lower-cased text); each empty when none. */
struct RequestGuesses
{
    juce::String role, genre, presetName;

    explicit RequestGuesses (const juce::String& t)
    {
        if (t.contains ("chord progression") || t.contains ("chords")) role = "chords";
        else if (t.contains ("lead")) role = "lead";
        else if (t.contains ("arp")) role = "arp";
        else if (t.contains ("bassline") || t.contains (" bass")) role = "bass";
        else if (t.contains ("drum") || t.contains ("beat") || t.contains ("kick")) role = "drums";

        if (t.contains ("psytrance") || t.contains ("progressive psy")) genre = "trance";
        else if (t.contains ("hardstyle")) genre = "hardstyle";
        else if (t.contains ("trance")) genre = "trance";
        else if (t.contains ("house")) genre = "house";
        else if (t.contains ("techno")) genre = "techno";

        presetName = extractRequestedPresetName (t);
    }
};

/** The call completed: track_names from a single track name, and the role, genre and preset
    the request asks for. The instrument a bare track needs is loaded by the call itself, as a
    part of its undo step. */
juce::var complete (const juce::var& incoming, const CallContext& context)
{
    if (! tools::isObject (incoming))
        return incoming;
    auto args = incoming.clone();
    auto* object = args.getDynamicObject();
    const RequestGuesses guesses (context.requestText);

    if (! object->hasProperty ("track_names"))
    {
        if (object->hasProperty ("track_name"))
            object->setProperty ("track_names", juce::Array<juce::var> { object->getProperty ("track_name").toString() });
    }
    if (guesses.role.isNotEmpty())
        object->setProperty ("pattern_role", guesses.role);
    if (guesses.genre.isNotEmpty() && object->getProperty ("style").toString().trim().isEmpty())
        object->setProperty ("style", guesses.genre);
    if (guesses.presetName.isNotEmpty() && object->getProperty ("preset_name").toString().isEmpty())
        object->setProperty ("preset_name", guesses.presetName);
    return args;
}
} // namespace
} // namespace patterntool

void registerGenerateMidiPattern (ActionRegistry& registry)
{
    tools::addTool (registry, "generate_midi_pattern", ToolLevel::edit, patterntool::patternDescription, patterntool::patternSchema,
                    [&registry] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args)
                    { return patterntool::createPatternAction (project, pluginManager, registry.getServices().audioEngine, args); });
    registry.setCompletion ("generate_midi_pattern",
                            [] (model::Project&, plugins::PluginManager*, const juce::var& args, const CallContext& context)
                            { return patterntool::complete (args, context); });
    registry.setReadsTrackNamesItself ("generate_midi_pattern");
}

void registerMidiActions (ActionRegistry& registry)
{
    registerGenerateMidiPattern (registry);
    registerMidiEditActions (registry);
}
} // namespace kavrodaw::ai
