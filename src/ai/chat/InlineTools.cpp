#include "ai/chat/TextMatch.h"
#include "ai/chat/InlineTools.h"

#include "ai/actions/CreateSessionAction.h"
#include "ai/actions/GenerateMidiAdvancedAction.h"
#include "ai/chat/BuiltInCommands.h"
#include "ai/chat/SessionPlanPreview.h"
#include "ai/tools/MappingResolution.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/BackendMidiClient.h"
#include "cloud/SynthDesignClient.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

#include <cmath>

namespace kavrodaw::engine::ai::chat
{
namespace
{

    juce::String fixed (double value, int decimals)
    {
        return juce::String (std::isfinite (value) ? value : 0.0, decimals);
    }

    juce::String q (const juce::String& s)
    {
        return "\"" + s + "\"";
    }

    /** Runs a temporary plug-in instance's work on the message thread; exceptions caught. */
    std::unique_ptr<juce::AudioPluginInstance> makeInstance (model::PluginManager& manager, const juce::PluginDescription& description,
                                                             juce::String& error)
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        try
        {
            instance = manager.createPluginInstance (description, 48000.0, 512, error);
            if (instance != nullptr)
                instance->prepareToPlay (48000.0, 512);
        }
        catch (...)
        {
            instance.reset();
            error = "the plug-in threw while loading";
        }
        return instance;
    }

    void releaseInstance (std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        try
        {
            if (instance != nullptr)
                instance->releaseResources();
            instance.reset();
        }
        catch (...)
        {
            Logger::error ("A temporary plug-in instance threw while closing");
        }
    }

    //==========================================================================
    // MIDI generation preparation.

    int instrumentScore (const model::PluginDescription& d, const juce::String& role, const juce::String& style)
    {
        const auto name = d.name.toLowerCase();
        int score = 0;
        if (role == "drums" && (d.categoryEnum == model::PluginCategory::DrumMachine || name.contains ("drum")))
            score += 30;
        if (role == "bass" && name.contains ("bass"))
            score += 20;
        if (role == "arp" && (name.contains ("arp") || name.contains ("pluck")))
            score += 20;
        if (role == "lead" && name.contains ("lead"))
            score += 20;
        if (role == "chords" && (name.contains ("pad") || name.contains ("keys") || name.contains ("piano")))
            score += 20;
        if (d.categoryEnum == model::PluginCategory::Synth)
            score += 10;
        if ((style == "hardstyle" || style == "trance") && (name.contains ("supersaw") || name.contains ("lead")))
            score += 10;
        return score;
    }

    /** Gives an instrument or MIDI track without an instrument one, chosen by the
        preset mappings or by name. Message thread. The mapping's state goes only
        to the instrument the mapping names. */
    void autoLoadInstrument (const RunnerEnv& env, model::Track& track, const juce::String& role, const juce::String& style,
                             const juce::String& presetName)
    {
        const auto choice = chooseInstrument (*env.project, env.pluginManager->getInstruments(), role, style, presetName,
                                              [&] (const model::PluginDescription& d) { return instrumentScore (d, role, style); });
        if (choice.has_value())
            loadChosenInstrument (*env.project, track, env.audioEngine, *choice);
    }

    /** generate_midi_from_prompt: the backend reply is fetched here, on the worker,
        and handed to the action, so its perform on the message thread never
        waits for the network. Calls the action refuses anyway (no description,
        a drum role, arguments the registry turns down) take the registry path
        without a request, so they cost no generation. */
    bool promptToMidiTool (RoundState& s, size_t i, const juce::String& name, const juce::var& incoming)
    {
        if (! chat::isObject (incoming))
        {
            s.registryPath (i, name, incoming);
            return true;
        }
        const auto description = incoming.getProperty ("description", {}).toString().trim();
        const auto role = incoming.hasProperty ("role") ? incoming.getProperty ("role", {}).toString().trim().toLowerCase()
                                                        : juce::String ("melody");
        if (description.isEmpty() || GenerateMidiAdvancedAction::isRefusedRole (role))
        {
            s.registryPath (i, name, incoming);
            return true;
        }

        // The factory reads the project (tempo, time signature, the sampler's pads)
        // on the message thread; the action's request is then exactly what it
        // would send itself.
        std::unique_ptr<juce::UndoableAction> action;
        s.onMessageThread ([&]
        {
            try
            {
                action = s.env.shared->registry->create (name, *s.env.project, s.env.pluginManager, incoming);
            }
            catch (...)
            {
                Logger::error ("Chat tool factory threw: " + name);
            }
        });
        if (s.gone)
            return true;

        auto* generate = dynamic_cast<GenerateMidiAdvancedAction*> (action.get());
        if (generate == nullptr)
        {
            action.reset();
            s.registryPath (i, name, incoming);
            return true;
        }

        const auto& params = generate->getParams();
        Logger::info ("generate_midi_from_prompt: pre-fetching backend response on AI bg thread (role=\"" + params.role
                      + "\" bars=" + juce::String (params.bars) + " key=" + params.key + "/" + params.scale + ")");
        const auto response = midi::cloud::BackendMidiClient::submit (generate->buildRequest(), {},
                                                                      GenerateMidiAdvancedAction::backendTimeoutMs,
                                                                      s.env.cancel.get());
        // Success or failure alike: the action's own result text carries a backend error.
        generate->setSubmitOverride ([response] (const midi::cloud::MidiBackendRequest&) { return response; });
        action.release();
        s.queue (i, name, std::unique_ptr<model::DAWAction> (generate));
        return true;
    }

