#include "ai/tools/SessionTools.h"

#include "ai/actions/ResultOnlyAction.h"
#include "ai/context/SessionContextBuilder.h"
#include "ai/registry/LaterAnswer.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/MappingResolution.h"
#include "ai/tools/PluginListingNames.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "app/UserFileWriter.h"
#include "engine/transport/TransportController.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"

#include <cmath>
#include <map>
#include <mutex>

namespace kavrodaw::ai::sessiontools
{
namespace
{
    using Action = std::unique_ptr<juce::UndoableAction>;

    juce::String fixed (double value, int decimals)
    {
        return juce::String (std::isfinite (value) ? value : 0.0, decimals);
    }

    /** A beat with one decimal, or as many more (up to six) as it takes to show the value
        as it is: a loop of 1/64 beat reads "4.0 - 4.015625", never "4.0 - 4.0". */
    juce::String exactBeat (double value)
    {
        if (! std::isfinite (value))
            value = 0.0;
        int decimals = 1;
        for (double scale = 10.0; decimals < 6 && std::abs (std::round (value * scale) - value * scale) > 1.0e-6 * scale; scale *= 10.0)
            ++decimals;
        return juce::String (value, decimals);
    }

    /** A name between double quotes, with a quote or a backslash in it written \" and \\ as in
        JSON, so that where the name ends can be told: 'Say "Hi"' read as "Say " and a name
        holding '" type=audio' as more of the listing. */
    juce::String q (const juce::String& s)
    {
        return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String typeWord (const model::Track& track)
    {
        if (track.isInstrumentTrack())
            return "instrument";
        if (track.isMidiTrack())
            return "midi";
        return "audio";
    }

    /** A call whose whole effect is outside the document (transport, files): it runs
        when performed, on the message thread, and leaves no undo step. A failure is
        reported as the tool's error. */
    class EffectAction final : public model::DAWAction
    {
    public:
        /** effect: does the work and words it; false when it failed. */
        EffectAction (const juce::String& toolName, std::function<bool (juce::String& text)> effectToRun)
            : model::DAWAction (toolName), effect (std::move (effectToRun))
        {
        }

        bool perform() override
        {
            if (! done)
            {
                done = true;
                failed = ! effect (text);
            }
            return true;
        }
        bool undo() override { return true; }
        bool isResultOnly() const noexcept override { return true; }
        /** Nothing of the song: what it changes there (a take a stop ends, a song it opens) is a
            step or a new song of its own. */
        model::EditTargets getTargets() const override { return model::EditTargets::parts(); }
        juce::String getToolResultText() const override { return text; }
        ToolResultKind getToolResultKind() const override { return failed ? ToolResultKind::error : ToolResultKind::normal; }

    protected:
        std::function<bool (juce::String&)> effect;
        juce::String text;
        bool done = false, failed = false;
    };

    /** project_save in a session: made on the message thread, where the song is read and the
        save starts; the caller's worker waits for the writer (the window goes on answering);
        perform takes the save in and answers what the disk holds. */
    class SaveAction final : public model::DAWAction
    {
    public:
        explicit SaveAction (Session& s) : model::DAWAction ("project_save"), session (s)
        {
            auto& documents = session.getDocuments();
            started = documents.saveInBackground ([outcome = outcome] (bool ok)
            {
                outcome->ran = true;
                outcome->saved = ok;
            });
            if (started == nullptr)
                startError = documents.getLastError();
            changesCopied = session.getProject().getChangeCount();
        }

        void prepareOffMessageThread (const std::atomic<bool>*) override
        {
            // The file is written whole or not at all, whatever the caller does meanwhile.
            if (started != nullptr)
                (void) started->waitUntilWritten();
        }

        bool perform() override
        {
            if (done)
                return true;
            done = true;
            auto& documents = session.getDocuments();
            if (started == nullptr)
            {
                failed = true;
                text = "Save failed: " + startError;
                return true;
            }
            documents.waitForSaves(); // at once when prepared: the file is written
            const bool saved = outcome->saved;
            failed = ! saved;
            if (! saved)
            {
                text = "Save failed: " + documents.getLastError();
                return true;
            }
            text = "Project saved to " + juce::File (session.getProject().getMetadata().filePath).getFileName() + ".";
            // The song moved on while it was written (calls performed after it was read, the
            // window, another agent): what it is now goes to the writer as a save of its own,
            // without holding the window while it is written; the title keeps its "*" until it is.
            if (session.getProject().getChangeCount() != changesCopied)
                text += documents.saveInBackground() != nullptr
                          ? " The song changed while it was written; those changes are being saved now."
                          : " The song changed while it was written, and those changes are not saved: " + documents.getLastError();
            return true;
        }

        bool undo() override { return true; }
        bool isResultOnly() const noexcept override { return true; }
        /** Nothing of the song: what it changes there (a take a stop ends, a song it opens) is a
            step or a new song of its own. */
        model::EditTargets getTargets() const override { return model::EditTargets::parts(); }
        juce::String getToolResultText() const override { return text; }
        ToolResultKind getToolResultKind() const override { return failed ? ToolResultKind::error : ToolResultKind::normal; }

    private:
        struct Outcome
        {
            bool ran = false, saved = false;
        };

        Session& session;
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
        std::shared_ptr<const DocumentService::PendingSave> started;
        juce::String startError, text;
        juce::uint64 changesCopied = 0;
        bool done = false, failed = false;
    };

    /** project_load in a session: the song opens as File > Open opens it, its file read on the
        document's reader thread and its plug-ins made and prepared over the next turns of the
        message loop, so that the window and other calls go on answering. What File > Open's
        notices tell (which plug-ins could not be loaded, what was renamed) is known once they
        are all made: the answer is given then, and the caller's thread waits for it
        (ToolCall::awaitLaterAnswers). The refusals of the call hold until the song is put in
        place: changes made to the open project while the file was read keep it open. */
    class LoadAction final : public model::DAWAction, public LaterAnswer::Giver
    {
    public:
        LoadAction (Session& s, juce::File f) : model::DAWAction ("project_load"), session (s), file (std::move (f)) {}

        bool perform() override
        {
            if (std::exchange (done, true))
                return true;
            auto& documents = session.getDocuments();
            auto& project = session.getProject();
            auto placed = std::make_shared<Placed>();
            auto later = std::make_shared<LaterAnswer> (
                "The call stopped waiting before " + file.getFileName() + " was read: it goes on being opened in Kavro. "
                    "Whether it opened, and which plug-ins could not be loaded, is not known yet.",
                [placed, &documents]() -> std::optional<juce::String>
                {
                    const std::lock_guard<std::mutex> guard (placed->lock);
                    if (! placed->generation.has_value() || documents.getGeneration() == *placed->generation)
                        return std::nullopt;
                    return "Project loaded: " + placed->name + " (" + placed->tracks + " tracks), but another song was put in "
                           "its place (opened or made new) before its plug-ins were all made: " + placed->name
                           + " is no longer the open project.";
                });
            const auto whenLoaded = [later, placed, &documents, &project]
            {
                // Built at once, the song is told of within the open, before its head is kept.
                juce::String head;
                {
                    const std::lock_guard<std::mutex> guard (placed->lock);
                    head = placed->head;
                }
                later->give ({ answerOf (head.isNotEmpty() ? head : headOf (project), documents) });
            };
            const auto openDone = [later, placed, &documents, &project] (DocumentService::OpenResult result)
            {
                if (result != DocumentService::OpenResult::opened)
                {
                    // Refused once the file was read, the call is answered as it would have been refused before.
                    const auto why = documents.getLastError();
                    later->give ({ why == changedMeanwhileText ? why : "Open failed: " + why + " (the open project stays).", true });
                    return;
                }
                const auto name = project.getName();
                const auto tracks = juce::String (project.getNumTracks());
                {
                    const std::lock_guard<std::mutex> guard (placed->lock);
                    placed->head = headOf (project);
                    placed->name = name;
                    placed->tracks = tracks;
                    placed->generation = documents.getGeneration();
                }
                later->setGivenUpText ("Project loaded: " + name + " (" + tracks + " tracks), but the call stopped waiting before its "
                                       "plug-ins were all made: they go on being made in Kavro, and the song plays once they all "
                                       "are. Which plug-ins could not be loaded is not known yet.");
            };
            documents.openInBackground (file, false, whenLoaded, openDone, [&project]
            {
                return project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows) ? juce::String (changedMeanwhileText)
                                                                                                    : juce::String();
            });
            if (const auto given = later->getGiven())
            {
                text = given->text;
                failed = given->isError;
                return true;
            }
            text = "Opening " + file.getFileName() + ": the song takes the open project's place once its file is read, and plays "
                   "once its plug-ins are all made.";
            answer = std::move (later);
            return true;
        }

        bool undo() override { return true; }
        bool isResultOnly() const noexcept override { return true; }
        /** Nothing of the song: the song it opens is a new one, with a history of its own. */
        model::EditTargets getTargets() const override { return model::EditTargets::parts(); }
        juce::String getToolResultText() const override { return text; }
        ToolResultKind getToolResultKind() const override { return failed ? ToolResultKind::error : ToolResultKind::normal; }
        std::shared_ptr<LaterAnswer> getLaterAnswer() const override { return answer; }

        static constexpr const char* changedMeanwhileText
            = "The open project has unsaved changes: save it first (project_save) or discard them in Kavro. Nothing was loaded.";

    private:
        /** The song once it is in place: the open's done and whenLoaded (message thread) and the
            waiting thread (whether it was replaced since) share it. */
        struct Placed
        {
            std::mutex lock;
            juce::String head, name, tracks;
            std::optional<juce::uint32> generation;
        };

        static juce::String headOf (const model::Project& loaded)
        {
            return "Project loaded: " + loaded.getName() + " (" + juce::String (loaded.getNumTracks()) + " tracks).";
        }

        /** The answer once the song's plug-ins are all made. */
        static juce::String answerOf (const juce::String& head, const DocumentService& documents)
        {
            auto said = head;
            // As the notice of File > Open says: which plug-ins do not run, where and why.
            if (const auto& unloaded = documents.getUnloadedPlugins(); ! unloaded.isEmpty())
                said << (unloaded.size() == 1 ? juce::String (" A plugin could not be loaded: ")
                                              : " " + juce::String (unloaded.size()) + " plugins could not be loaded: ")
                     << unloaded.joinIntoString ("; ")
                     << ". Their slots pass the sound through; their settings stay in the project, so saving loses nothing.";
            // As File > Open's notice says too: what was renamed so that every name reaches one thing.
            if (const auto& renamed = documents.getRenamedNames(); ! renamed.isEmpty())
                said << (renamed.size() == 1 ? juce::String (" A name was changed: ") : " " + juce::String (renamed.size()) + " names were changed: ")
                     << renamed.joinIntoString ("; ") << ". The file keeps the old names until the project is saved.";
            return said;
        }

        Session& session;
        const juce::File file;
        std::shared_ptr<LaterAnswer> answer;
        juce::String text;
        bool done = false, failed = false;
    };

