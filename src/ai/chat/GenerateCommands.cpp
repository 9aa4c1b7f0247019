#include "ai/chat/BuiltInCommands.h"
#include "ai/generators/MidiPatternGenerator.h"
#include "ai/registry/TextMatch.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/MappingResolution.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

#include <set>

namespace kavrodaw::ai
{
namespace
{

    bool allDigits (const juce::String& word)
    {
        return word.containsOnly ("0123456789");
    }

    bool generatePattern (BuiltInCommandContext& ctx, const juce::String& trackName, const juce::String& style,
                          const juce::String& role, int bars, const juce::String& scale, bool replaceExisting,
                          bool rapBeatGroove, int seed, const juce::String& presetName, juce::String* autoLoaded)
    {
        if (ctx.project == nullptr || ctx.registry == nullptr || ctx.executor == nullptr)
            return false;
        // The pattern tool loads what plays the notes onto a bare track, within its undo step.
        const auto* bare = findTrackWantingInstrument (*ctx.project, trackName);
        const auto bareId = bare != nullptr ? bare->getId() : juce::Uuid::null();

        auto* args = new juce::DynamicObject();
        args->setProperty ("track_names", juce::Array<juce::var> { trackName });
        args->setProperty ("style", style);
        if (role.isNotEmpty())
            args->setProperty ("pattern_role", role);
        args->setProperty ("bars", bars);
        args->setProperty ("scale", scale);
        args->setProperty ("replace_existing", replaceExisting);
        if (rapBeatGroove)
        {
            args->setProperty ("density", 1.2);
            args->setProperty ("humanize_start_beats", 0.008);
            args->setProperty ("velocity_min", 0.65);
            args->setProperty ("velocity_max", 1.0);
            args->setProperty ("quantize_division", 0.25);
            args->setProperty ("octave_low", -1);
            args->setProperty ("octave_high", 1);
        }
        if (seed >= 0)
            args->setProperty ("seed", seed);
        if (presetName.isNotEmpty())
            args->setProperty ("preset_name", presetName);

        auto action = ctx.registry->create ("generate_midi_pattern", *ctx.project, ctx.pluginManager, juce::var (args));
        const bool ok = action != nullptr && ctx.executor->perform (std::move (action));
        if (const auto* track = ok && ! bareId.isNull() ? ctx.project->getTrack (bareId) : nullptr; track != nullptr && autoLoaded != nullptr)
            if (const auto* instrument = track->getInstrumentPlugin())
                *autoLoaded = instrument->getPluginName();
        return ok;
    }

    /** The track a pattern request names after its last " on ", before any " and use " or
        " with " ("generate chords on keys with seed 4": "keys"); empty when there is none. */
    juce::String patternTarget (const juce::String& lower)
    {
        if (! lower.contains (" on "))
            return {};
        auto target = lower.fromLastOccurrenceOf (" on ", false, false).trim();
        if (target.contains (" and use "))
            target = target.upToFirstOccurrenceOf (" and use ", false, false).trim();
        if (target.contains (" with "))
            target = target.upToFirstOccurrenceOf (" with ", false, false).trim();
        return target;
    }

    /** The name a "create … track called X and generate …" request gives its track, as typed
        ("named" does as well); empty when it gives none. */
    juce::String calledName (const juce::String& trimmed)
    {
        for (const auto* word : { " called ", " named " })
            if (trimmed.containsIgnoreCase (word))
                return trimmed.fromFirstOccurrenceOf (word, false, true).upToFirstOccurrenceOf (" and generate ", false, true).trim();
        return {};
    }
} // namespace

juce::String parseStyleFromText (const juce::String& text)
{
    static const std::pair<const char*, const char*> table[] = {
        { "thrash metal", "thrash_metal" }, { "thrash", "thrash_metal" }, { "death metal", "death_metal" },
        { "black metal", "black_metal" }, { "metalcore", "metalcore" }, { "djent", "djent" }, { "metal", "metal" },
        { "dubstep", "dubstep" }, { "hardstyle", "hardstyle" }, { "trance", "trance" }, { "techno", "techno" },
        { "house", "house" }, { "edm", "edm" }, { "trap", "trap" }, { "boom bap", "boom_bap" }, { "boom_bap", "boom_bap" },
        { "lofi", "lofi" }, { "lo-fi", "lofi" }, { "drill", "drill" }, { "rap beat", "rap" }, { "rap", "rap" },
        { "drum", "drum" }, { "bass", "bass" }, { "chord", "chords" }, { "arp", "arp" },
    };
    for (const auto& [phrase, style] : table)
        if (text.contains (phrase))
            return style;
    return "melody";
}

int parseBarsFromText (const juce::String& text, int defaultBars)
{
    const auto words = juce::StringArray::fromTokens (text, " ", "");
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i].isNotEmpty() && allDigits (words[i]) && (words[i + 1] == "bar" || words[i + 1] == "bars"))
            return juce::jlimit (1, 16, words[i].length() > 6 ? 16 : words[i].getIntValue());
    return defaultBars;
}

