#include "ai/chat/BuiltInCommands.h"

#include "ai/registry/TextMatch.h"

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/MappingResolution.h"
#include "app/AppSettings.h"
#include "engine/AudioEngine.h"
#include "model/Project.h"
#include "youtube/VideoId.h"

namespace kavrodaw::ai
{
namespace
{

    const char* const genreHelpLines[] = {
        "--- Genre keywords ---",
        "",
        "Preset families:",
        "- Hip-hop: rap, trap, boom bap, lofi, drill",
        "- EDM: edm, house, techno, trance, dubstep",
        "- Metal: metal, thrash metal, death metal, black metal, metalcore, djent",
        "",
        "Examples:",
        "  - generate a 4 bar house pattern on drums",
        "  - generate a 4 bar dubstep pattern on drums seed 42",
        "  - generate a 4 bar djent pattern on guitar",
        "  - create 1 instrument track called Arp and generate an 8 bar trance arp pattern on arp",
    };

    const char* const aiMidiHelpLines[] = {
        "--- AI MIDI (LLM planner) ---",
        "",
        "Anthropic-assisted MIDI planning:",
        "- Use natural requests with genre/subgenre/mood and target track.",
        "- For creative prompts, planner asks the AI for a structured plan, then executes local generation.",
        "- MIDI edit tools: transpose_midi, set_midi_key, scale_midi_note_lengths, set_midi_velocity, apply_midi_swing, randomize_midi, fit_midi_to_scale, articulate_midi, velocity_ramp_midi, arp_transform_midi, midi_probability, ratchet_midi, midi_strum.",
        "Examples:",
        "  - generate an 8 bar arp pattern on arp in the style of dark synthwave with minor tension",
        "  - generate a sparse melancholic post-rock guitar pattern on guitar",
        "  - create 1 instrument track called Lead and generate a euphoric trance lead in A minor",
        "  - generate a dark 8 bar chord progression in progressive psytrance on keys with spread seventh voicing and staccato articulation",
        "  - transpose_midi {track_names:[\"lead\"], semitones:2}",
        "  - set_midi_key {track_names:[\"keys\"], from_key:\"C\", to_key:\"D\"}",
        "  - apply_midi_swing {track_names:[\"hats\"], swing_amount:0.35, grid:0.25, strength:0.8}",
        "  - ratchet_midi {track_names:[\"hats\"], repeats:4, probability:0.4, velocity_falloff:0.1}",
        "  - midi_probability {track_names:[\"perc\"], probability:0.65, seed:42}",
        "  - midi_strum {track_names:[\"keys\"], amount_beats:0.018, direction:\"up\"}",
    };

    const char* const midiEditHelpLines[] = {
        "--- MIDI edit phrases ---",
        "",
        "Starter pack (copy/paste prompts):",
        "- set keys midi from C to D",
        "- transpose the lead midi up 2 semitones",
        "- fit keys midi to D minor",
        "- make hats staccato",
        "- make keys legato",
        "- apply 30% swing to hats on 1/16 with 80% strength",
        "- ramp lead velocity from 0.45 to 0.9",
        "- arp transform keys mode updown rate 1/16 octaves 2 gate 0.7",
        "- add 65% note probability to perc with seed 42",
        "- ratchet hats 4x with 40% chance and 0.1 velocity falloff",
        "- strum keys by 0.018 beats upward",
    };

    const char* const aiSessionHelpLines[] = {
        "--- AI session generation ---",
        "",
        "Full arrangement scaffold:",
        "- Describe genre, artist vibe, tempo/key hints, and vocal needs.",
        "- AI plans instruments, buses, and FX, then builds tracks and routing.",
        "Examples:",
        "  - create a drill beat like marlow with vocal tracks for a rapper",
        "  - create a dark trap session at 142 bpm in C# minor with adlibs and doubles",
        "  - create an edm pop session with wide synths, vocal bus, reverb aux, and delay aux",
        "  - create a boom bap session with dusty drums, jazzy keys, and a warm bassline",
        "Tips:",
        "  - Mention reference artist + mood + key for better results.",
        "  - If plugin suggestions miss, tracks still get created and you can swap plugins quickly.",
        "  - Use `ai plugin plan mode preview` to inspect chain resolution before applying.",
    };

    const char* const aiChainsHelpLines[] = {
        "--- AI plugin-chain planning ---",
        "",
        "- `ai plugin plan mode default` applies sessions immediately (default).",
        "- `ai plugin plan mode preview` shows planned chains + installed/missing status without creating tracks.",
        "- Then run your normal create-session prompt.",
    };