    /** The project bounced to a file on the caller's worker while preparing; perform reports it. */
    class ExportAction final : public model::DAWAction
    {
    public:
        ExportAction (AudioEngine& e, std::shared_ptr<UserFileWriter::Grant> g, juce::String fmt)
            : model::DAWAction ("project_export_audio"), engine (e), grant (std::move (g)), file (grant->getFiles().getFirst()), format (std::move (fmt))
        {
        }

        void prepareOffMessageThread (const std::atomic<bool>* cancel) override
        {
            std::atomic<bool> stop { cancel != nullptr && cancel->load() };
            written = ! stop && engine.bounceToFile (*grant, file, std::nullopt, 48000.0, 24, format,
                                                     [cancel, &stop] (double)
                                                     {
                                                         if (cancel != nullptr && cancel->load())
                                                             stop = true;
                                                     },
                                                     &stop);
            if (! written)
                why = AudioEngine::getLastBounceError(); // of the bounce this thread just ran
            prepared = true;
        }

        bool perform() override
        {
            if (! prepared)
                prepareOffMessageThread (nullptr);
            return true;
        }
        bool undo() override { return true; }
        bool isResultOnly() const noexcept override { return true; }
        /** Nothing of the song: what it changes there (a take a stop ends, a song it opens) is a
            step or a new song of its own. */
        model::EditTargets getTargets() const override { return model::EditTargets::parts(); }
        juce::String getToolResultText() const override
        {
            if (written)
                return "Audio exported to " + file.getFullPathName() + ".";
            return "Export failed: " + (why.isNotEmpty() ? why : "nothing was written to " + file.getFullPathName() + ".");
        }
        ToolResultKind getToolResultKind() const override { return written ? ToolResultKind::normal : ToolResultKind::error; }

