#include "ai/chat/TextMatch.h"
#include "ai/chat/InlineTools.h"

#include "ai/ActionExecutor.h"
#include "ai/ToolGroups.h"
#include "ai/chat/BuiltInCommands.h"
#include "ai/chat/MappingResolution.h"
#include "ai/chat/SessionPlanPreview.h"
#include "ai/CreateSessionAction.h"
#include "ai/GenerateMidiAdvancedAction.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/BackendMidiClient.h"
#include "cloud/SynthDesignClient.h"
#include "engine/AudioEngine.h"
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

    juce::String typeWord (const model::Track& track)
    {
        if (track.isInstrumentTrack())
            return "instrument";
        if (track.isMidiTrack())
            return "midi";
        return "audio";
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
    // Transport and project reports.

    bool transportTool (RoundState& s, size_t i, const juce::String& name, const juce::var& args)
    {
        static const juce::StringArray controls { "transport_play", "transport_stop", "transport_pause", "transport_record",
                                                  "set_playhead_position", "transport_panic" };
        if (! controls.contains (name))
            return false;

        if (s.env.audioEngine == nullptr)
        {
            s.skipped (name);
            s.result (i, "No audio engine available.");
            return true;
        }

        if (name == "set_playhead_position")
        {
            if (! chat::isObject (args))
            {
                s.skipped (name);
                s.result (i, "Invalid arguments for set_playhead_position.");
                return true;
            }
            const double beats = args.getProperty ("beats", 0.0);
            if (! (beats >= 0.0) || ! std::isfinite (beats))
            {
                s.skipped (name);
                s.result (i, "Beat position must be >= 0.");
                return true;
            }
            s.onMessageThread ([&]
            {
                if (auto* transport = s.env.audioEngine->getTransportController())
                    transport->setPosition (beats);
            });
            s.executed (name);
            s.result (i, "Playhead moved to beat " + fixed (beats, 1) + ".");
            return true;
        }

        const bool record = ! chat::isObject (args) || (bool) args.getProperty ("record", false);
        juce::String text;
        s.onMessageThread ([&]
        {
            auto* transport = s.env.audioEngine->getTransportController();
            if (name == "transport_play")
            {
                if (transport != nullptr) transport->play();
                text = "Playback started.";
            }
            else if (name == "transport_stop")
            {
                if (transport != nullptr) transport->stop();
                text = "Playback stopped, playhead at beat 0.";
            }
            else if (name == "transport_pause")
            {
                if (transport != nullptr) transport->pause();
                text = "Playback paused at current position.";
            }
            else if (name == "transport_record")
            {
                if (transport != nullptr)
                {
                    if (record) transport->record();
                    else transport->stop();
                }
                text = record ? "Recording started." : "Recording stopped.";
            }
            else
            {
                if (transport != nullptr) transport->stop();
                s.env.audioEngine->sendAllNotesOff();
                text = "Panic: transport stopped, all notes off sent.";
            }
        });
        if (s.gone)
            return true;
        s.executed (name);
        s.result (i, text);
        return true;
    }

    juce::String transportReport (const RunnerEnv& env)
    {
        const auto& project = *env.project;
        const auto& state = project.getTransportState();
        const juce::String mode = state.isPlaying() ? "playing" : state.isRecording() ? "recording" : state.isPaused() ? "paused" : "stopped";
        double position = state.getPositionBeats();
        if (env.audioEngine != nullptr)
            if (auto* transport = env.audioEngine->getTransportController())
                position = transport->getPositionBeats();

        juce::String text = "Transport state:\n";
        text << "  mode: " << mode << "\n";
        text << "  playhead: beat " << fixed (position, 2) << "\n";
        text << "  tempo: " << fixed (project.getTempo(), 1) << " BPM\n";
        text << "  time_signature: " << project.getTempoMap().getNumerator() << "/" << project.getTempoMap().getDenominator() << "\n";
        text << "  loop: " << (state.isLooping() ? "on" : "off");
        if (state.isLooping())
            text << " (beats " << fixed (state.getLoopStartBeat(), 1) << " - " << fixed (state.getLoopEndBeat(), 1) << ")";
        text << "\n  metronome: " << (state.isMetronomeEnabled() ? "on" : "off");
        return text;
    }

    juce::String projectReport (const model::Project& project)
    {
        juce::String text;
        text << "Project: " << project.getName() << "\n";
        text << "Tempo: " << fixed (project.getTempo(), 1) << " BPM\n";
        text << "Time signature: " << project.getTempoMap().getNumerator() << "/" << project.getTempoMap().getDenominator() << "\n";
        if (project.getKeyRoot().isNotEmpty())
            text << "Key: " << project.getKeyRoot() << " " << project.getKeyScale() << "\n";
        text << "Tracks (" << project.getNumTracks() << "):\n";
        int index = 0;
        for (const auto& track : project.getTracks())
        {
            const int i = index++;
            if (track == nullptr)
                continue;
            text << "  [" << i << "] " << q (track->getName()) << " (" << typeWord (*track) << ")";
            if (track->isMuted()) text << " [muted]";
            if (track->isSoloed()) text << " [solo]";
            if (track->isArmed()) text << " [armed]";
            if (auto* instrument = track->getInstrumentPlugin())
                text << " plugin=" << instrument->getPluginName();
            text << "\n";
        }
        return text.trimEnd();
    }

    juce::String trackListReport (const model::Project& project)
    {
        juce::String text = "Tracks:\n";
        int index = 0;
        for (const auto& track : project.getTracks())
        {
            const int i = index++;
            if (track == nullptr)
                continue;
            text << "  [" << i << "] id=" << track->getId().toString() << " name=" << q (track->getName()) << " type=" << typeWord (*track);
            if (track->isMuted()) text << " muted";
            if (track->isSoloed()) text << " solo";
            if (track->isArmed()) text << " armed";
            text << "\n";
        }
        return text.trimEnd();
    }

    juce::String clipListReport (const model::Project& project, const juce::var& args)
    {
        std::optional<juce::int64> selected;
        int limit = 100;
        if (chat::isObject (args))
        {
            if (args.getDynamicObject()->hasProperty ("track_index"))
                selected = (juce::int64) (double) args.getProperty ("track_index", -1.0);
            if (args.getDynamicObject()->hasProperty ("max_clips_per_track"))
            {
                const double requested = args.getProperty ("max_clips_per_track", 100.0);
                limit = std::isfinite (requested) ? (int) juce::jlimit (1.0, 500.0, requested) : 100;
            }
        }

        juce::String text = "Clips:\n";
        juce::int64 index = 0;
        for (const auto& track : project.getTracks())
        {
            const auto i = index++;
            if (track == nullptr || (selected.has_value() && *selected != i))
                continue;
            text << "  track_index=" << i << " name=" << q (track->getName()) << "\n";
            int listed = 0;
            for (const auto& clip : track->getClips())
            {
                if (clip == nullptr)
                    continue;
                if (listed++ >= limit)
                    break;
                const auto range = clip->getRange();
                text << "    clip_id=" << clip->getId().toString() << " start_beat=" << fixed (range.startBeat, 4)
                     << " end_beat=" << fixed (range.endBeat, 4) << " type=" << (clip->isMidi() ? "midi" : "audio")
                     << " name=" << q (clip->getName()) << "\n";
            }
            if (listed == 0)
                text << "    (no clips)\n";
        }

        text << "Markers:\n";
        const auto* markers = project.getMarkerTrack();
        if (markers == nullptr || markers->getMarkers().empty())
            text << "  (none)\n";
        else
            for (const auto& marker : markers->getMarkers())
                if (marker != nullptr)
                    text << "  marker_id=" << marker->getId().toString() << " name=" << q (marker->getName())
                         << " position_beats=" << fixed (marker->getPositionInBeats(), 4)
                         << " length_beats=" << fixed (marker->getLengthInBeats(), 4) << "\n";
        return text.trimEnd();
    }

    bool reportTool (RoundState& s, size_t i, const juce::String& name, const juce::var& args)
    {
        if (name == "project_load")
        {
            s.executed (name);
            s.result (i, "Project loading must be done through the UI (File > Open) for safety.");
            return true;
        }
        if (name == "project_export_audio")
        {
            s.executed (name);
            s.result (i, "Audio export must be done through the UI (File > Export Audio) for safety.");
            return true;
        }
        if (name == "project_save")
        {
            juce::String text;
            s.onMessageThread ([&]
            {
                const auto path = s.env.project->getMetadata().filePath;
                if (path.isEmpty())
                {
                    text = "Project has not been saved before -- use File > Save As in the UI to choose a location first.";
                    return;
                }
                if (s.env.audioEngine != nullptr)
                    s.env.audioEngine->syncTrackPluginStatesToModel();
                const juce::File file (path);
                text = s.env.project->save (file) ? "Project saved to " + file.getFileName() + "."
                                                  : juce::String ("Save failed -- check file permissions.");
            });
            if (s.gone)
                return true;
            s.executed (name);
            s.result (i, text);
            return true;
        }

        std::function<juce::String()> report;
        if (name == "get_transport_state")
            report = [&] { return transportReport (s.env); };
        else if (name == "get_project_info")
            report = [&] { return projectReport (*s.env.project); };
        else if (name == "list_tracks")
            report = [&] { return trackListReport (*s.env.project); };
        else if (name == "list_clips")
            report = [&] { return clipListReport (*s.env.project, args); };
        else
            return false;

        // The project has no lock: reports read it on the message thread.
        juce::String text;
        s.onMessageThread ([&] { text = report(); });
        if (s.gone)
            return true;
        s.executed (name);
        s.result (i, text);
        return true;
    }

    //==========================================================================
    // Listings.

    bool listingTool (RoundState& s, size_t i, const juce::String& name, const juce::var& args)
    {
        if (name == "list_preset_mappings" || name == "list_sample_mappings")
        {
            const bool samples = name == "list_sample_mappings";
            auto scope = chat::isObject (args) ? args.getProperty ("scope", {}).toString().trim().toLowerCase() : juce::String ("effective");
            if (scope.isEmpty())
                scope = "effective";
            juce::String text;
            s.onMessageThread ([&]
            {
                juce::Array<juce::var> list;
                if (scope == "global")
                    list = samples ? AppSettings::getGlobalSampleMappings() : AppSettings::getGlobalPresetMappings();
                else if (scope == "project")
                    list = samples ? s.env.project->getProjectSampleMappings() : s.env.project->getProjectPresetMappings();
                else
                    list = samples ? buildEffectiveSampleMappings (*s.env.project) : buildEffectiveMappings (*s.env.project);
                text = formatMappingList (list, samples, scope);
            });
            if (s.gone)
                return true;
            s.directReply = text;
            s.executed (name);
            s.result (i, text);
            return true;
        }

        if (name == "list_available_plugins")
        {
            juce::String text;
            if (s.env.pluginManager == nullptr)
            {
                text = "No plugin manager available.";
            }
            else
            {
                static const std::pair<const char*, model::PluginCategory> rows[] = {
                    { "EQ", model::PluginCategory::EQ },           { "Compressor", model::PluginCategory::Compressor },
                    { "Limiter", model::PluginCategory::Limiter }, { "Gate", model::PluginCategory::Gate },
                    { "Reverb", model::PluginCategory::Reverb },   { "Delay", model::PluginCategory::Delay },
                    { "Chorus", model::PluginCategory::Chorus },   { "Distortion", model::PluginCategory::Distortion },
                    { "Other", model::PluginCategory::Other },
                };
                for (const auto& [label, category] : rows)
                {
                    juce::StringArray names;
                    for (const auto& d : s.env.pluginManager->getPluginsByCategory (category))
                        names.add (d.name);
                    if (! names.isEmpty())
                        text << label << ": " << names.joinIntoString (", ") << "\n";
                }
                text = text.isEmpty() ? juce::String ("No plugins installed.") : text.trimEnd();
            }
            s.executed (name);
            s.result (i, text);
            return true;
        }

        if (name == "list_serum_parameters")
        {
            juce::String text;
            const auto trackName = chat::isObject (args) ? args.getProperty ("track_name", {}).toString() : juce::String();
            if (s.env.pluginManager == nullptr)
            {
                text = "No plugin manager available.";
            }
            else
            {
                s.onMessageThread ([&]
                {
                    model::Track* track = nullptr;
                    if (trackName.isNotEmpty())
                        for (const auto& t : s.env.project->getTracks())
                            if (t != nullptr && t->getName().equalsIgnoreCase (trackName))
                            {
                                track = t.get();
                                break;
                            }
                    if (track == nullptr)
                    {
                        text = "Track not found: " + trackName;
                        return;
                    }
                    auto* state = track->getInstrumentPlugin();
                    if (state == nullptr)
                    {
                        text = "No instrument plugin on track: " + trackName;
                        return;
                    }
                    const auto description = s.env.pluginManager->findPluginForState (*state);
                    if (! description.has_value())
                    {
                        text = "Plugin not found in manager for: " + state->getPluginName();
                        return;
                    }
                    juce::String error;
                    auto instance = makeInstance (*s.env.pluginManager, *description, error);
                    if (instance == nullptr)
                    {
                        text = "Failed to create instance: " + error;
                        return;
                    }
                    const auto& parameters = instance->getParameters();
                    text = "Parameters for " + state->getPluginName() + " (" + juce::String (parameters.size()) + " total):\n";
                    for (int p = 0; p < parameters.size(); ++p)
                        text << p << ": " << parameters[p]->getName (64) << " = " << fixed (parameters[p]->getValue(), 3) << " ["
                             << parameters[p]->getCurrentValueAsText().substring (0, 32) << "]\n";
                    releaseInstance (std::move (instance));
                });
                if (s.gone)
                    return true;
            }
            s.executed (name);
            s.result (i, text);
            return true;
        }
        return false;
    }

    //==========================================================================
    // Synth design.

    bool synthDesignTool (RoundState& s, size_t i, const juce::String& name, const juce::var& args)
    {
        if (name != "design_synth_from_description")
            return false;

        auto fail = [&] (const juce::String& text)
        {
            s.skipped (name);
            s.result (i, text);
            return true;
        };

        if (s.env.pluginManager == nullptr)
            return fail ("Error: plugin manager unavailable.");
        if (! chat::isObject (args))
            return fail ("Error: invalid arguments (expected JSON object).");
        const auto description = args.getProperty ("description", {}).toString().trim();
        if (description.isEmpty())
            return fail ("Error: 'description' is required and must be non-empty.");

        const auto trackNames = args.getProperty ("track_names", {});
        std::vector<juce::Uuid> ids;
        s.onMessageThread ([&] { ids = resolveTrackIdsByNames (*s.env.project, trackNames); });
        if (s.gone)
            return true;
        if (ids.empty())
            return fail ("Error: no tracks matched 'track_names'. Check track names with list_tracks.");

        if (! SynthDesignClient::isAvailable())
            return fail ("Error: " + SynthDesignClient::getStatusString()
                         + ". Configure RunPod API key and 'synthdesign' endpoint ID in Settings > AI > Advanced. Endpoint ID for this "
                           "worker is the RunPod endpoint hash (e.g. 'k3v9x2q8m4p7r1')).");

        SynthDesignClient::Request request;
        request.description = description;
        const auto answer = SynthDesignClient::generate (request, 120000);
        if (! answer.success)
        {
            Logger::error ("[design_synth_from_description] Timbrix-R7 failed: " + answer.error);
            return fail ("Error: Timbrix-R7 call failed: " + answer.error
                         + ". Retry or fall back to design_serum_sound with manual parameter indices.");
        }
        if (answer.indexedSettings.empty() && answer.namedSettings.empty())
        {
            Logger::error ("[design_synth_from_description] Timbrix-R7 returned no parameters (indexed or named)");
            return fail ("Error: Timbrix-R7 returned no parameter changes. Retry or fall back to design_serum_sound with manual parameter indices.");
        }
        Logger::info ("[design_synth_from_description] Timbrix-R7 returned " + juce::String ((int) answer.indexedSettings.size())
                      + " indexed, " + juce::String ((int) answer.namedSettings.size()) + " named params");

        auto settings = answer.indexedSettings;
        if (! answer.namedSettings.empty())
        {
            int resolved = 0;
            s.onMessageThread ([&]
            {
                auto* track = s.env.project->getTrack (ids.front());
                auto* state = track != nullptr ? track->getInstrumentPlugin() : nullptr;
                if (state == nullptr)
                    return;
                const auto found = s.env.pluginManager->findPluginForState (*state);
                if (! found.has_value())
                    return;
                juce::String error;
                auto instance = makeInstance (*s.env.pluginManager, *found, error);
                if (instance == nullptr)
                    return;
                try
                {
                    if (state->getState().getSize() > 0)
                        instance->setStateInformation (state->getState().getData(), (int) state->getState().getSize());
                }
                catch (...)
                {
                    Logger::error ("[design_synth_from_description] the synth threw while reading its state");
                }
                const auto& parameters = instance->getParameters();
                for (const auto& named : answer.namedSettings)
                    for (int p = 0; p < parameters.size(); ++p)
                        if (parameters[p]->getName (256).equalsIgnoreCase (named.name))
                        {
                            settings.push_back ({ p, named.value });
                            ++resolved;
                            break;
                        }
                releaseInstance (std::move (instance));
            });
            if (s.gone)
                return true;
            Logger::info ("[design_synth_from_description] resolved " + juce::String (resolved) + "/"
                          + juce::String ((int) answer.namedSettings.size()) + " named params to indices");
        }

        if (settings.empty())
        {
            Logger::warning ("[design_synth_from_description] no params resolved to plugin indices");
            return fail ("Error: Timbrix-R7 returned parameters but none matched the loaded synth's parameter names. DO NOT silently "
                         "fall back to design_serum_sound. Tell the user: 'The AI generated parameters but they did not match this "
                         "synth plugin. This may happen if the model outputs non-standard parameter names. Please try again.'");
        }

        juce::Array<juce::var> parameters;
        for (const auto& setting : settings)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("index", setting.parameterIndex);
            entry->setProperty ("value", (double) setting.newValue);
            parameters.add (juce::var (entry));
        }
        auto* serumArgs = new juce::DynamicObject();
        serumArgs->setProperty ("track_names", trackNames);
        serumArgs->setProperty ("parameters", parameters);

        std::unique_ptr<juce::UndoableAction> action;
        s.onMessageThread ([&] { action = s.env.shared->registry->create ("design_serum_sound", *s.env.project, s.env.pluginManager,
                                                                          juce::var (serumArgs)); });
        if (s.gone)
            return true;
        const auto count = juce::String ((int) settings.size());
        const auto shortDescription = q (description.substring (0, 60));
        if (action == nullptr)
            return fail ("Error: failed to create parameter-apply action from RunPod result.");
        if (auto* daw = dynamic_cast<DAWAction*> (action.get()))
        {
            action.release();
            s.overrides[i] = "Applied " + count + " Timbrix-R7 parameters via RunPod for: " + shortDescription;
            s.queue (i, "design_serum_sound", std::unique_ptr<DAWAction> (daw));
            return true;
        }
        bool ok = false;
        s.onMessageThread ([&] { ok = s.env.executor->execute (std::move (action)); });
        if (! ok)
            return fail ("Error: parameter application failed.");
        s.executed (name);
        s.result (i, "Applied " + count + " Timbrix-R7 parameters for: " + shortDescription);
        return true;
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
        s.queue (i, name, std::unique_ptr<DAWAction> (generate));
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
            s.skipped (name + " (plugin manager/audio engine unavailable)");
            s.result (i, "Skipped: " + name + " (plugin manager/audio engine unavailable)");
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
            ok = s.env.executor->execute (std::make_unique<CreateSessionAction> (s.lowerText, args, builder, sessionClient,
                                                                                 *s.env.project, *s.env.audioEngine));
        });
        if (s.gone)
            return true;
        s.executed (name);
        if (! ok)
        {
            s.result (i, "Execution failed: session creation failed.");
            return true;
        }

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
    return transportTool (state, index, name, args) || reportTool (state, index, name, args)
        || generationTool (state, index, name, args) || listingTool (state, index, name, args)
        || synthDesignTool (state, index, name, args) || createSessionTool (state, index, name, args);
}
} // namespace kavrodaw::engine::ai::chat