    bool generationTool (RoundState& s, size_t i, const juce::String& name, const juce::var& incoming)
    {
        if (name == "generate_chords_musiclang")
        {
            auto args = chat::isObject (incoming) ? incoming.clone() : juce::var (new juce::DynamicObject());
            if (! args.getDynamicObject()->hasProperty ("position_beats") && s.env.audioEngine != nullptr)
            {
                s.onMessageThread ([&]
                {
                    if (auto* transport = s.env.audioEngine->getTransportController())
                        args.getDynamicObject()->setProperty ("position_beats", transport->getPositionBeats());
                });
                if (s.gone)
                    return true;
            }
            s.registryPath (i, name, args);
            return true;
        }

        if (name == "generate_midi_pattern")
        {
            auto args = chat::isObject (incoming) ? incoming.clone() : juce::var (new juce::DynamicObject());
            auto* object = args.getDynamicObject();
            const auto guesses = RequestGuesses::from (s.lowerText);

            if (! object->hasProperty ("track_names"))
            {
                if (object->hasProperty ("track_name"))
                    object->setProperty ("track_names", juce::Array<juce::var> { object->getProperty ("track_name").toString() });
                else if (object->hasProperty ("target_track"))
                    object->setProperty ("track_names", juce::Array<juce::var> { object->getProperty ("target_track").toString() });
            }
            if (guesses.role.isNotEmpty())
                object->setProperty ("pattern_role", guesses.role);
            if (guesses.genre.isNotEmpty() && object->getProperty ("style").toString().trim().isEmpty())
                object->setProperty ("style", guesses.genre);
            if (guesses.presetName.isNotEmpty() && object->getProperty ("preset_name").toString().isEmpty())
                object->setProperty ("preset_name", guesses.presetName);

            const auto role = object->getProperty ("pattern_role").toString().trim().toLowerCase();
            const auto style = object->getProperty ("style").toString().trim().toLowerCase();
            const auto names = object->getProperty ("track_names");

            if (s.env.pluginManager != nullptr && names.isArray())
            {
                s.onMessageThread ([&]
                {
                    for (const auto& entry : *names.getArray())
                        if (auto* track = findTrackWantingInstrument (*s.env.project, entry.toString()))
                            autoLoadInstrument (s.env, *track, role, style, guesses.presetName);
                });
                if (s.gone)
                    return true;
            }
            s.registryPath (i, name, args);
            return true;
        }

        if (name == "generate_midi_from_prompt")
            return promptToMidiTool (s, i, name, incoming);
        return false;
    }

    //==========================================================================
    // Session creation: blocked until the user agreed.

    const char* const synthDesignLines[] = {
        "STEP 1 -- SYNTH SOUND DESIGN (Timbrix-R7):",
        "Timbrix-R7 is available. For EVERY Serum synthesizer track (NOT drum samplers like Superior Drummer, Battery, etc.), call design_synth_from_description with:",
        "  - track_names: [\"exact track name\"] (single-element array)",
        "  - description: vivid, detailed sound description (20+ words) tailored to the track's role and the session genre/key.",
        "IMPORTANT: Do NOT call design_synth_from_description on drum/sampler tracks. It only works on Serum synthesizer instruments.",
        "",
        "DESCRIPTION GUIDELINES BY ROLE:",
        "- Lead: describe timbre, aggression, distortion level, movement, filter character, pitch range (e.g. 'aggressive detuned supersaw lead with heavy distortion, fast attack, sharp filter sweep, mid-high range')",
        "- Bass: describe low-end weight, sub presence, drive, filter, punch (e.g. 'deep reese bass with heavy sub, slow filter open, dark growl')",
        "- Pad: describe warmth, space, motion, attack/release (e.g. 'lush warm pad with long attack, heavy reverb, gentle LFO filter')",
        "- Pluck/Arp: describe transient snap, decay, brightness",
        "Each description must be unique and specific to that track's role.",
    };

