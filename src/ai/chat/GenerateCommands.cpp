#include "ai/chat/BuiltInCommands.h"
#include "ai/generators/MidiPatternGenerator.h"
#include "ai/registry/TextMatch.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/tools/MappingResolution.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::ai
{
namespace
{

    bool allDigits (const juce::String& word)
    {
        return word.containsOnly ("0123456789");
    }

    int instrumentScore (const plugins::PluginDescription& d, const juce::String& role, const juce::String& style)
    {
        const auto name = d.name.toLowerCase();
        int score = 0;
        if (role == "drums" && (d.categoryEnum == plugins::PluginCategory::DrumMachine || name.contains ("drum"))) score += 30;
        if (role == "bass" && (name.contains ("bass") || name.contains ("sub"))) score += 20;
        if (role == "arp" && (name.contains ("arp") || name.contains ("pluck"))) score += 20;
        if (role == "lead" && (name.contains ("lead") || name.contains ("synth"))) score += 20;
        if (role == "chords" && (name.contains ("pad") || name.contains ("keys") || name.contains ("piano"))) score += 20;
        if (d.categoryEnum == plugins::PluginCategory::Synth) score += 10;
        if ((style == "hardstyle" || style == "trance") && (name.contains ("supersaw") || name.contains ("lead"))) score += 10;
        return score;
    }

    /** Loads an instrument that plays the pattern onto the instrument or MIDI track the name
        selects, when it has none (a plain model change): loadInstrumentForPattern. Returns
        the loaded text. */
    juce::String autoLoad (BuiltInCommandContext& ctx, const juce::String& trackName, const juce::String& role,
                           const juce::String& style, const juce::String& presetName)
    {
        if (ctx.pluginManager == nullptr)
            return {};
        auto* track = findTrackWantingInstrument (*ctx.project, trackName);
        if (track == nullptr)
            return {};

        MidiPatternSettings settings;
        settings.style = style;
        settings.patternRole = role;
        const bool drums = choosePatternBranch (settings) == PatternBranch::drums;
        return loadInstrumentForPattern (*ctx.project, *track, *ctx.pluginManager, ctx.audioEngine, role, style, presetName, drums,
                                         [&] (const plugins::PluginDescription& d) { return instrumentScore (d, role, style); });
    }

    bool generatePattern (BuiltInCommandContext& ctx, const juce::String& trackName, const juce::String& style,
                          const juce::String& role, int bars, const juce::String& scale, bool replaceExisting,
                          bool rapBeatGroove, int seed, const juce::String& presetName, juce::String* autoLoaded)
    {
        if (ctx.project == nullptr || ctx.registry == nullptr || ctx.executor == nullptr)
            return false;
        const auto loaded = autoLoad (ctx, trackName, role, style, presetName);
        if (autoLoaded != nullptr)
            *autoLoaded = loaded;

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
        return action != nullptr && ctx.executor->perform (std::move (action));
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

    if (lower.startsWith ("create ") && lower.contains (" track") && lower.contains (" and generate ") && lower.contains (" pattern on "))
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
        juce::String name = "Track";
        if (lower.contains (" called "))
            name = trimmed.fromFirstOccurrenceOf (" called ", false, true).upToFirstOccurrenceOf (" and generate ", false, true).trim();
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
            if (auto action = ctx.registry->create ("create_tracks", *ctx.project, ctx.pluginManager, juce::var (args)))
                created = ctx.executor->perform (std::move (action));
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

    auto target = lower.fromLastOccurrenceOf (" on ", false, false).trim();
    if (target.contains (" and use "))
        target = target.upToFirstOccurrenceOf (" and use ", false, false).trim();
    if (target.contains (" with "))
        target = target.upToFirstOccurrenceOf (" with ", false, false).trim();
    if (target.isEmpty()
        || containsAny (target, { " generate ", " use ", " create ", " find ", " load ", " search ", " advanced", "musiclang",
                                  "allegro", "midi pattern" })
        || juce::StringArray::fromTokens (target, " ", "").size() > 4)
        return false;

    juce::String loaded;
    const bool ok = generatePattern (ctx, target, style, role, bars, scale, lower.contains ("replace"), groove, seed, preset, &loaded);
    if (! ok)
        return say (false, "MIDI generation failed. Track may not be MIDI/instrument.");
    return say (true, "Generated " + juce::String (bars) + "-bar " + scale + " " + style + " pattern on " + target + "."
                          + (loaded.isNotEmpty() ? " Auto-loaded instrument: " + loaded : juce::String()));
}
} // namespace kavrodaw::ai