int parseSeedFromText (const juce::String& text)
{
    if (! text.contains ("seed "))
        return -1;
    // The first number after the word: later numbers ("seed 12 with 4 bars") are not part of it.
    const auto rest = text.fromFirstOccurrenceOf ("seed ", false, false);
    juce::String digits;
    bool started = false;
    for (auto c : rest)
    {
        if (juce::CharacterFunctions::isDigit (c))
        {
            started = true;
            if (digits.length() < 9)
                digits << juce::String::charToString (c);
        }
        else if (started)
        {
            break;
        }
    }
    return digits.isEmpty() ? 0 : digits.getIntValue();
}

juce::String parseRoleFromText (const juce::String& text)
{
    if (text.contains ("lead")) return "lead";
    if (text.contains ("arp")) return "arp";
    if (text.contains ("chord")) return "chords";
    if (text.contains ("bass")) return "bass";
    if (text.contains ("drum") || text.contains ("beat")) return "drums";
    return "melody";
}

bool handleGenerateCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& ctx, Reply& reply)
{
    if (ctx.project == nullptr)
        return false;

    if (containsAny (lower, { "advanced-midi", "advanced midi", "ai-midi", "ai midi", "musiclang", "music lang", "allegro",
                              "midi advanced", "midi-advanced", "backend midi", "ai pipeline", "abc notation", " then ",
                              " after creating ", " after finding ", " after loading ", " once you ", "sampler" }))
        return false;
    if (containsAny (lower, { "find", "search", "look up", "look for", "locate" }) && containsAny (lower, { "sample", "kit", "drum" })
        && ! lower.contains ("find chord") && ! lower.contains ("find note"))
        return false;
    if (containsAny (lower, { "create a kit", "make a kit", "build a kit", "build me a kit", "load samples", "load some samples",
                              "populate ", " pads" })
        && ! lower.contains (" pattern on "))
        return false;

    const auto style = parseStyleFromText (lower);
    const juce::String scale = lower.contains ("major") ? "major" : lower.contains ("pentatonic") ? "pentatonic" : "minor";
    const int bars = parseBarsFromText (lower, 4);
    const int seed = parseSeedFromText (lower);
    const auto role = parseRoleFromText (lower);
    const auto preset = extractRequestedPresetName (lower);
    const bool groove = lower.contains ("rap beat");
    auto say = [&reply] (bool ok, const juce::String& text)
    {
        if (reply)
            reply (ok, text);
        return true;
    };

    // "create a midi track called Keys and generate chords on it": "it", "that track" or the
    // new name itself is the track the request makes.
    const auto generated = lower.fromFirstOccurrenceOf (" and generate ", false, false);
    const auto generatedOn = patternTarget (" " + generated);
    const bool onTheNewTrack = refersBack (generatedOn)
                               || (generatedOn.isNotEmpty() && generatedOn == calledName (trimmed).toLowerCase());
    if (lower.startsWith ("create ") && lower.contains (" track") && lower.contains (" and generate ")
        && (lower.contains (" pattern on ") || onTheNewTrack))
    {
        // The track count is the first number before the word "track(s)"; a bar count later on is not one.
        const auto words = juce::StringArray::fromTokens (lower, " ", "");
        int count = 1;
        for (int i = 0; i < words.size() && ! words[i].startsWith ("track"); ++i)
            if (words[i].isNotEmpty() && allDigits (words[i]))
            {
                count = juce::jlimit (1, 16, words[i].length() > 6 ? 16 : words[i].getIntValue());
                break;
            }

        const juce::String type = lower.contains ("instrument") ? "instrument" : lower.contains ("midi") ? "midi" : "audio";
        // The name as the user typed it.
        auto name = trimmed.containsIgnoreCase (" called ") || trimmed.containsIgnoreCase (" named ") ? calledName (trimmed)
                                                                                                     : juce::String ("Track");
        if (name.isEmpty())
            name = type == "instrument" ? "Instrument" : type == "midi" ? "MIDI" : "Audio";

        auto* args = new juce::DynamicObject();
        args->setProperty ("count", count);
        args->setProperty ("track_type", type);
        args->setProperty ("names", juce::Array<juce::var> { name });
        bool created = false, ok = false;
        juce::String loaded;
        if (ctx.registry != nullptr && ctx.executor != nullptr)
        {
            // One request, one undo step: the tracks and their pattern go together.
            const model::ActionExecutor::ScopedTransaction step (*ctx.executor, "Create tracks with pattern");
            std::set<juce::String> before;
            for (const auto& track : ctx.project->getTracks())
                before.insert (track->getId().toString());
            if (auto action = ctx.registry->create ("create_tracks", *ctx.project, ctx.pluginManager, juce::var (args)))
                created = ctx.executor->perform (std::move (action));
            // The pattern goes on the track just made, under the name it was given.
            for (const auto& track : ctx.project->getTracks())
                if (created && before.count (track->getId().toString()) == 0)
                {
                    name = track->getName();
                    break;
                }
            ok = generatePattern (ctx, name, style, role, bars, scale, false, groove, seed, preset, &loaded);
        }
        const auto tracks = (count == 1 ? juce::String() : juce::String (count) + " ") + (type == "midi" ? "MIDI" : type)
                            + (count == 1 ? " track '" + name + "'" : " tracks");
        const auto pattern = "a " + juce::String (bars) + "-bar " + scale + " " + style + " pattern on "
                             + (count == 1 ? juce::String ("it") : "'" + name + "'")
                             + (loaded.isNotEmpty() ? ", played by " + loaded : juce::String());
        if (created)
            return say (ok, "Created " + tracks + (ok ? " and generated " + pattern + "." : ", but could not generate a pattern on it."));
        return say (false, "Could not create " + tracks + (ok ? "; generated " + pattern + "." : "; nothing was generated."));
    }

    if (! (lower.contains ("generate") && lower.contains (" on ")))
        return false;

    const auto target = patternTarget (lower);
    if (target.isEmpty()
        || containsAny (target, { " generate ", " use ", " create ", " find ", " load ", " search ", " advanced", "musiclang",
                                  "allegro", "midi pattern" })
        || juce::StringArray::fromTokens (target, " ", "").size() > 4)
        return false;

    // "it" with no track made in the same request names no track: asked, not made.
    if (refersBack (target) && findTrackNamed (*ctx.project, target) == nullptr)
        return say (false, "Which track should the pattern go on? Name it, e.g. \"generate a 4 bar chord pattern on Keys\".");

    // A word for every track is no track's name here, and a pattern made no track for it: said, not guessed.
    if (NameResolver::saysEveryTrack (target) && findTrackNamed (*ctx.project, target) == nullptr)
    {
        auto* named = new juce::DynamicObject(); // owned by the var
        const juce::var args (named);
        named->setProperty ("track_names", juce::Array<juce::var> { target });
        return say (false, whyNoTrackNamed (*ctx.project, args) + ".");
    }

    juce::String loaded;
    const bool ok = generatePattern (ctx, target, style, role, bars, scale, lower.contains ("replace"), groove, seed, preset, &loaded);
    if (! ok)
        return say (false, "MIDI generation failed. Track may not be MIDI/instrument.");
    // The answer names the track the pattern went on, as it is named, not the words typed for it.
    const auto ids = resolveTrackIdsByNames (*ctx.project, juce::Array<juce::var> { target });
    const auto* track = ids.empty() ? nullptr : ctx.project->getTrack (ids.front());
    const auto shown = track != nullptr ? track->getName() : target;
    return say (true, "Generated " + juce::String (bars) + "-bar " + scale + " " + style + " pattern on " + shown + "."
                          + (loaded.isNotEmpty() ? " Auto-loaded instrument: " + loaded : juce::String()));
}
} // namespace kavrodaw::ai
