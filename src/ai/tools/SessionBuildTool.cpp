#include "ai/tools/SessionTools.h"

#include "ai/actions/CreateSessionAction.h"
#include "ai/actions/ResultOnlyAction.h"
#include "ai/generators/SessionTemplateBuilder.h"
#include "ai/registry/TextMatch.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SessionPlanPreview.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "cloud/LLMClient.h"
#include "cloud/SynthDesignClient.h"
#include "ai/registry/NameResolver.h"
#include "model/ModelRanges.h"
#include "model/MusicalKey.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/TempoActions.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

#include <cmath>
#include <optional>
#include <utility>

namespace kavrodaw::ai::sessionbuild
{
namespace
{
    constexpr const char* toolName = "create_session_from_prompt";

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

    /** Why the call's tempo or time signature is not one set_tempo or set_time_signature would
        set (the builder stands for those tools and keeps their bounds); empty when both are, or
        the call gives neither. A signature given in part takes 4 for the missing number. */
    juce::String whyNotTheTiming (const juce::var& args)
    {
        if (tools::has (args, "tempo") && ! model::SetTempoAction::accepts (tools::number (args, "tempo")))
            return "tempo " + tools::get (args, "tempo").toString().substring (0, 32) + ": " + model::SetTempoAction::refusalText();

        std::optional<int> numerator, denominator;
        bool unreadable = false;
        const auto read = [&] (const juce::var& object, std::initializer_list<const char*> keys, std::optional<int>& into)
        {
            for (const auto* key : keys)
                if (! into && tools::has (object, key))
                {
                    into = tools::integer (object, key);
                    unreadable = unreadable || ! into;
                    into = into.value_or (0);
                }
        };
        read (args, { "timeSignatureNum", "time_signature_num", "timeSignatureNumerator" }, numerator);
        read (args, { "timeSignatureDen", "time_signature_den", "timeSignatureDenominator" }, denominator);
        for (const auto* key : { "timeSignature", "time_signature" })
        {
            if (! tools::has (args, key) || (numerator && denominator))
                continue;
            // An object of "num" and "denom", or text such as "6/8"; anything else is no time signature.
            if (const auto signature = tools::get (args, key); tools::isObject (signature))
            {
                read (signature, { "num" }, numerator);
                read (signature, { "denom" }, denominator);
            }
            else if (const auto written = signature.isString() ? tools::timeSignatureFromText (signature.toString()) : std::nullopt)
            {
                numerator = numerator.value_or (written->first);
                denominator = denominator.value_or (written->second);
            }
            else
            {
                return juce::String (key) + " is a time signature such as \"6/8\" or {\"num\":6,\"denom\":8} (got "
                       + JsonWriter::toString (signature, true).substring (0, 32) + "); nothing was changed.";
            }
        }
        if (! numerator && ! denominator)
            return {};

        const int num = numerator.value_or (4), den = denominator.value_or (4);
        if (! unreadable && model::ranges::isEditTimeSignature (num, den))
            return {};
        return "The time signature " + (unreadable ? juce::String ("given") : juce::String (num) + "/" + juce::String (den))
               + " is not one a project takes: the numerator is a whole number from 1 to " + juce::String (model::ranges::maxEditNumerator)
               + " and the denominator 1, 2, 4, 8, 16 or 32; nothing was changed.";
    }

    template <size_t n>
    juce::String joined (const char* const (&lines)[n])
    {
        juce::StringArray all;
        for (const auto* line : lines)
            all.add (line);
        return all.joinIntoString ("\n");
    }

    juce::String fixed (double value, int decimals)
    {
        return juce::String (std::isfinite (value) ? value : 0.0, decimals);
    }

    bool countsAsSerum (const juce::String& instrumentName)
    {
        const auto name = instrumentName.toLowerCase();
        return name.contains ("serum") && ! containsAny (name, { "drummer", "battery", "addictive", "xo", "slate" });
    }

    /** The parameter list of the project's first Serum track, from a temporary instance; empty when none loads. */
    juce::String serumParameterList (const model::Project& project, plugins::PluginManager& plugins)
    {
        for (const auto& track : project.getTracks())
        {
            auto* state = track != nullptr ? track->getInstrumentPlugin() : nullptr;
            if (state == nullptr || ! state->getPluginName().containsIgnoreCase ("serum"))
                continue;
            const auto found = plugins.findPluginForState (*state);
            if (! found)
                return {};

            juce::String list;
            plugins::PluginHost copy;
            if (! copy.loadPlugin (plugins, *found, 48000.0, 512))
                return {};
            if (auto* instance = copy.getInstanceForOwner())
            {
                list = "SERUM PARAMETERS (index: name) -- use design_serum_sound:\n";
                const auto& parameters = instance->getParameters();
                for (int p = 0; p < juce::jmin (120, parameters.size()); ++p)
                    list << "  " << p << ": " << parameters[p]->getName (50) << "\n";
                list << "Values are normalized 0.0-1.0. 0=min/off/closed/instant, 1=max/full/open/slowest.\n";
            }
            return list; // only the first such track is tried
        }
        return {};
    }