    const char* const serumDesignLines[] = {
        "STEP 1 -- SERUM SOUND DESIGN:",
        "For EVERY Serum track, call design_serum_sound with 15-25 parameters chosen from the list above. Match the sound to the track's role.",
        "",
        "HOW TO CHOOSE:",
        "1. Find names like 'Cutoff', 'Attack', 'Detune', 'Reverb', 'Drive', 'Level'",
        "2. Use the INDEX shown left of the name",
        "3. VALUE: 0.0=min/off/instant/closed, 1.0=max/full/slow/open",
        "",
        "BY ROLE:",
        "- Lead: Osc A/B Level high, Cutoff 0.6-0.8, fast attack (0.0-0.1)",
        "- Bass: Cutoff 0.2-0.4, fast attack, high sustain (0.8+)",
        "- Pad: Attack 0.7-0.9, Release 0.7+, Cutoff 0.4-0.6, Reverb 0.7+",
        "- Pluck: Attack 0.0, Decay 0.3-0.5, Sustain 0.0",
        "Each track must use different parameters and values.",
    };

    const char* const midiStepLines[] = {
        "STEP 2 -- MIDI GENERATION:",
        "Call generate_midi_from_prompt for EACH non-drum track.",
        "For DRUMS: always use generate_midi_pattern with pattern_role=drums (generate_midi_from_prompt does NOT support drums).",
        "Follow these rules exactly:",
        "1. track_names must be the EXACT track name in a single-element array (e.g. [\"Bass\"]). NEVER add the section to the name.",
        "2. ALWAYS pass 'role' (bass/melody/chords/arp/pad/lead/vocal -- never drums).",
        "3. ALWAYS pass 'section' (verse/chorus/pre_chorus/bridge/intro/outro/drop/breakdown/hook/fill/solo) -- each section gets its own distinct clip colour.",
        "4. NEVER pass 'start_beat' -- the engine appends clips automatically.",
        "5. First section on each track: replace_existing=true. Subsequent sections: replace_existing=false.",
        "6. One call per section per track.",
        "Each instrument track must receive high-quality AI MIDI for every section.",
    };

    template <size_t n>
    juce::String joined (const char* const (&lines)[n])
    {
        juce::StringArray all;
        for (const auto* line : lines)
            all.add (line);
        return all.joinIntoString ("\n");
    }

    bool countsAsSerum (const juce::String& instrumentName)
    {
        const auto name = instrumentName.toLowerCase();
        return name.contains ("serum") && ! chat::containsAny (name, { "drummer", "battery", "addictive", "xo", "slate" });
    }