    template <size_t n>
    juce::String linesWithFeeds (const char* const (&lines)[n])
    {
        juce::String text;
        for (const auto* line : lines)
            text << line << "\n";
        return text;
    }

    void answer (Reply& reply, bool ok, const juce::String& text)
    {
        if (reply)
            reply (ok, text);
    }

    /** The text after the first of the markers (found ignoring case), trimmed; empty when none is there. */
    juce::String textAfter (const juce::String& trimmed, std::initializer_list<const char*> markers)
    {
        const auto lower = trimmed.toLowerCase();
        for (const auto* marker : markers)
            if (const int at = lower.indexOf (marker); at >= 0)
                return trimmed.substring (at + (int) strlen (marker)).trim();
        return {};
    }
} // namespace

//==============================================================================
juce::String buildHelpMainOverview()
{
    return "## Kavro AI assistant\n\n"
           "Type what you want in plain words, or one of these:\n"
           "- **Session:** `set tempo to 128`, `time sig 7/8`, `create 2 midi tracks`, `mute all`, `solo drums`, `unsolo all`, `set key to f# minor`\n"
           "- **Mixer:** `create aux bus fx`, `add send from drums to fx at -6 db`, `add plugin reverb to vocals`\n"
           "- **Patterns:** `generate a 4 bar trap beat on drums`, `create a drum loop using samples`\n"
           "- **Samples:** `create a drum loop using samples`, `list sample mappings`\n"
           "- **Audio:** `separate stems of Guitar`\n"
           "- **MIDI hardware:** `list midi devices`\n\n"
           "Type `help topics` for more.";
}

juce::String buildHelpTopicsList()
{
    return "## Help topics\n\n"
           "- `help session mixer`: tempo, tracks, buses and sends\n"
           "- `help samples`: sample patterns and mappings\n"
           "- `help midi`: local MIDI patterns\n"
           "- `help midi edit`: MIDI edit phrases\n"
           "- `help ai midi`: AI MIDI planning\n"
           "- `help ai session`: whole sessions from a prompt\n"
           "- `help ai chains`: plug-in chain planning\n"
           "- `help genres`: genre keywords\n"
           "- `help actions`: every AI tool";
}

juce::String buildHelpSessionMixerSection()
{
    return "## Session and mixer\n\n"
           "- `set tempo to 128`\n"
           "- `time sig 3/4` or `set time signature to 6/8`\n"
           "- `create 3 audio tracks`, `create 2 midi tracks`, `create 1 instrument track`\n"
           "- `mute all`, `solo drums`, `unsolo all`\n"
           "- `set key to a minor`, `set keys midi from C to D`\n"
           "- `delete all tracks`\n"
           "- `create bus drums`, `create aux bus fx and add send from vocals to fx at -8 db`\n"
           "- `add send from drums to fx at -6 db`\n"
           "- `add plugin compressor to drums`";
}

juce::String buildHelpSamplesSection()
{
    return "## Samples\n\n"
           "- `create a trap drum loop using samples with 4 bars`: audio tracks of mapped samples\n"
           "- `create a kick pattern using samples`\n"
           "- `list sample mappings`, `list global sample mappings`, `list project sample mappings`\n"
           "- `list preset mappings`";
}

juce::String buildHelpMidiSection()
{
    return "## MIDI patterns\n\n"
           "- `generate a 4 bar trap beat on drums`\n"
           "- `generate an 8 bar house bass pattern on bass with seed 7`\n"
           "- `create 1 midi track called Arp and generate a trance arp pattern on arp`\n"
           "- `list midi devices`\n\n"
           "Type `help midi edit` for edit phrases.";
}

juce::String buildHelpActionsSection (const ActionRegistry& registry)
{
    juce::String text = "## AI actions\n\nThe assistant can call these tools:\n";
    for (const auto& name : registry.getToolNames())
        text << "- `" << name << "`\n";
    return text.trimEnd();
}

//==============================================================================
bool handleHelpCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply)
{
    auto is = [&lower] (std::initializer_list<const char*> phrases)
    {
        for (const auto* phrase : phrases)
            if (lower == phrase)
                return true;
        return false;
    };

    juce::String text;
    if (is ({ "help", "/help", "commands", "/commands", "?" }))
        text = buildHelpMainOverview();
    else if (is ({ "help topics", "/help-topics", "topics" }))
        text = buildHelpTopicsList();
    else if (is ({ "help session mixer", "/session-mixer", "help mixer", "/mixer-help" }))
        text = buildHelpSessionMixerSection();
    else if (is ({ "help samples", "/samples-help", "help sample generation", "help sample" }))
        text = buildHelpSamplesSection();
    else if (is ({ "help actions", "/actions-help" }))
        text = context.registry != nullptr ? buildHelpActionsSection (*context.registry) : juce::String ("## AI actions");
    else if (is ({ "help genres", "/genres", "genres" }))
        text = linesWithFeeds (genreHelpLines);
    else if (is ({ "help ai midi", "/ai-midi" }))
        text = linesWithFeeds (aiMidiHelpLines);
    else if (is ({ "help midi edit", "/midi-edit" }))
        text = linesWithFeeds (midiEditHelpLines);
    else if (is ({ "help midi", "/midi-help" }))
        text = buildHelpMidiSection();
    else if (is ({ "help ai session", "/ai-session", "help session" }))
        text = linesWithFeeds (aiSessionHelpLines);
    else if (is ({ "help ai chains", "/ai-chains" }))
        text = linesWithFeeds (aiChainsHelpLines);
    else if (is ({ "ai plugin plan mode default" }))
    {
        gSessionPluginPlanPreviewMode = false;
        text = "Session plugin plan mode set to `default` (apply plans immediately).";
    }
    else if (is ({ "ai plugin plan mode preview" }))
    {
        gSessionPluginPlanPreviewMode = true;
        text = "Session plugin plan mode set to `preview` (show plan only; no project changes).";
    }
    else if (is ({ "hi", "hello", "hey" }))
        text = "Hi! I can control your session and mixer. Type 'help' to see available commands and examples.";
    else
        return false;

    answer (reply, true, text);
    return true;
}