    /** A session build with the template builder it reads, kept together for the action's life;
        its result says what was built and which tools come next. */
    class SessionBuild final : public model::DAWAction
    {
    public:
        SessionBuild (plugins::PluginManager& pluginsToUse, const juce::var& args, SessionConcept sessionPlan, model::Project& projectToUse,
                      AudioEngine& engine)
            : model::DAWAction ("Create AI session"), plugins (pluginsToUse), project (projectToUse), plan (std::move (sessionPlan)),
              builder (pluginsToUse), inner (args["prompt"].toString().toLowerCase(), args, builder, client, projectToUse, engine),
              askedKey ((args.hasProperty ("key") ? args["key"] : args["musical_key"]).toString().trim())
        {
        }

        bool perform() override
        {
            if (! inner.perform())
                return false;
            setAskedKey();
            if (resultText.isEmpty())
                resultText = describe();
            return true;
        }
        bool undo() override
        {
            if (! inner.undo())
                return false;
            if (keySet)
                project.setMusicalKey (keyBefore.first, keyBefore.second);
            return true;
        }
        void prepareOffMessageThread (const std::atomic<bool>* cancel) override { inner.prepareOffMessageThread (cancel); }
        juce::String getToolResultText() const override { return resultText; }
        /** What the build names; the key it sets is among the project's own settings. */
        model::EditTargets getTargets() const override { return inner.getTargets().projectSettings(); }

    private:
        /** The key the call asked for becomes the project's (the answer says which); a key it
            did not ask for leaves the project's as it was. */
        void setAskedKey()
        {
            keySet = false;
            if (askedKey.isEmpty())
                return;
            const auto words = juce::StringArray::fromTokens (askedKey, " ", {});
            const auto root = model::MusicalKey::normaliseRoot (words.isEmpty() ? juce::String() : words[0]);
            if (! root.has_value())
            {
                keyText = "\"" + askedKey + "\" is no key (a root from A to G, with # or b): the project's key stays "
                          + project.getKeyRoot() + " " + project.getKeyScale();
                return;
            }
            const auto lower = askedKey.toLowerCase();
            const juce::String scale = lower.contains ("minor") || plan.scale == 2 ? "minor"
                                     : lower.contains ("pent") || plan.scale == 5  ? "pentatonic"
                                                                                   : "major";
            keyBefore = { project.getKeyRoot(), project.getKeyScale() };
            project.setMusicalKey (*root, scale);
            keySet = true;
            keyText = project.getKeyRoot() + " " + project.getKeyScale();
        }

        /** The plug-ins the build chose for a track, by name: its instrument, then its inserts. */
        static juce::String pluginsOf (const model::Track& track)
        {
            juce::String text = track.getInstrumentPlugin() != nullptr ? "played by \"" + track.getInstrumentPlugin()->getPluginName() + "\""
                                                                       : juce::String ("no instrument installed fits it");
            juce::StringArray inserts;
            for (const auto& insert : track.getPlugins())
                if (insert != nullptr)
                    inserts.add ("\"" + insert->getPluginName() + "\"");
            if (! inserts.isEmpty())
                text << ", inserts " << inserts.joinIntoString (", ");
            return text;
        }