    private:
        AudioEngine& engine;
        const std::shared_ptr<UserFileWriter::Grant> grant;
        const juce::File file; // the grant's: a link's target in its place
        const juce::String format;
        juce::String why;
        bool prepared = false, written = false;
    };

    AudioEngine* engineOf (const ActionRegistry& registry)
    {
        return registry.getServices().audioEngine;
    }

    /** What a recording ended by the call left undone (the engine's notices, when a commit
        with something to tell happened after noticesBefore was read), or nothing. */
    juce::StringArray recordingNoticesSince (const AudioEngine& engine, int noticesBefore)
    {
        return engine.getRecordingNoticeCount() != noticesBefore ? engine.getRecordingNotices() : juce::StringArray();
    }

    juce::String transportReport (const model::Project& project, AudioEngine* engine)
    {
        const auto& state = project.getTransportState();
        juce::String mode = state.isPlaying() ? "playing" : state.isRecording() ? "recording" : state.isPaused() ? "paused" : "stopped";
        const auto position = SessionContextBuilder::playheadBeats (project, engine);
        // The mode, as the playhead, comes from the transport that runs, when one does.
        if (engine != nullptr)
            if (auto* transport = engine->getTransportController())
            {
                if (transport->isRecording())
                    mode = "recording";
                else if (transport->isPlaying())
                    mode = "playing";
                else if (! state.isPaused())
                    mode = "stopped";
            }

        juce::String text = "Transport state:\n";
        text << "  mode: " << mode << "\n";
        text << "  playhead: beat " << fixed (position, 2) << "\n";
        text << "  tempo: " << fixed (project.getTempo(), 1) << " BPM\n";
        text << "  time_signature: " << project.getTempoMap().getNumerator() << "/" << project.getTempoMap().getDenominator() << "\n";
        text << "  loop: " << (state.isLooping() ? "on" : "off");
        if (state.isLooping())
            text << " (beats " << exactBeat (state.getLoopStartBeat()) << " - " << exactBeat (state.getLoopEndBeat()) << ")";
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
        if (tools::isObject (args))
        {
            if (tools::has (args, "track_index"))
                selected = (juce::int64) (double) args.getProperty ("track_index", -1.0);
            if (tools::has (args, "max_clips_per_track"))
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

    juce::String pluginListing (plugins::PluginManager& plugins)
    {
        static const std::pair<const char*, plugins::PluginCategory> rows[] = {
            { "EQ", plugins::PluginCategory::EQ },           { "Compressor", plugins::PluginCategory::Compressor },
            { "Limiter", plugins::PluginCategory::Limiter }, { "Gate", plugins::PluginCategory::Gate },
            { "Reverb", plugins::PluginCategory::Reverb },   { "Delay", plugins::PluginCategory::Delay },
            { "Chorus", plugins::PluginCategory::Chorus },   { "Distortion", plugins::PluginCategory::Distortion },
            { "Other", plugins::PluginCategory::Other },
        };
        // A name two plug-ins share (two makers', say) is listed with each one's maker, and its
        // format where one maker has it in two: add_plugin takes the name as printed. A plug-in
        // on the blacklist is not among them; it is named apart, as kept out.
        const PluginListingNames printed (plugins);
        juce::String text;
        juce::StringArray keptOut;
        for (const auto& [label, category] : rows)
        {
            juce::StringArray names;
            for (const auto& d : plugins.getPluginsByCategory (category))
            {
                if (plugins.isBlacklisted (d))
                {
                    const auto reason = plugins.getBlacklistReason (d.fileOrIdentifier);
                    keptOut.addIfNotAlreadyThere (printed.of (d) + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
                    continue;
                }
                names.add (printed.of (d));
            }
            if (! names.isEmpty())
                text << label << ": " << names.joinIntoString (", ") << "\n";
        }
        if (! keptOut.isEmpty())
            text << "Kept out (on the plug-in blacklist, so add_plugin refuses them): " << keptOut.joinIntoString (", ") << "\n";
        return text.isEmpty() ? juce::String ("No plugins installed.") : text.trimEnd();
    }

    /** The parameters of the track's instrument, read from a temporary instance. */
    std::optional<juce::String> serumParameters (model::Project& project, plugins::PluginManager& plugins, const juce::String& trackName)
    {
        auto* track = findTrackNamed (project, trackName);
        if (track == nullptr)
        {
            tools::refuse (noneNamed ("track", "tracks", trackName, trackNamesOf (project)) + "; nothing was read");
            return std::nullopt;
        }
        auto* state = track->getInstrumentPlugin();
        if (state == nullptr)
            {
            tools::refuse ("No instrument plugin on track: " + trackName);
            return std::nullopt;
        }
        const auto description = plugins.findPluginForState (*state);
        if (! description.has_value())
            {
            tools::refuse ("Plugin not found in manager for: " + state->getPluginName());
            return std::nullopt;
        }

        plugins::PluginHost copy;
        auto* instance = copy.loadPlugin (plugins, *description, 48000.0, 512) ? copy.getInstanceForOwner() : nullptr;
        if (instance == nullptr)
        {
            tools::refuse ("Failed to create instance: "
                           + (copy.didLastLoadThrow() ? juce::String ("the plug-in threw while loading") : copy.getLastLoadError()));
            return std::nullopt;
        }

        const auto& parameters = instance->getParameters();
        juce::String text = "Parameters for " + state->getPluginName() + " (" + juce::String (parameters.size()) + " total):\n";
        for (int p = 0; p < parameters.size(); ++p)
            text << p << ": " << parameters[p]->getName (64) << " = " << fixed (parameters[p]->getValue(), 3) << " ["
                 << parameters[p]->getCurrentValueAsText().substring (0, 32) << "]\n";
        return text;
    }
} // namespace

//==============================================================================
ActionRegistry::Factory sessionContext (const ActionRegistry& registry, bool asObject)
{
    const juce::String name = asObject ? "daw/getProjectState" : "daw/getSessionContext";
    return [&registry, name, asObject] (model::Project& project, plugins::PluginManager* plugins, const juce::var&) -> Action
    {
        auto* engine = engineOf (registry);
        auto* transport = engine != nullptr ? engine->getTransportController() : nullptr;
        const auto context = SessionContextBuilder::buildForAgents (project, plugins,
                                                                    transport != nullptr ? transport->getPositionBeats() : 0.0);
        return std::make_unique<ResultOnlyAction> (name, JsonWriter::toString (context, asObject, 15));
    };
}

ActionRegistry::Factory agentTransport (const ActionRegistry& registry)
{
    return [&registry] (model::Project&, plugins::PluginManager*, const juce::var& args) -> Action
    {
        static const juce::StringArray valid { "play", "stop", "pause", "record", "toggle", "seek" };
        if (! tools::isObject (args) || ! args["action"].isString() || ! valid.contains (args["action"].toString()))
            return tools::refuse ("action is one of play, stop, pause, record, toggle, seek");
        const auto action = args["action"].toString();
        const auto beatsValue = args["beats"];
        const bool hasBeats = ! beatsValue.isVoid();
        double beats = 0.0;
        if (hasBeats)
        {
            if (! (beatsValue.isInt() || beatsValue.isInt64() || beatsValue.isDouble()))
                return tools::refuse ("beats is a number");
            beats = (double) beatsValue;
            if (! std::isfinite (beats) || beats < 0.0 || beats > 1.0e6)
                return tools::refuse ("beats is a number from 0 to 1000000");
        }
        if (action == "seek" && ! hasBeats)
            return tools::refuse ("seek needs beats");

        auto* engine = engineOf (registry);
        if (engine == nullptr || engine->getTransportController() == nullptr)
            return tools::refuse ("No audio engine available.");
        return std::make_unique<EffectAction> ("daw/transport", [engine, action, hasBeats, beats] (juce::String& text)
        {
            auto& t = *engine->getTransportController();
            const auto noticesBefore = engine->getRecordingNoticeCount();
            if (hasBeats)
                t.setPosition (beats);
            if (action == "play")
                t.play();
            else if (action == "stop")
                t.stop();
            else if (action == "pause")
                t.pause();
            else if (action == "record")
                t.record();
            else if (action == "toggle")
                t.togglePlayStop();
            auto* state = new juce::DynamicObject();
            const juce::var answer (state);
            state->setProperty ("playing", t.isPlaying());
            state->setProperty ("recording", t.isRecording());
            state->setProperty ("positionBeats", t.getPositionBeats());
            if (const auto notices = recordingNoticesSince (*engine, noticesBefore); ! notices.isEmpty())
            {
                juce::Array<juce::var> lines;
                for (const auto& line : notices)
                    lines.add (line);
                state->setProperty ("recordingNotices", lines);
            }
            text = JsonWriter::toString (answer, true);
            return true;
        });
    };
}

ActionRegistry::Factory spatialSwitch (const ActionRegistry& registry)
{
    return [&registry] (model::Project&, plugins::PluginManager*, const juce::var& args) -> Action
    {
        if (! tools::isObject (args) || ! args["enabled"].isBool())
            return tools::refuse ("enabled is true or false");
        auto* engine = engineOf (registry);
        if (engine == nullptr)
            return tools::refuse ("No audio engine available.");
        const bool enabled = (bool) args["enabled"];
        return std::make_unique<EffectAction> ("daw/setSpatialEnabled", [engine, enabled] (juce::String& text)
        {
            engine->setSpatialEnabled (enabled);
            auto* state = new juce::DynamicObject();
            const juce::var answer (state);
            state->setProperty ("spatialEnabled", engine->isSpatialEnabled());
            text = JsonWriter::toString (answer, true);
            return true;
        });
    };
}

ActionRegistry::Factory transport (const ActionRegistry& registry, const juce::String& name)
{
    return [&registry, name] (model::Project&, plugins::PluginManager*, const juce::var& args) -> Action
    {
        auto* engine = engineOf (registry);
        if (engine == nullptr || engine->getTransportController() == nullptr)
            return tools::refuse ("No audio engine available.");

        if (name == "set_playhead_position")
        {
            if (! tools::isObject (args))
                return tools::refuse ("Invalid arguments for set_playhead_position.");
            const double beats = args.getProperty ("beats", 0.0);
            if (! (beats >= 0.0) || ! std::isfinite (beats) || beats > 1.0e6)
                return tools::refuse ("Beat position must be from 0 to 1000000.");
            return std::make_unique<EffectAction> (name, [engine, beats] (juce::String& text)
            {
                engine->getTransportController()->setPosition (beats);
                text = "Playhead moved to beat " + fixed (beats, 1) + ".";
                return true;
            });
        }

        const bool record = ! tools::isObject (args) || (bool) args.getProperty ("record", false);
        return std::make_unique<EffectAction> (name, [engine, name, record] (juce::String& text)
        {
            auto& t = *engine->getTransportController();
            const auto noticesBefore = engine->getRecordingNoticeCount();
            if (name == "transport_play")
            {
                t.play();
                text = "Playback started.";
            }
            else if (name == "transport_stop")
            {
                // The transport's own stop goes back to where play started; this tool
                // promises beat 0, and its answer says so.
                t.stop();
                if (t.getPositionBeats() != 0.0)
                    t.setPosition (0.0);
                text = "Playback stopped, playhead at beat 0.";
            }
            else if (name == "transport_pause")
            {
                // Only what plays pauses: stopped or paused already, nothing happens, and the
                // answer says so instead of a pause that never was.
                const auto mode = t.getState().getMode();
                if (mode == model::TransportMode::stopped || mode == model::TransportMode::paused)
                {
                    text = juce::String ("Nothing to pause: the transport is ") + (mode == model::TransportMode::stopped ? "stopped" : "paused already")
                           + ", at beat " + fixed (t.getPositionBeats(), 1) + ".";
                    return false;
                }
                t.pause();
                text = "Playback paused at beat " + fixed (t.getPositionBeats(), 1) + ".";
            }
            else if (name == "transport_record")
            {
                if (record)
                    t.record();
                else
                    t.stop();
                text = record ? "Recording started." : "Recording stopped.";
            }
            else
            {
                t.stop();
                engine->sendAllNotesOff();
                text = "Panic: transport stopped, all notes off sent.";
            }
            // A take this call ended that could not all go in as asked is said in the answer.
            for (const auto& line : recordingNoticesSince (*engine, noticesBefore))
                text << "\n" << line;
            return true;
        });
    };
}

ActionRegistry::Factory report (const ActionRegistry& registry, const juce::String& name)
{
    return [&registry, name] (model::Project& project, plugins::PluginManager* plugins, const juce::var& args) -> Action
    {
        // Factories run on the message thread, where the project may be read.
        juce::String text;
        if (name == "get_transport_state")
            text = transportReport (project, engineOf (registry));
        else if (name == "get_project_info")
            text = projectReport (project);
        else if (name == "list_tracks")
            text = trackListReport (project);
        else if (name == "list_clips")
        {
            // A track_index no track has lists nothing: refused, naming the indexes there are.
            if (tools::isObject (args) && tools::has (args, "track_index"))
            {
                const double asked = tools::number (args, "track_index");
                const int count = project.getNumTracks();
                if (! (asked >= 0.0 && asked < (double) count) || asked != std::floor (asked))
                    return tools::refuse ("track_index " + args.getProperty ("track_index", {}).toString().substring (0, 32) + " names no track: "
                                          + (count == 0 ? juce::String ("the project has none")
                                                        : "the tracks are 0 to " + juce::String (count - 1))
                                          + "; nothing was listed");
            }
            text = clipListReport (project, args);
        }
        else if (name == "list_available_plugins")
            text = plugins != nullptr ? pluginListing (*plugins) : juce::String ("No plugin manager available.");
        else if (name == "list_serum_parameters")
        {
            if (plugins == nullptr)
                return tools::refuse ("No plugin manager available.");
            const auto listed = serumParameters (project, *plugins, tools::text (args, "track_name"));
            if (! listed.has_value())
                return nullptr; // the reason is given
            text = *listed;
        }
        else if (name == "list_preset_mappings" || name == "list_sample_mappings")
        {
            const bool samples = name == "list_sample_mappings";
            auto scope = tools::text (args, "scope").trim().toLowerCase();
            if (scope.isEmpty())
                scope = "effective";
            juce::Array<juce::var> list;
            if (scope == "global")
                list = samples ? AppSettings::getGlobalSampleMappings() : AppSettings::getGlobalPresetMappings();
            else if (scope == "project")
                list = samples ? project.getProjectSampleMappings() : project.getProjectPresetMappings();
            else
                list = samples ? buildEffectiveSampleMappings (project) : buildEffectiveMappings (project);
            text = formatMappingList (list, samples, scope);
        }
        else
        {
            jassertfalse;
            return tools::refuse (name + " has no report");
        }
        return std::make_unique<ResultOnlyAction> (name, text);
    };
}

ActionRegistry::Factory projectSave (const ActionRegistry& registry)
{
    return [&registry] (model::Project& project, plugins::PluginManager*, const juce::var&) -> Action
    {
        if (project.getMetadata().filePath.isEmpty())
            return tools::refuse ("Project has not been saved before -- use File > Save As... in the UI to choose a location first.");
        auto* session = registry.getServices().session;
        if (session != nullptr)
            return std::make_unique<SaveAction> (*session);
        auto* engine = engineOf (registry);
        return std::make_unique<EffectAction> ("project_save", [&project, engine] (juce::String& text)
        {
            const juce::File file (project.getMetadata().filePath);
            bool saved = false;
            {
                if (engine != nullptr)
                    engine->syncTrackPluginStatesToModel();
                saved = project.save (file);
                if (! saved)
                    text = "Save failed: " + (project.getLastSaveError().isNotEmpty() ? project.getLastSaveError()
                                                                                     : juce::String ("check file permissions"));
            }
            // The file written: a link's target, which the project's file now is.
            if (saved)
                text = "Project saved to " + juce::File (project.getMetadata().filePath).getFileName() + ".";
            return saved;
        });
    };
}

bool endRecording (const ActionRegistry& registry)
{
    if (auto* session = registry.getServices().session)
        return session->getDocuments().endRecording();
    auto* engine = engineOf (registry);
    if (engine == nullptr)
        return false;
    auto* transport = engine->getTransportController();
    const bool running = engine->getRecordingManager().isRecording()
                         || (transport != nullptr && (transport->isRecording() || transport->isCountInActive()));
    if (running)
        engine->stopRecordingForQuit();
    return running;
}

ActionRegistry::Factory projectLoad (const ActionRegistry& registry)
{
    return [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
    {
        auto* session = registry.getServices().session;
        if (session == nullptr)
            return tools::refuse ("Project loading must be done through the UI (File > Open Project...) for safety.");
        const auto path = tools::text (args, "path").trim();
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return tools::refuse ("path is the absolute path of a .kdaw project file");
        const juce::File file (path);
        if (! file.hasFileExtension ("kdaw") || ! file.existsAsFile())
            return tools::refuse ("No project file at " + path);
        // A take still recording ends first, into the project it was recorded in: the
        // unsaved changes it makes are then asked about like any others.
        if (endRecording (registry))
            return tools::refuse ("A recording was running: it was stopped and its take kept in \"" + project.getName()
                                  + "\", which now has unsaved changes: save it first (project_save) or discard them in Kavro. "
                                    "Nothing was loaded.");
        if (project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows))
            return tools::refuse (LoadAction::changedMeanwhileText);
        return std::make_unique<LoadAction> (*session, file);
    };
}

ActionRegistry::Factory projectExportAudio (const ActionRegistry& registry)
{
    return [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
    {
        auto* engine = engineOf (registry);
        if (engine == nullptr)
            return tools::refuse ("No audio engine available.");
        auto format = tools::text (args, "format").trim().toLowerCase();
        if (format.isEmpty())
            format = "wav";
        if (format == "mp3")
            return tools::refuse ("mp3 export is not available: use wav or aiff");
        if (format != "wav" && format != "aiff")
            return tools::refuse ("format is one of wav, aiff");

        juce::File file;
        if (const auto path = tools::text (args, "path").trim(); path.isNotEmpty())
        {
            if (! juce::File::isAbsolutePath (path))
                return tools::refuse ("path is an absolute file path");
            file = juce::File (path);
        }
        else if (project.getMetadata().filePath.isNotEmpty())
        {
            const juce::File projectFile (project.getMetadata().filePath);
            file = projectFile.getSiblingFile (projectFile.getFileNameWithoutExtension() + "." + format);
        }
        else
        {
            return tools::refuse ("Give a path: the project has no file to export beside.");
        }
        // The file written is the one named: a name with another extension than the
        // format's is refused rather than written beside it under another name.
        const juce::String extension = format == "aiff" ? ".aiff" : ".wav";
        if (file.hasFileExtension ("kdaw"))
            return tools::refuse ("path ends in .kdaw, a Kavro project file: audio is exported to a " + extension
                                  + " file. Nothing was written.");
        if (file.getFileExtension().isNotEmpty() && ! file.hasFileExtension (extension) && ! (format == "aiff" && file.hasFileExtension ("aif")))
            return tools::refuse ("path ends in " + file.getFileExtension() + ", but a " + format + " export is written to a "
                                  + extension + " file. Nothing was written.");
        // From here on the file is the one the writer will write (an ".aif" name is written as
        // ".aiff"): the refusal below and the answer are about it, not the name as given.
        file = UserFileWriter::finalPath (file, UserFileWriter::audioFile (format));
        if (! file.getParentDirectory().isDirectory())
            return tools::refuse ("No folder " + file.getParentDirectory().getFullPathName());
        if (engine->isBounceActive())
            return tools::refuse ("Another export is running; try again when it has finished.");
        // A file already there (or that a link there points to) is the user's: it is replaced
        // only when the call says so. The room is checked by the export before it writes.
        auto grant = UserFileWriter::open ({ { file } }, UserFileWriter::overwriteOnlyIf (tools::boolean (args, "overwrite")));
        if (grant.wasDeclined())
            return tools::refuse (UserFileWriter::overwriteRefusal (grant.getQuestion()));
        if (! grant.isGranted())
            return tools::refuse (grant.getReason());
        return std::make_unique<ExportAction> (*engine, std::make_shared<UserFileWriter::Grant> (std::move (grant)), format.toUpperCase());
    };
}

ActionRegistry::Factory reserved (const juce::String& name, const juce::String& instead)
{
    return [name, instead] (model::Project&, plugins::PluginManager*, const juce::var&) -> Action
    { return tools::refuse (name + " is reserved and does nothing yet; use " + instead + "."); };
}
} // namespace kavrodaw::ai::sessiontools