//==============================================================================
bool handleYouTubeCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply)
{
    const bool namesSite = lower.contains ("youtube.com") || lower.contains ("youtu.be");
    if (! namesSite)
        return false;

    if (youtube::usableVideoId (trimmed).isEmpty())
    {
        answer (reply, false,
                "That looks like a YouTube link, but I couldn't extract a video ID from it.\n\n"
                "Please use the **Share** link from YouTube:\n1. Open the video on YouTube\n2. Click **Share** below the video\n"
                "3. Copy the short link (e.g. `https://youtu.be/VIDEO_ID`)\n4. Paste it here and I'll download it for you.");
        return true;
    }
    if (! context.onYouTubeImport)
    {
        answer (reply, false, "YouTube download is not available right now.");
        return true;
    }
    context.onYouTubeImport (trimmed, reply);
    return true;
}

bool handleCoverCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply)
{
    if (! (lower.contains ("cover") && containsAny (lower, { "generate", "create", "make", "open" })))
        return false;
    if (! context.onCoverGeneration)
    {
        answer (reply, false, "The AI Sample Generator is not available right now.");
        return true;
    }
    context.onCoverGeneration (textAfter (trimmed, { "cover of ", "cover for " }), reply);
    return true;
}

bool handleStemSeparationCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply)
{
    if (! (lower.contains ("stem") && containsAny (lower, { "separate", "extract", "split", "isolate", "separation" })))
        return false;
    if (! context.onStemSeparation)
    {
        answer (reply, false, "Stem separation is not available right now.");
        return true;
    }
    // "separate stems of Guitar", "split the stems from the Drums track", "stem separation on vocals"
    auto name = textAfter (trimmed, { " stems of ", " stem of ", " stems from ", " stems on ", " stems for ", " of ", " from ", " on ", " for " });
    name = name.unquoted().trim();
    if (name.toLowerCase().startsWith ("the "))
        name = name.substring (4).trim();
    if (name.toLowerCase().endsWith (" track"))
        name = name.dropLastCharacters (6).trim();
    context.onStemSeparation (name, reply);
    return true;
}