        juce::String describe() const
        {
            bool anySerum = false;
            for (const auto& track : project.getTracks())
                if (track != nullptr && track->getInstrumentPlugin() != nullptr && countsAsSerum (track->getInstrumentPlugin()->getPluginName()))
                    anySerum = true;
            const bool designAvailable = cloud::SynthDesignClient::isAvailable();

            // The tempo the project now has, which is the tempo the call asked for.
            juce::String text = "Session structure created successfully.\nTempo: " + fixed (project.getTempoMap().getTempo(), 1) + " BPM";
            if (keyText.isNotEmpty())
                text << ", Key: " << keyText;
            text << ".\n\n";
            if (const auto& notes = inner.getNotes(); ! notes.isEmpty())
            {
                text << "Notes:\n";
                for (const auto& line : notes)
                    text << "  - " << line << "\n";
                text << "\n";
            }
            // Each planned bus, as it is now, with the inserts chosen for it.
            juce::StringArray busLines;
            const auto buses = NameResolver::busesOf (project, false);
            for (const auto& planned : plan.buses)
                if (const auto found = NameResolver::reaches (planned.name, buses); found.found())
                    if (const auto* bus = project.getBus (juce::Uuid (buses[(size_t) found.index()].id)))
                    {
                        juce::StringArray inserts;
                        for (const auto& insert : bus->getPlugins())
                            if (insert != nullptr)
                                inserts.add ("\"" + insert->getPluginName() + "\"");
                        busLines.add ("  - \"" + bus->getName() + "\": " + (inserts.isEmpty() ? juce::String ("no inserts") : "inserts " + inserts.joinIntoString (", ")));
                    }
            if (! busLines.isEmpty())
                text << "Buses:\n" << busLines.joinIntoString ("\n") << "\n\n";

            const auto& built = inner.getBuiltInstruments();
            if (built.empty())
                return text;

            // Each track as it is named now (a taken name was numbered) with the plan entry it
            // was made from, in plan order.
            text << "Instrument tracks created:\n";
            for (const auto& [instrument, trackId] : built)
            {
                const auto* track = trackId.isNull() ? nullptr : project.getTrack (trackId);
                if (track == nullptr || track->getType() != model::TrackType::instrument)
                    continue;
                text << "  - \"" << track->getName() << "\"";
                if (instrument.role.isNotEmpty())
                    text << " (role: " << instrument.role << ")";
                if (instrument.style.isNotEmpty())
                    text << " [" << instrument.style << "]";
                text << ": " << pluginsOf (*track) << "\n";
            }
            text << "\n";
            const auto parameterList = anySerum && ! designAvailable ? serumParameterList (project, plugins) : juce::String();
            if (designAvailable)
                text << joined (synthDesignLines) << "\n\n" << joined (midiStepLines);
            else if (parameterList.isNotEmpty())
                text << parameterList << "\n" << joined (serumDesignLines) << "\n\n" << joined (midiStepLines);
            else
                text << joined (midiStepLines);
            return text;
        }

        plugins::PluginManager& plugins;
        model::Project& project;
        const SessionConcept plan;
        SessionTemplateBuilder builder;
        cloud::LLMClient client;
        CreateSessionAction inner;
        juce::String resultText;
        const juce::String askedKey;
        std::pair<juce::String, juce::String> keyBefore;
        bool keySet = false;
        juce::String keyText;
    };
} // namespace
} // namespace kavrodaw::ai::sessionbuild

namespace kavrodaw::ai::sessiontools
{
using sessionbuild::toolName;

void addSessionBuild (ActionRegistry& registry, const juce::String& description, const juce::String& schemaJson)
{
    tools::addTool (registry, toolName, ToolLevel::full, description, schemaJson,
                    [&registry] (model::Project& project, plugins::PluginManager* plugins, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        auto* engine = registry.getServices().audioEngine;
                        if (plugins == nullptr || engine == nullptr)
                            return tools::refuse ("Session creation needs the plug-in manager and the audio engine.");
                        if (! tools::isObject (args))
                            return tools::refuse (juce::String (toolName) + " takes an object of arguments");
                        if (const auto why = sessionbuild::whyNotTheTiming (args); why.isNotEmpty())
                            return tools::refuse (why);

                        SessionConcept plan;
                        parseSessionConceptArgsForPreview (args, plan);
                        applyConceptDefaultsForPreview (args["prompt"].toString().toLowerCase(), plan);
                        if (gSessionPluginPlanPreviewMode)
                        {
                            SessionTemplateBuilder builder (*plugins);
                            return std::make_unique<ResultOnlyAction> (
                                toolName, buildSessionPluginPlanReport (builder.buildTemplate (plan), *plugins)
                                              + "\n\nPreview-only mode: no tracks/buses were created. Run `ai plugin plan mode default` to apply session plans.");
                        }
                        return std::make_unique<sessionbuild::SessionBuild> (*plugins, args, std::move (plan), project, *engine);
                    });

    // The plan's members go by other names too, which a call may use.
    registry.setAlsoReads (toolName, { "style", "sub_genre", "reference_artist", "musical_key", "noteScale", "note_scale",
                                       "time_signature_num", "timeSignatureNumerator", "time_signature_den", "timeSignatureDenominator",
                                       "time_signature", "instrumentTracks", "instrument_tracks", "vocals",
                                       "vocal_tracks", "buses", "bus_structure",
                                       "instruments[].trackName", "instruments[].type", "instruments[].styleNotes",
                                       "instruments[].plugin_hint", "instruments[].serumPreset" });
    registry.setAsksConsent (toolName, "a long-running operation (up to 15 minutes)");
    // The request the call answers is the prompt the build reads its missing parts from.
    registry.setCompletion (toolName, [] (model::Project&, plugins::PluginManager*, const juce::var& args, const CallContext& context)
    {
        if (! tools::isObject (args) || tools::text (args, "prompt").isNotEmpty() || context.requestText.isEmpty())
            return args;
        auto completed = args.clone();
        completed.getDynamicObject()->setProperty ("prompt", context.requestText);
        return completed;
    });
    registry.setPostStep (toolName, PostStep::rebuildEngine);
    registry.setPreparesOnWorker (toolName);
}
} // namespace kavrodaw::ai::sessiontools