    bool createSessionTool (RoundState& s, size_t i, const juce::String& name, const juce::var& args)
    {
        if (name != "create_session_from_prompt")
            return false;

        if (s.env.pluginManager == nullptr || s.env.audioEngine == nullptr)
        {
            s.refused (i, name, "the plug-in manager or the audio engine is not available");
            return true;
        }

        auto& shared = *s.env.shared;
        if (! shared.createSessionConfirmed.exchange (false))
        {
            shared.createSessionAwaitingConfirmation = true;
            s.skipped (name + " (awaiting user confirmation)");
            s.result (i, "BLOCKED: create_session_from_prompt requires user confirmation because it is a long-running operation "
                         "(up to 15 minutes). The user has been asked to confirm. Do NOT retry this tool call. Wait for the user to respond.");
            return true;
        }

        // Confirmed: the confirmation is used up by this call.
        SessionTemplateBuilder builder (*s.env.pluginManager);
        SessionConcept plan;
        juce::String planText;
        if (parseSessionConceptArgsForPreview (args, plan))
        {
            applyConceptDefaultsForPreview (s.lowerText, plan);
            planText = buildSessionPluginPlanReport (builder.buildTemplate (plan), *s.env.pluginManager);
        }

        if (gSessionPluginPlanPreviewMode)
        {
            s.directReply = (planText.isNotEmpty() ? planText + "\n\n" : juce::String())
                          + "Preview-only mode: no tracks/buses were created. Run `ai plugin plan mode default` to apply session plans.";
            s.executed ("create_session_from_prompt_preview");
            s.result (i, s.directReply);
            return true;
        }

        static LLMClient sessionClient; // holds no state
        bool ok = false;
        s.onMessageThread ([&]
        {
            ok = s.env.executor->perform (std::make_unique<CreateSessionAction> (s.lowerText, args, builder, sessionClient,
                                                                                 *s.env.project, *s.env.audioEngine));
        });
        if (s.gone)
            return true;
        if (! ok)
        {
            s.refused (i, name, "session creation failed; nothing was changed");
            return true;
        }
        s.executed (name);

        // Serum tracks, and the parameter list of the first one when the design service is not there.
        bool anySerum = false;
        juce::String parameterList;
        const bool designAvailable = SynthDesignClient::isAvailable();
        s.onMessageThread ([&]
        {
            for (const auto& track : s.env.project->getTracks())
                if (track != nullptr && track->getInstrumentPlugin() != nullptr && countsAsSerum (track->getInstrumentPlugin()->getPluginName()))
                    anySerum = true;
            if (! anySerum || designAvailable)
                return;
            for (const auto& track : s.env.project->getTracks())
            {
                auto* state = track != nullptr ? track->getInstrumentPlugin() : nullptr;
                if (state == nullptr || ! state->getPluginName().containsIgnoreCase ("serum"))
                    continue;
                if (const auto found = s.env.pluginManager->findPluginForState (*state))
                {
                    juce::String error;
                    if (auto instance = makeInstance (*s.env.pluginManager, *found, error))
                    {
                        parameterList = "SERUM PARAMETERS (index: name) -- use design_serum_sound:\n";
                        const auto& parameters = instance->getParameters();
                        for (int p = 0; p < juce::jmin (120, parameters.size()); ++p)
                            parameterList << "  " << p << ": " << parameters[p]->getName (50) << "\n";
                        parameterList << "Values are normalized 0.0-1.0. 0=min/off/closed/instant, 1=max/full/open/slowest.\n";
                        releaseInstance (std::move (instance));
                    }
                }
                break; // only the first such track is tried
            }
        });
        if (s.gone)
            return true;

        juce::String text = "Session structure created successfully.\nTempo: " + fixed (plan.tempo, 1) + " BPM";
        if (plan.key.isNotEmpty())
            text << ", Key: " << plan.key;
        text << ".\n\n";
        if (! plan.instruments.empty())
        {
            text << "Instrument tracks created:\n";
            for (const auto& instrument : plan.instruments)
            {
                text << "  - " << q (instrument.name);
                if (instrument.role.isNotEmpty())
                    text << " (role: " << instrument.role << ")";
                if (instrument.style.isNotEmpty())
                    text << " [" << instrument.style << "]";
                text << "\n";
            }
            text << "\n";
            if (designAvailable)
                text << joined (synthDesignLines) << "\n\n" << joined (midiStepLines);
            else if (anySerum && parameterList.isNotEmpty())
                text << parameterList << "\n" << joined (serumDesignLines) << "\n\n" << joined (midiStepLines);
            else
                text << joined (midiStepLines);
        }
        s.result (i, text);
        if (planText.isNotEmpty())
            s.directReply = planText;

        s.onMessageThread ([&] { s.env.audioEngine->rebuildProcessors(); });
        return true;
    }
} // namespace

RequestGuesses RequestGuesses::from (const juce::String& t)
{
    RequestGuesses g;
    if (t.contains ("chord progression") || t.contains ("chords")) g.role = "chords";
    else if (t.contains ("lead")) g.role = "lead";
    else if (t.contains ("arp")) g.role = "arp";
    else if (t.contains ("bassline") || t.contains (" bass")) g.role = "bass";
    else if (t.contains ("drum") || t.contains ("beat") || t.contains ("kick")) g.role = "drums";

    if (t.contains ("psytrance") || t.contains ("progressive psy")) g.genre = "trance";
    else if (t.contains ("hardstyle")) g.genre = "hardstyle";
    else if (t.contains ("trance")) g.genre = "trance";
    else if (t.contains ("house")) g.genre = "house";
    else if (t.contains ("techno")) g.genre = "techno";

    g.presetName = extractRequestedPresetName (t);
    return g;
}

bool runInlineTool (RoundState& state, size_t index, const juce::String& name, const juce::var& args)
{
    return generationTool (state, index, name, args) || createSessionTool (state, index, name, args);
}
} // namespace kavrodaw::engine::ai::chat