bool handleSampleGenCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& context, Reply& reply)
{
    for (const auto* question : { "what ", "how ", "why ", "when ", "who " })
        if (lower.startsWith (question))
            return false;
    if (lower.contains ("midi") || (lower.contains ("generate") && lower.contains (" on ")))
        return false;
    // Sample patterns, sampler kits and mapping lists belong to later commands.
    if (containsAny (lower, { "using samples", "use samples", "sampler", "pattern", "mapping", " kit", "drum loop" }))
        return false;
    if (! (containsAny (lower, { "sample", "one-shot", "one shot", "sound effect" })
           && containsAny (lower, { "generate", "create", "make" })))
        return false;

    SampleGenPrefill prefill;
    prefill.prompt = trimmed;
    if (lower.contains ("acestep") || lower.contains ("ace-step") || lower.contains ("ace step"))
        prefill.model = "acestep";
    else if (lower.contains ("stable audio"))
        prefill.model = "stable-audio";

    const auto words = juce::StringArray::fromTokens (lower, " ,.", "");
    for (int i = 0; i + 1 < words.size(); ++i)
    {
        const auto root = words[i];
        const auto scale = words[i + 1];
        const bool isRoot = root.length() >= 1 && root.length() <= 2 && juce::String ("abcdefg").containsChar (root[0])
                         && (root.length() == 1 || root[1] == '#' || root[1] == 'b');
        if (isRoot && (scale == "minor" || scale == "major" || scale == "min" || scale == "maj"))
        {
            prefill.keyScale = root.substring (0, 1).toUpperCase() + root.substring (1) + " "
                             + (scale.startsWith ("min") ? "minor" : "major");
            break;
        }
    }
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i + 1] == "bpm" && words[i].containsOnly ("0123456789") && words[i].isNotEmpty())
            prefill.tempo = juce::jlimit (0, 999, words[i].substring (0, 4).getIntValue());
    for (int i = 0; i < words.size(); ++i)
        if (words[i].endsWith ("bpm") && words[i].length() > 3 && words[i].dropLastCharacters (3).containsOnly ("0123456789"))
            prefill.tempo = juce::jlimit (0, 999, words[i].dropLastCharacters (3).substring (0, 4).getIntValue());
    prefill.bars = (lower.contains ("8 bar") || lower.contains ("8-bar") || lower.contains ("eight bar")) ? 8 : 4;

    if (! context.onSampleGenPrefill)
    {
        answer (reply, false, "Sample generation is not available right now.");
        return true;
    }
    context.onSampleGenPrefill (prefill, reply);
    return true;
}

bool handleHardwareCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply)
{
    bool asked = false;
    for (const auto* phrase : { "list midi", "midi devices", "list midi devices", "/list_midi", "show midi", "midi outputs",
                                "list midi outputs", "show midi devices", "show midi outputs" })
        asked = asked || lower == phrase;
    if (! asked)
        return false;

    if (context.audioEngine == nullptr)
    {
        answer (reply, false, "MIDI devices are not available right now.");
        return true;
    }
    const auto outputs = context.audioEngine->getMidiDeviceManager().getAvailableOutputDevices();
    if (outputs.empty())
    {
        answer (reply, true, "No MIDI output devices found.");
        return true;
    }
    juce::String text = "MIDI outputs:\n";
    for (const auto& output : outputs)
        text << "- " << output.name << "\n";
    answer (reply, true, text.trimEnd());
    return true;
}

bool handleMappingCommand (const juce::String& lower, BuiltInCommandContext& context, Reply& reply)
{
    static const juce::StringArray phrases { "list preset mappings", "list global preset mappings", "list project preset mappings",
                                             "list sample mappings", "list global sample mappings", "list project sample mappings" };
    if (! phrases.contains (lower) || context.project == nullptr)
        return false;

    const bool samples = lower.contains ("sample");
    juce::Array<juce::var> list;
    juce::String scope;
    if (lower.contains ("global"))
    {
        scope = "global";
        list = samples ? AppSettings::getGlobalSampleMappings() : AppSettings::getGlobalPresetMappings();
    }
    else if (lower.contains ("project"))
    {
        scope = "project";
        list = samples ? context.project->getProjectSampleMappings() : context.project->getProjectPresetMappings();
    }
    else
    {
        scope = "effective";
        list = samples ? buildEffectiveSampleMappings (*context.project) : buildEffectiveMappings (*context.project);
    }
    answer (reply, true, formatMappingList (list, samples, scope));
    return true;
}

//==============================================================================
bool handleBuiltInCommand (const juce::String& text, BuiltInCommandContext& context, Reply& reply)
{
    const auto trimmed = text.trim();
    const auto lower = trimmed.toLowerCase();
    if (lower.isEmpty())
    {
        answer (reply, false, "Please type a command. Type 'help' for examples.");
        return true;
    }

    return handleYouTubeCommand (lower, trimmed, context, reply)
        || handleCoverCommand (lower, trimmed, context, reply)
        || handleStemSeparationCommand (lower, trimmed, context, reply)
        || handleSampleGenCommand (lower, trimmed, context, reply)
        || handleHelpCommand (lower, context, reply)
        || handleMappingCommand (lower, context, reply)
        || handleSamplePatternCommand (lower, context, reply)
        || handleProjectCommand (lower, context, reply)
        || handleMixerCommand (lower, trimmed, context, reply)
        || handleGenerateCommand (lower, trimmed, context, reply)
        || handleHardwareCommand (lower, context, reply);
}
} // namespace kavrodaw::ai
