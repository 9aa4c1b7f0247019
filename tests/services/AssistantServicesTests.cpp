// The assistant over a session with no window: an agent over MCP and the chat with a
// scripted model edit the one project, and their edits undo on the one history.

#include "ai/chat/AICommandProcessor.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "game/GameEngine.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "app/AppSettings.h"
#include "app/MessageThreadHop.h"
#include "cloud/LLMClient.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/transport/TransportController.h"
#include "mcp/McpHarness.h"
#include "mcp/MCPServer.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/TempoActions.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "support/DemoProject.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "support/TempoRoads.h"
#include "youtube/DependencyManager.h"
#include "youtube/ImportManager.h"
#include "youtube/YouTubeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    /** The demo song saved to a file and opened in a session on a fake device, with the
        assistant over it (MCP on free ports, no sample library), and agents at the full level. */
    struct HeadlessAssistant
    {
        HeadlessAssistant() : device (48000.0, 512, 0, 2)
        {
            AppSettings::setValue ("mcpPermissionLevel", "full");
            auto demo = makeDemoProject (&info, appData.getRoot().getChildFile ("demo"));
            songFile = appData.getRoot().getChildFile ("Demo Song.kdaw");
            EXPECT_TRUE (demo->save (songFile));

            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            EXPECT_EQ (session.getDocuments().open (songFile), DocumentService::OpenResult::opened);

            services::AssistantServices::Options options;
            options.mcpWebSocketPort = 0;
            options.mcpHttpPort = 0;
            options.sampleLibraryAllowed = false;
            options.stemModelsDirectory = appData.getRoot().getChildFile ("models");
            assistant = std::make_unique<services::AssistantServices> (session, options);
        }

        ~HeadlessAssistant()
        {
            cloud::LLMClient::clearPerformRequestHook();
            assistant.reset();
            session.getAudioEngine().audioDeviceStopped();
        }

        int httpPort() { return assistant->getMcpServer().getHttpPort(); }

        /** Opens an agent's HTTP session; its id. */
        juce::String connectAgent()
        {
            const auto reply = postMcp (httpPort(), initializeRequest (1, "services-test"));
            return reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
        }

        /** The {"success"/"error", ...} payload of one tools/call; a JSON-RPC error as
            {"error", "code": "rpc <code>"}. A rate-limited call waits and goes again. */
        juce::var call (const juce::String& agent, const juce::String& tool, const juce::String& argsJson = "{}")
        {
            for (;;)
            {
                const auto reply = postMcp (httpPort(), toolCall (++nextId, tool, argsJson), agent).json();
                if (const auto* content = reply["result"]["content"].getArray(); content != nullptr && ! content->isEmpty())
                    return toolPayload (reply);
                if ((int) reply["error"]["code"] == mcp::MCPServer::rateLimited)
                {
                    juce::Thread::sleep (200);
                    continue;
                }
                auto* o = new juce::DynamicObject();
                o->setProperty ("error", reply["error"]["message"]);
                o->setProperty ("code", "rpc " + reply["error"]["code"].toString());
                return juce::var (o);
            }
        }

        TempAppData appData;
        DemoProjectInfo info;
        juce::File songFile;
        Session session;
        FakeAudioIODevice device;
        std::unique_ptr<services::AssistantServices> assistant;
        int nextId = 100;
    };

    /** A scripted model: each request takes the next reply. */
    struct ScriptedReplies
    {
        explicit ScriptedReplies (std::deque<cloud::LLMClient::Response> r) : replies (std::make_shared<Queue> ())
        {
            replies->items = std::move (r);
            cloud::LLMClient::setPerformRequestHook ([q = replies] (const juce::String&)
            {
                const std::lock_guard<std::mutex> guard (q->lock);
                if (q->items.empty())
                    return cloud::LLMClient::Response { true, "Nothing more.", {} };
                auto next = q->items.front();
                q->items.pop_front();
                return next;
            });
        }

        struct Queue
        {
            std::mutex lock;
            std::deque<cloud::LLMClient::Response> items;
        };
        std::shared_ptr<Queue> replies;
    };

    cloud::LLMClient::Response callsReply (std::vector<std::pair<juce::String, juce::String>> calls)
    {
        cloud::LLMClient::Response reply { true, {}, {} };
        int n = 0;
        for (const auto& [name, args] : calls)
            reply.functionCalls.push_back ({ name, juce::JSON::parse (args), "call_" + juce::String (n++) });
        return reply;
    }

    struct ChatAnswer
    {
        bool done = false, ok = false;
        juce::String text;
    };

    ChatAnswer ask (ai::AICommandProcessor& chat, const juce::String& request)
    {
        auto answer = std::make_shared<ChatAnswer>();
        chat.processCommand (request, [answer] (bool ok, juce::String text)
        {
            answer->done = true;
            answer->ok = ok;
            answer->text = text;
        });
        EXPECT_TRUE (pumpUntil ([answer] { return answer->done; }, 30000));
        return *answer;
    }

    model::Track* trackById (Session& session, const juce::Uuid& id)
    {
        return session.getProject().getTrack (id);
    }
} // namespace

TEST (AssistantServices, AnAgentAndTheChatEditTheSessionAndUndoOnTheOneHistory)
{
    HeadlessAssistant h;
    auto& project = h.session.getProject();
    const double tempoBefore = project.getTempo();
    ASSERT_NE (tempoBefore, 100.0);
    auto* bass = trackById (h.session, h.info.bassTrack);
    ASSERT_NE (bass, nullptr);
    const auto bassName = bass->getName();
    const float volumeBefore = bass->getVolumeDb();

    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());

        const auto tracks = h.call (agent, "list_tracks");
        EXPECT_TRUE ((bool) tracks["success"]) << juce::JSON::toString (tracks);
        EXPECT_TRUE (tracks["result"].toString().contains ("name=\"" + bassName + "\"")) << tracks["result"].toString();

        const auto play = h.call (agent, "transport_play");
        EXPECT_TRUE ((bool) play["success"]) << juce::JSON::toString (play);
        EXPECT_EQ (play["result"].toString(), "Playback started.");

        const auto tempo = h.call (agent, "set_tempo", R"({"bpm":100})");
        EXPECT_TRUE ((bool) tempo["success"]) << juce::JSON::toString (tempo);

        const auto save = h.call (agent, "project_save");
        EXPECT_TRUE ((bool) save["success"]) << juce::JSON::toString (save);
        EXPECT_EQ (save["result"].toString(), "Project saved to Demo Song.kdaw.");
    });
    EXPECT_TRUE (h.session.getAudioEngine().getTransportController()->isPlaying());
    EXPECT_DOUBLE_EQ (project.getTempo(), 100.0);

    // The saved file holds the agent's tempo.
    {
        model::Project reopened;
        ASSERT_TRUE (reopened.load (h.songFile));
        EXPECT_DOUBLE_EQ (reopened.getTempo(), 100.0);
        EXPECT_EQ (reopened.getNumTracks(), project.getNumTracks());
    }

    // The chat: a model that turns the bass down, then says so.
    ScriptedReplies model ({ callsReply ({ { "set_volume", R"({"track_names":[")" + bassName + R"("],"volume_db":-12})" } }),
                             cloud::LLMClient::Response { true, "The bass is at -12 dB.", {} } });
    const auto answer = ask (h.assistant->getCommandProcessor(), "turn the bass down to -12 dB");
    EXPECT_TRUE (answer.ok) << answer.text;
    EXPECT_EQ (answer.text, "The bass is at -12 dB.");
    EXPECT_FLOAT_EQ (trackById (h.session, h.info.bassTrack)->getVolumeDb(), -12.0f);

    // Both edits on the one history: the chat's first, then the agent's.
    auto& undo = h.session.getUndoManager();
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (trackById (h.session, h.info.bassTrack)->getVolumeDb(), volumeBefore);
    EXPECT_DOUBLE_EQ (project.getTempo(), 100.0);
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (project.getTempo(), tempoBefore);
}

TEST (AssistantServices, TheGameEngineSetsUpTheSessionsProjectOnTheOneHistory)
{
    HeadlessAssistant h;
    auto& project = h.session.getProject();
    auto& game = h.assistant->getGameEngine();
    const auto tempoBefore = project.getTempo();
    const auto tracksBefore = project.getNumTracks();

    ScriptedReplies model ({ cloud::LLMClient::Response {
        true, R"({"tempo": 97, "key": "Am", "instruments": ["Synth Lead"], "structure": [{"name": "Intro", "bars": 4}]})", {} } });
    game.analyzeReference ("Song", "Band");
    ASSERT_TRUE (pumpUntil ([&] { return game.state == game::GameState::Briefing; }, 30000));
    game.startSongwriting (game::Difficulty::Standard, false);
    EXPECT_EQ (game.state, game::GameState::ActivePhase);
    EXPECT_DOUBLE_EQ (project.getTempo(), 97.0);
    EXPECT_EQ (project.getKeyRoot(), "A");
    EXPECT_EQ (project.getNumTracks(), tracksBefore + 1);
    game.reset();

    // Tracks, key and tempo are one step of the session's one history.
    auto& undo = h.session.getUndoManager();
    EXPECT_EQ (undo.getUndoDescription(), "Set Up Challenge");
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (project.getTempo(), tempoBefore);
    EXPECT_EQ (project.getNumTracks(), tracksBefore);
}

TEST (AssistantServices, GoingAwayWithAVideoImportRunningEndsItAndCallsNothing)
{
    // Tools that never finish, found before the system's own (the tool manager reads PATH when made).
    ScratchFolder tools;
    writeScript (tools.folder, "yt-dlp", "exec sleep 600");
    writeScript (tools.folder, "ffmpeg", "exec sleep 600");
    const auto oldPath = juce::String (std::getenv ("PATH"));
    ::setenv ("PATH", (tools.folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    HeadlessAssistant h;
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_EQ (h.assistant->getYouTubeDependencyManager().getYtDlpPath(), tools.folder.getChildFile ("yt-dlp"));

    auto& imports = h.assistant->getYouTubeImportManager();
    EXPECT_EQ (imports.importDir(), h.appData.getKavroFolder().getChildFile ("yt_imports"));
    bool called = false;
    EXPECT_EQ (imports.startImport ({ "abcdefghijk", "Song" }, [&] (auto&&...) { called = true; }), "abcdefghijk");
    EXPECT_TRUE (imports.hasActiveJobs());

    // Waiting for the tools would take ten minutes; ending them takes a moment, which on a
    // starved machine under ThreadSanitizer has been over ten seconds.
    const auto started = juce::Time::getMillisecondCounter();
    h.assistant.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 60000u);
    pumpFor (100);
    EXPECT_FALSE (called);
}

TEST (AssistantServices, FailedChatCallsReachTheModelAndTheUserWithTheirReasons)
{
    HeadlessAssistant h;
    ScriptedReplies model ({ callsReply ({ { "set_volume", R"({"track_names":["Nobody"],"volume_db":-6})" },
                                           { "set_tempo", R"({"bpm":"fast"})" } }),
                             cloud::LLMClient::Response { true, "Done.", {} } });
    const bool couldUndo = h.session.getUndoManager().canUndo();
    const auto answer = ask (h.assistant->getCommandProcessor(), "make nobody quieter and the song fast");

    // Every call failed: not a success, whatever the model said, and one line per failure.
    EXPECT_FALSE (answer.ok);
    EXPECT_TRUE (answer.text.contains ("Not done: set_volume: No track named \"Nobody\"")) << answer.text;
    EXPECT_TRUE (answer.text.contains ("Not done: set_tempo: bpm is a number")) << answer.text;
    EXPECT_EQ (h.session.getUndoManager().canUndo(), couldUndo) << "no empty undo step";

    // The model heard the same reasons.
    const auto& history = h.assistant->getCommandProcessor().getConversationHistory();
    juce::StringArray results;
    for (const auto& turn : history)
        for (const auto& r : turn.toolResults)
            results.add (r.content);
    EXPECT_TRUE (results.joinIntoString ("\n").contains ("Refused: set_volume -- No track named \"Nobody\"; the tracks are "))
        << results.joinIntoString (" | ");
    EXPECT_TRUE (results.contains ("Refused: set_tempo -- bpm is a number")) << results.joinIntoString (" | ");
}

// The tempo's roads through the assistant (the chat's parser, the model's set_tempo call,
// an agent's) keep the one range the transport bar keeps: the same tempo, the same stretch
// of a beat-matched clip and one undo step each, or a refusal that leaves no step.
TEST (AssistantServices, EveryTempoRoadKeepsTheOneRangeAndStretchesBeatMatchedClips)
{
    HeadlessAssistant h;
    auto& project = h.session.getProject();
    auto& undo = h.session.getUndoManager();
    auto* ratio = addBeatMatchedClip (project);
    juce::String agent;
    runWhilePumping ([&] { agent = h.connectAgent(); });
    ASSERT_TRUE (agent.isNotEmpty());

    const char* roads[] { "parser", "model", "agent" };
    for (const auto* road : roads)
    {
        for (const auto& c : tempoRoadCases)
        {
            SCOPED_TRACE (juce::String (road) + " " + c.value);
            resetTempoRoad (project, *ratio, undo);

            const auto json = juce::String (R"({"bpm":)") + (juce::String (c.value) == "NaN" ? "\"NaN\"" : c.value) + "}";
            if (juce::String (road) == "parser")
            {
                ScriptedReplies model ({});
                const auto answer = ask (h.assistant->getCommandProcessor(), juce::String ("set tempo to ") + c.value);
                if (juce::String (c.value) == "1000")
                {
                    EXPECT_EQ (answer.text, model::SetTempoAction::refusalText());
                }
            }
            else if (juce::String (road) == "model")
            {
                ScriptedReplies model ({ callsReply ({ { "set_tempo", json } }), cloud::LLMClient::Response { true, "Done.", {} } });
                const auto answer = ask (h.assistant->getCommandProcessor(), "change the tempo please");
                EXPECT_EQ (answer.ok, c.accepted) << answer.text;
            }
            else
            {
                juce::var reply;
                runWhilePumping ([&] { reply = h.call (agent, "set_tempo", json); });
                EXPECT_EQ ((bool) reply["success"], c.accepted) << juce::JSON::toString (reply);
            }

            expectTempoRoadOutcome (c, project, *ratio, undo);
        }
    }
}

// A call prepared against one project and performed after the project was replaced is
// refused, never performed on the replacement; a closed hop refuses new calls at once.
TEST (AssistantServices, ACallPreparedBeforeTheProjectWasReplacedIsNotPerformed)
{
    HeadlessAssistant h;
    auto& registry = h.assistant->getRegistry();
    MessageThreadHop hop (30000);
    ai::ToolCall call (registry, "set_tempo", juce::JSON::parse (R"({"bpm":150})"));
    ASSERT_TRUE (call.prepare (hop, h.session.getProject(), &h.session.getPluginManager(), nullptr));

    ASSERT_EQ (h.session.getDocuments().open (h.songFile), DocumentService::OpenResult::opened);
    const double tempo = h.session.getProject().getTempo();
    ai::ToolCall::performAll ({ &call }, h.session.getActionExecutor(), "test");
    EXPECT_EQ (call.getStatus(), ai::ToolCall::Status::notRun);
    EXPECT_EQ (call.getText(), "The project was replaced before this call ran; nothing was changed");
    EXPECT_DOUBLE_EQ (h.session.getProject().getTempo(), tempo);
    EXPECT_FALSE (h.session.getUndoManager().canUndo());

    hop.close();
    std::thread worker ([&]
    {
        ai::ToolCall late (registry, "set_tempo", juce::JSON::parse (R"({"bpm":150})"));
        EXPECT_FALSE (late.prepare (hop, h.session.getProject(), &h.session.getPluginManager(), nullptr));
        EXPECT_EQ (late.getStatus(), ai::ToolCall::Status::notRun);
    });
    worker.join();
    EXPECT_DOUBLE_EQ (h.session.getProject().getTempo(), tempo);
}

// An agent's read that comes while a song is opened (prepared against the song before, performed
// once the other is open) answers of the song that is open then; an edit prepared so is refused.
TEST (AssistantServices, AReadArrivingWhileASongIsOpenedAnswersOfTheSongOpened)
{
    HeadlessAssistant h;
    auto other = makeDemoProject (nullptr, h.appData.getRoot().getChildFile ("other"));
    other->setTempo (97.0);
    const auto otherFile = h.appData.getRoot().getChildFile ("Other Song.kdaw");
    ASSERT_TRUE (other->save (otherFile));
    const auto demoTempo = h.session.getProject().getTempo();
    ASSERT_NE (demoTempo, 97.0);
    juce::String agent;
    runWhilePumping ([&] { agent = h.connectAgent(); });
    ASSERT_TRUE (agent.isNotEmpty());
    auto& server = h.assistant->getMcpServer();

    struct Case
    {
        const char* tool;
        const char* args;
        const char* opened; // what the answer says: of the song opened, or the refusal
    };
    // Each call comes while the other song is opened: the demo's, then the other's, and so on.
    const juce::String demoSays = "Tempo: " + juce::String (demoTempo, 1) + " BPM";
    for (const auto& c : { Case { "get_transport_state", "{}", "tempo: 97.0 BPM" },
                           Case { "get_project_info", "{}", demoSays.toRawUTF8() },
                           Case { "list_tracks", "{}", nullptr },
                           Case { "set_tempo", R"({"bpm":150})", "The project was replaced before this call ran" } })
    {
        SCOPED_TRACE (c.tool);
        const auto song = h.session.getProject().getTempo() == 97.0 ? h.songFile : otherFile;
        juce::var reply;
        std::atomic<bool> done { false };
        // The message thread takes no message meanwhile: the call's step waits for it, prepared.
        std::thread caller ([&] {
            reply = h.call (agent, c.tool, c.args);
            done = true;
        });
        const auto limit = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (server.getNumStepsWaitingForTesting() == 0 && ! done && juce::Time::getMillisecondCounterHiRes() < limit)
            juce::Thread::sleep (1);
        EXPECT_EQ (server.getNumStepsWaitingForTesting(), 1);
        EXPECT_EQ (h.session.getDocuments().open (song), DocumentService::OpenResult::opened);
        const double tempoOpened = h.session.getProject().getTempo();
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 60000));
        caller.join();

        const bool edit = juce::String (c.tool) == "set_tempo";
        const auto said = juce::JSON::toString (reply);
        EXPECT_EQ ((bool) reply["success"], ! edit) << said;
        if (c.opened != nullptr)
            EXPECT_TRUE (said.contains (c.opened)) << said;
        EXPECT_DOUBLE_EQ (h.session.getProject().getTempo(), tempoOpened);
    }
}

// A tool completes what a call leaves out on the one road, whoever calls it: a single
// track name becomes the list the pattern tool reads. A tool that waits for the user's
// consent asks the caller's hook once and does nothing without it; an agent (no hook) is not asked.
TEST (AssistantServices, ToolsCompleteTheirCallsAndAskForConsentOnTheOneRoad)
{
    HeadlessAssistant h;
    auto& registry = h.assistant->getRegistry();
    auto& project = h.session.getProject();
    juce::String trackName;
    for (const auto& track : project.getTracks())
        if (trackName.isEmpty() && (track->getType() == model::TrackType::midi || track->getType() == model::TrackType::instrument))
            trackName = track->getName();
    ASSERT_TRUE (trackName.isNotEmpty());
    MessageThreadHop hop (30000);

    auto args = juce::JSON::parse (R"({"bars":1,"seed":3})");
    args.getDynamicObject()->setProperty ("track_name", trackName);
    ai::ToolCall pattern (registry, "generate_midi_pattern", args);
    ASSERT_TRUE (pattern.prepare (hop, project, &h.session.getPluginManager(), nullptr)) << pattern.getText();
    ai::ToolCall::performAll ({ &pattern }, h.session.getActionExecutor(), "test");
    EXPECT_EQ (pattern.getStatus(), ai::ToolCall::Status::done) << pattern.getText();
    EXPECT_TRUE (h.session.getUndoManager().canUndo());

    const auto buildArgs = juce::JSON::parse (R"({"genre":"house","instruments":[{"name":"Bass","role":"bass"}]})");
    const int tracks = project.getNumTracks();
    juce::StringArray asked;
    ai::ToolCall build (registry, "create_session_from_prompt", buildArgs,
                                { "make a house session", [&] (const juce::String& tool) { asked.add (tool); return false; } });
    EXPECT_FALSE (build.prepare (hop, project, &h.session.getPluginManager(), nullptr));
    EXPECT_EQ (build.getStatus(), ai::ToolCall::Status::awaitingConsent);
    EXPECT_TRUE (build.getText().startsWith ("BLOCKED: create_session_from_prompt requires user confirmation")) << build.getText();
    EXPECT_EQ (asked, juce::StringArray ("create_session_from_prompt"));
    EXPECT_EQ (project.getNumTracks(), tracks);

    ai::ToolCall reading (registry, "list_tracks", juce::JSON::parse ("{}"),
                                  { "", [&] (const juce::String& tool) { asked.add (tool); return false; } });
    EXPECT_TRUE (reading.prepare (hop, project, &h.session.getPluginManager(), nullptr));
    EXPECT_EQ (asked.size(), 1); // only a tool that waits for consent asks
}

// Every tool an agent is offered answers: with arguments made from its own schema on the
// demo song, none says "Unknown tool", and the ones that only ever answered that now run.
TEST (AssistantServices, EveryListedToolAnswersSomethingOtherThanUnknownTool)
{
    HeadlessAssistant h;
    ScriptedReplies model ({});
    const auto exportFile = h.appData.getRoot().getChildFile ("export.wav");
    const auto firstClip = [&]
    {
        for (const auto& track : h.session.getProject().getTracks())
            for (const auto& clip : track->getClips())
                return clip->getId().toString();
        return juce::String();
    }();

    // A value for one argument from its schema and its name.
    std::function<juce::var (const juce::String&, const juce::var&)> valueFor = [&] (const juce::String& key, const juce::var& schema)
    {
        if (const auto* choices = schema["enum"].getArray(); choices != nullptr && ! choices->isEmpty())
            return choices->getFirst();
        const auto type = schema["type"].toString();
        if (type == "number" || type == "integer")
        {
            if (! schema["minimum"].isVoid())
                return juce::var (juce::jmax (1.0, (double) schema["minimum"]));
            return juce::var (1);
        }
        if (type == "boolean")
            return juce::var (true);
        if (type == "array")
            return juce::var (juce::Array<juce::var> { key.contains ("track") ? juce::var ("Bass") : valueFor (key, schema["items"]) });
        if (type == "object")
            return juce::var (new juce::DynamicObject());
        if (key.contains ("clip_id"))
            return juce::var (firstClip);
        if (key == "path")
            return juce::var (exportFile.getFullPathName());
        if (key.contains ("track"))
            return juce::var ("Bass");
        return juce::var ("test");
    };

    std::map<juce::String, juce::var> answers;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        const auto list = postMcp (h.httpPort(), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", agent).json();
        const auto* tools = list["result"]["tools"].getArray();
        ASSERT_NE (tools, nullptr);
        ASSERT_GT (tools->size(), 100);

        for (const auto& tool : *tools)
        {
            const auto name = tool["name"].toString();
            if (name == "daw/emergencyStop" || name == "project_load" || name == "project_new")
                continue; // last: the stop refuses every edit after it, the others replace the song
            auto* args = new juce::DynamicObject();
            const juce::var argsVar (args);
            const auto schema = tool["inputSchema"];
            if (const auto* required = schema["required"].getArray())
                for (const auto& r : *required)
                    args->setProperty (r.toString(), valueFor (r.toString(), schema["properties"][juce::Identifier (r.toString())]));
            if (name == "project_export_audio")
                args->setProperty ("path", exportFile.getFullPathName());
            answers[name] = h.call (agent, name, juce::JSON::toString (argsVar, true));
        }
        answers["project_load"] = h.call (agent, "project_load", "{\"path\":" + juce::JSON::toString (h.songFile.getFullPathName()) + "}");
        answers["project_new"] = h.call (agent, "project_new");
        answers["daw/emergencyStop"] = h.call (agent, "daw/emergencyStop");
    }, 600000);

    for (const auto& [name, answer] : answers)
    {
        SCOPED_TRACE (name.toStdString());
        EXPECT_NE (answer["code"].toString(), "unknown_tool") << juce::JSON::toString (answer);
        EXPECT_FALSE (answer["error"].toString().startsWith ("Unknown tool")) << juce::JSON::toString (answer);
    }

    // The tools that used to be listed and never run now do what they say.
    // A pause answers what it did: paused what played, or nothing, stopped as the sweep may find it.
    const auto& pause = answers["transport_pause"];
    EXPECT_TRUE ((bool) pause["success"] ? pause["result"].toString().startsWith ("Playback paused at beat")
                                         : pause["error"].toString().contains ("Nothing to pause: the transport is"))
        << juce::JSON::toString (pause);
    for (const auto* name : { "transport_play", "transport_stop", "transport_record", "transport_panic",
                              "set_playhead_position", "get_transport_state", "get_project_info", "list_tracks", "list_clips",
                              "list_available_plugins", "list_preset_mappings", "list_sample_mappings", "project_save",
                              "project_export_audio" })
        EXPECT_TRUE ((bool) answers[name]["success"]) << name << ": " << juce::JSON::toString (answers[name]);
    EXPECT_TRUE (exportFile.existsAsFile());
    // The daw/... tools run from the one table and answer objects, as they always did.
    EXPECT_TRUE (answers["daw/transport"]["result"]["positionBeats"].isDouble() || answers["daw/transport"]["result"]["positionBeats"].isInt())
        << juce::JSON::toString (answers["daw/transport"]);
    EXPECT_TRUE (answers["daw/setSpatialEnabled"]["result"]["spatialEnabled"].isBool()) << juce::JSON::toString (answers["daw/setSpatialEnabled"]);
    EXPECT_TRUE (answers["daw/getProjectState"]["result"]["tempo"].isDouble()) << juce::JSON::toString (answers["daw/getProjectState"]);
    EXPECT_TRUE (juce::JSON::parse (answers["daw/getSessionContext"]["result"].toString()).isObject());
    // The chat's model is offered none of them: its function names hold no '/'.
    const auto offered = h.assistant->getRegistry().getFunctionDefinitions();
    ASSERT_NE (offered.getArray(), nullptr);
    for (const auto& def : *offered.getArray())
        EXPECT_FALSE (def["name"].toString().containsChar ('/')) << def["name"].toString();
    // These refuse with their reason on this song.
    EXPECT_EQ (answers["route_track_to_bus"]["code"].toString(), "invalid_arguments");
    EXPECT_TRUE (answers["route_track_to_bus"]["error"].toString().contains ("route_tracks_to_bus"));
    EXPECT_EQ (answers["project_load"]["code"].toString(), "invalid_arguments") << "the song has unsaved changes by now";
}

// Every listed tool, called as an agent calls it and as the chat's model calls it, with
// arguments that fit its published schema but name nothing there is (its required arguments
// alone, which is none at all where it requires none, and those with every argument that names
// something), and then with the names of things that are there but cannot serve the call (an
// instrument track without a clip, an audio track without a clip or an instrument, a bus without
// inserts, a VCA group, a folder and a marker, a preset and an index past any there are): each
// answer says what is wrong, never a bare refusal or failure, never that a thing that is there
// is missing, and never a success when nothing was done. The arguments come from each tool's
// schema, so a tool added later is swept as well.
TEST (AssistantServices, EveryListedToolCalledWithWhatIsNotThereSaysWhatIsWrong)
{
    HeadlessAssistant h;
    // An open, empty sample library: the library tools reach it and find nothing.
    library::SampleLibraryDatabase emptyLibrary;
    ASSERT_TRUE (emptyLibrary.open (h.appData.getRoot().getChildFile ("library.db")));
    library::EmbeddingIndex emptyIndex;
    h.assistant->getRegistry().setSampleLibrary (&emptyLibrary, &emptyIndex);
    // The registry lets go of them before they go, however the test ends.
    struct ForgetLibrary
    {
        ai::ActionRegistry& registry;
        ~ForgetLibrary() { registry.setSampleLibrary (nullptr, nullptr); }
    } const forgetLibrary { h.assistant->getRegistry() };
    const auto nowhere = h.appData.getRoot().getChildFile ("Nowhere");

    // Things that are there and serve no call: an instrument track with its synth and no clip,
    // an audio track with neither, a VCA group of no track; the song's bus, folder and markers.
    auto& song = h.session.getProject();
    song.addTrack ("Empty Synth", model::TrackType::instrument);
    song.addTrack ("Empty Audio", model::TrackType::audio);
    song.addVCAGroup ("Rhythm");
    {
        auto& registry = h.assistant->getRegistry();
        auto synth = registry.create ("add_plugin", song, &h.session.getPluginManager(),
                                      juce::JSON::parse (R"({"track_names":["Empty Synth"],"plugin_name":"ZOVad"})"));
        ASSERT_NE (synth, nullptr);
        ASSERT_TRUE (h.session.getActionExecutor().perform (std::move (synth)));
        h.session.getUndoManager().clearUndoHistory();
    }
    const auto verse = song.getMarkerTrack()->getMarkerAt (8.0, 0.01)->getId().toString();
    // The track the existing things' calls name; empty: calls that name nothing there is.
    juce::String existingTrack;
    const auto existingThing = [&] (const juce::String& lower) -> juce::String
    {
        if (lower == "track_names" || lower == "track_name")
            return existingTrack;
        if (lower == "bus_name" || lower == "output_bus")
            return "Reverb";
        if (lower == "group_name")
            return "Rhythm";
        if (lower == "folder_name")
            return "Synths";
        if (lower == "marker_id")
            return verse;
        return {};
    };

    // A value for one argument from its schema: the first choice, the least number, a name of
    // nothing, an id of nothing, a file that is not there; with an existing track, the names of
    // the things that are there.
    std::function<juce::var (const juce::String&, const juce::var&)> valueFor = [&] (const juce::String& key, const juce::var& schema) -> juce::var
    {
        if (existingTrack.isNotEmpty())
            if (const auto thing = existingThing (key.toLowerCase()); thing.isNotEmpty())
                return schema["type"].toString() == "array" ? juce::var (juce::Array<juce::var> { thing }) : juce::var (thing);
        if (const auto* choices = schema["enum"].getArray(); choices != nullptr && ! choices->isEmpty())
            return choices->getFirst();
        const auto type = schema["type"].toString();
        const auto lower = key.toLowerCase();
        if (type == "number" || type == "integer")
        {
            const double least = schema["minimum"].isVoid() ? 1.0 : juce::jmax (1.0, (double) schema["minimum"]);
            const double most = schema["maximum"].isVoid() ? 1.0e6 : (double) schema["maximum"];
            // An index or a row id past anything there is; any other number the least it may be.
            if (lower.contains ("index") || lower.endsWith ("_id") || lower == "id")
                return juce::var (juce::jmin (most, 9999.0));
            return juce::var (juce::jmin (least, most));
        }
        if (type == "boolean")
            return juce::var (true);
        if (type == "array")
        {
            juce::Array<juce::var> items;
            const int count = juce::jmax (1, (int) schema["minItems"]);
            for (int i = 0; i < count; ++i)
            {
                auto item = valueFor (key, schema["items"]);
                items.add (item.isString() && i > 0 ? juce::var (item.toString() + " " + juce::String (i + 1)) : item);
            }
            return juce::var (items);
        }
        if (type == "object")
        {
            auto* object = new juce::DynamicObject();
            const juce::var result (object);
            if (const auto* required = schema["required"].getArray())
                for (const auto& r : *required)
                    object->setProperty (r.toString(), valueFor (r.toString(), schema["properties"][juce::Identifier (r.toString())]));
            return result;
        }
        if (lower.endsWith ("name") || lower.endsWith ("names"))
            return juce::var ("Nobody");
        if (lower.endsWith ("_id") || lower == "id" || lower.endsWith ("_ids"))
            return juce::var (juce::Uuid().toDashedString());
        if (lower.contains ("path") || lower.contains ("file") || lower.contains ("folder") || lower.contains ("directory"))
            return juce::var (nowhere.getChildFile ("Nobody.wav").getFullPathName());
        if (lower.contains ("url"))
            return juce::var ("http://127.0.0.1:9/nobody");
        return juce::var ("Nobody");
    };
    // The arguments that name something: an id, a name, a file.
    const auto namesSomething = [] (const juce::String& key)
    {
        const auto lower = key.toLowerCase();
        return lower.endsWith ("_id") || lower.endsWith ("_name") || lower.endsWith ("_names") || lower.endsWith ("_path")
               || lower == "id" || lower == "name" || lower == "path";
    };

    struct Call
    {
        juce::String tool, args;
        bool namesWhatIsThere = false;
    };
    std::vector<Call> calls;
    juce::var listed;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        listed = postMcp (h.httpPort(), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", agent).json()["result"]["tools"];
    });
    ASSERT_NE (listed.getArray(), nullptr);
    ASSERT_GT (listed.size(), 100);
    const auto addCalls = [&] (const juce::var& tool)
    {
        const auto name = tool["name"].toString();
        // The stop refuses every edit after it, and a new project replaces the song the others work on.
        if (name == "daw/emergencyStop" || name == "project_new")
            return;
        const auto schema = tool["inputSchema"];
        auto* required = new juce::DynamicObject();
        const juce::var requiredArgs (required);
        auto* naming = new juce::DynamicObject();
        const juce::var namingArgs (naming);
        if (const auto* list = schema["required"].getArray())
            for (const auto& r : *list)
            {
                const auto value = valueFor (r.toString(), schema["properties"][juce::Identifier (r.toString())]);
                required->setProperty (r.toString(), value);
                naming->setProperty (r.toString(), value);
            }
        if (auto* properties = schema["properties"].getDynamicObject())
            for (const auto& p : properties->getProperties())
                if (! naming->hasProperty (p.name) && namesSomething (p.name.toString()))
                    naming->setProperty (p.name, valueFor (p.name.toString(), p.value));

        juce::StringArray argSets { juce::JSON::toString (requiredArgs, true) };
        argSets.addIfNotAlreadyThere (juce::JSON::toString (namingArgs, true));
        for (const auto& args : argSets)
            if (std::none_of (calls.begin(), calls.end(), [&] (const Call& c) { return c.tool == name && c.args == args; }))
                calls.push_back ({ name, args, existingTrack.isNotEmpty() });
    };
    for (const auto* track : { "", "Empty Synth", "Empty Audio" })
    {
        existingTrack = track;
        for (const auto& tool : *listed.getArray())
            addCalls (tool);
    }
    // What is there is never said to be missing.
    const auto saysAThingThereIsMissing = [] (const juce::String& text)
    {
        for (const auto* kind : { "No track named ", "No tracks named ", "No track or bus named ", "No audio track named ", "No bus named ",
                                  "No VCA group named ", "No folder track named " })
            for (const auto* thing : { "Empty Synth", "Empty Audio", "Reverb", "Rhythm", "Synths" })
                if (text.contains (kind + juce::String ("\"") + thing + "\""))
                    return true;
        return text.contains ("No marker with id");
    };

    // Each call on a fresh history; what one did is undone before the next, so every call meets
    // the song as it was.
    auto& undo = h.session.getUndoManager();
    const auto afterEach = [&]
    {
        if (auto* transport = h.session.getAudioEngine().getTransportController(); transport != nullptr && transport->isPlaying())
            transport->stop();
        while (undo.canUndo())
            if (! undo.undo())
                break;
        undo.clearUndoHistory();
    };

    auto& chat = h.assistant->getCommandProcessor();
    for (const auto& call : calls)
    {
        SCOPED_TRACE ((call.tool + " " + call.args).toStdString());
        const bool agentsOnly = call.tool.containsChar ('/');
        afterEach();

        juce::var answer;
        runWhilePumping ([&]
        {
            const auto agent = h.connectAgent();
            answer = h.call (agent, call.tool, call.args);
        });
        const auto said = answer["error"].toString();
        const auto answerText = juce::JSON::toString (answer, true);
        if ((bool) answer["success"])
        {
            // A success answers something: never an empty object, list or text.
            const auto result = answer["result"];
            const auto resultText = result.isString() ? result.toString().trim() : juce::JSON::toString (result, true);
            EXPECT_FALSE (resultText.isEmpty() || resultText == "{}" || resultText == "[]") << answerText;
            // What finds nothing in the empty library says that nothing matched.
            EXPECT_FALSE (call.tool == "create_drum_kit_from_library" || call.tool == "find_similar_samples") << answerText;
        }
        else
        {
            EXPECT_FALSE (said.contains ("refused these arguments")) << answerText;
            EXPECT_FALSE (said.trim().isEmpty() || said == "Action execution failed" || said == call.tool + " failed; nothing was changed") << answerText;
            EXPECT_FALSE (said.trimStart().startsWith ("{")) << answerText;
            EXPECT_FALSE (call.namesWhatIsThere && saysAThingThereIsMissing (said)) << answerText;
        }
        afterEach();

        if (agentsOnly)
            continue;
        ScriptedReplies model ({ callsReply ({ { call.tool, call.args } }), cloud::LLMClient::Response { true, "Done.", {} } });
        const auto reply = ask (chat, "please carry out the plan");
        // The result the model heard: the newest turn that carries one.
        juce::String toolResult;
        const auto& history = chat.getConversationHistory();
        for (auto turn = history.rbegin(); turn != history.rend() && toolResult.isEmpty(); ++turn)
            if (! turn->toolResults.empty())
                toolResult = turn->toolResults.back().content;
        EXPECT_FALSE (toolResult.contains ("refused these arguments")) << toolResult;
        EXPECT_FALSE (toolResult == "Execution failed." || toolResult == "Failed: " + call.tool
                      || toolResult.endsWith (call.tool + " failed; nothing was changed")) << toolResult;
        EXPECT_FALSE (toolResult.fromFirstOccurrenceOf (" -- ", false, false).trimStart().startsWith ("{")) << toolResult;
        EXPECT_FALSE (call.namesWhatIsThere && saysAThingThereIsMissing (toolResult)) << toolResult;
        EXPECT_FALSE (reply.text.contains ("refused these arguments")) << reply.text;
    }
    afterEach();
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** Debian's x42 plug-ins by URI, entered into the session's catalogue as a scan would. */
    bool addLv2Plugins (plugins::PluginManager& manager, std::initializer_list<const char*> uris)
    {
        auto* lv2 = manager.findFormat ("LV2");
        if (lv2 == nullptr)
            return false;
        for (const auto* uri : uris)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            lv2->findAllTypesForFile (found, uri);
            if (found.isEmpty())
                return false;
            manager.addPluginToKnownList (*found[0]);
        }
        return true;
    }

    /** The RMS of the device's left output over blocks run after half a second to settle
        (the plug-ins glide to a new value). */
    float outputLevel (FakeAudioIODevice& device)
    {
        for (int i = 0; i < 48; ++i)
            device.runBlock();
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < 8; ++i)
        {
            device.runBlock();
            for (int s = 0; s < device.blockSize; ++s, ++count)
                sum += (double) device.getOutput (0)[s] * device.getOutput (0)[s];
        }
        return (float) std::sqrt (sum / juce::jmax (1, count));
    }

    /** The left output's RMS (as outputLevel measures it) once it is what the caller waits
        for and has settled, within 0.1 dB of the measure before it. The device runs block
        after block meanwhile, so the work an edit sets off on the message thread may lag as
        on a busy machine; past the bound the last level comes back, and a check of it fails
        on sound that stays wrong (silence too). Call on the thread that drives the device,
        while the message thread runs. */
    float settledOutputLevel (FakeAudioIODevice& device, const std::function<bool (float)>& awaited, int timeoutMs = 15000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        auto previousDb = std::numeric_limits<float>::quiet_NaN();
        for (;;)
        {
            const auto level = outputLevel (device);
            const auto levelDb = juce::Decibels::gainToDecibels (level);
            if ((std::abs (levelDb - previousDb) < 0.1f && awaited (level)) || juce::Time::getMillisecondCounterHiRes() >= deadline)
                return level;
            previousDb = levelDb;
            juce::Thread::yield();
        }
    }

    juce::StringArray insertNames (Session& session, const juce::Uuid& trackId)
    {
        juce::StringArray names;
        for (const auto& p : session.getAudioEngine().getProcessors())
            if (p != nullptr && p->getTrack().getId() == trackId)
                for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
                    if (auto* host = p->getPluginChain().getPluginHost (slot); host != nullptr && host->isLoaded())
                        names.add (host->getPluginName());
        return names;
    }

    plugins::PluginHost* insertHost (Session& session, const juce::Uuid& trackId, int slot)
    {
        for (const auto& p : session.getAudioEngine().getProcessors())
            if (p != nullptr && p->getTrack().getId() == trackId)
                return p->getPluginChain().getPluginHost (slot);
        return nullptr;
    }

    constexpr const char* compressorUri = "http://gareus.org/oss/lv2/darc#stereo";
    constexpr const char* signalUri = "http://gareus.org/oss/lv2/testsignal";
    constexpr const char* equalizerUri = "http://gareus.org/oss/lv2/fil4#stereo";
} // namespace

// Names read from a file were never checked: buses "FX" and "fx", a plain bus "Master" and two
// tracks "Keys" opened as they were, and every lookup reached the first of each. Now the open
// numbers the later ones, the agent's answer says so, each name reaches its own thing, and the
// file stays as it was until it is saved.
TEST (AssistantServices, AProjectOpenedWithNamesOfOneNameNumbersTheLaterOnesAndSaysSo)
{
    HeadlessAssistant h;
    const auto song = h.appData.getRoot().getChildFile ("Clashes.kdaw");
    juce::Uuid secondKeys;
    {
        model::Project project ("Clashes");
        project.addBus ("FX", model::BusType::auxSend);
        project.addBus ("fx", model::BusType::auxSend);
        project.addBus ("Master", model::BusType::submix);
        project.addTrack ("Keys", model::TrackType::midi);
        secondKeys = project.addTrack ("Keys", model::TrackType::midi)->getId();
        ASSERT_TRUE (project.save (song));
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (song.loadFileAsData (before));

    juce::var loaded, volume;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        loaded = h.call (agent, "project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
        volume = h.call (agent, "set_volume", R"({"track_names":["Keys 2"],"volume_db":-9})");
    });
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
    const auto text = loaded["result"].toString();
    EXPECT_TRUE (text.contains ("3 names were changed: ")) << text;
    for (const auto* renamed : { "\"fx 2\"", "\"Master 2\"", "\"Keys 2\"" })
        EXPECT_TRUE (text.contains (renamed)) << text;
    EXPECT_TRUE (text.contains ("The file keeps the old names until the project is saved.")) << text;
    EXPECT_EQ (h.session.getDocuments().getRenamedNames().size(), 3);

    auto& project = h.session.getProject();
    std::vector<juce::String> buses;
    for (const auto& bus : project.getBuses())
        buses.push_back (bus->getName());
    EXPECT_EQ (buses, (std::vector<juce::String> { "FX", "fx 2", "Master 2" }));
    ASSERT_TRUE ((bool) volume["success"]) << juce::JSON::toString (volume);
    EXPECT_FLOAT_EQ (project.getTrack (secondKeys)->getVolumeDb(), -9.0f);
    EXPECT_FLOAT_EQ (project.getTracks().front()->getVolumeDb(), 0.0f);

    juce::MemoryBlock after;
    ASSERT_TRUE (song.loadFileAsData (after));
    EXPECT_EQ (after, before);
}

// project_load answered with the number of tracks only, while File > Open named the plug-ins
// that did not load; a built-in plug-in that had no slot to run in, or whose id this version
// does not know, was said to have lost its files since the last scan.
TEST (AssistantServices, AnAgentsProjectLoadNamesThePluginsThatDidNotLoadAndWhy)
{
    HeadlessAssistant h;
    auto& plugins = h.session.getPluginManager();
    const auto delay = plugins.findPlugin ("Kavro Delay", plugins::InternalStockPlugins::formatName);
    const auto reverb = plugins.findPlugin ("Kavro Reverb", plugins::InternalStockPlugins::formatName);
    ASSERT_TRUE (delay.has_value() && reverb.has_value());
    const auto insert = [] (const juce::String& id, const juce::String& name, const juce::String& format, int slot)
    {
        auto state = std::make_unique<model::PluginState> (id, name, format);
        state->setSlotIndex (slot);
        return state;
    };

    const auto stockId = [] (const juce::PluginDescription& d) { return plugins::PluginManager::makeStablePluginStateId (d); };
    const auto song = h.appData.getRoot().getChildFile ("Inserts.kdaw");
    {
        model::Project project ("Inserts");
        auto* vox = project.addTrack ("Vox", model::TrackType::audio);
        vox->addPlugin (insert (stockId (*delay), delay->name, delay->pluginFormatName, 0));
        vox->addPlugin (insert ("gone.vst3", "Gone Comp", "VST3", 1));
        vox->addPlugin (insert ("kavro.stock.chorus", "Kavro Chorus", plugins::InternalStockPlugins::formatName, 2));
        for (int slot = 3; slot < plugins::PluginSlotChain::numSlots; ++slot)
            vox->addPlugin (insert (stockId (*delay), delay->name, delay->pluginFormatName, slot));
        ASSERT_TRUE (project.save (song));
    }
    {
        // A seventeenth insert, as an earlier build wrote such files (a full chain takes none
        // today): the chain has no slot for it.
        auto xml = juce::parseXML (song);
        ASSERT_NE (xml, nullptr);
        std::function<juce::XmlElement* (juce::XmlElement&)> parentOfLastInsert = [&] (juce::XmlElement& e) -> juce::XmlElement*
        {
            for (auto* child : e.getChildIterator())
            {
                if (child->hasTagName ("PluginState") && child->getIntAttribute ("slotIndex", -1) == plugins::PluginSlotChain::numSlots - 1)
                    return &e;
                if (auto* found = parentOfLastInsert (*child))
                    return found;
            }
            return nullptr;
        };
        auto* inserts = parentOfLastInsert (*xml);
        ASSERT_NE (inserts, nullptr);
        auto stored = insert (stockId (*reverb), reverb->name, reverb->pluginFormatName, plugins::PluginSlotChain::numSlots)->toValueTree();
        stored.setProperty ("slotIndex", plugins::PluginSlotChain::numSlots, nullptr);
        inserts->addChildElement (stored.createXml().release()); // the element takes ownership
        ASSERT_TRUE (xml->writeTo (song));
    }

    juce::var answer;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        answer = h.call (agent, "project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
    });
    ASSERT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer);
    const auto text = answer["result"].toString();
    EXPECT_TRUE (text.startsWith ("Project loaded: Inserts (1 tracks). 3 plugins could not be loaded: ")) << text;
    // Each named with its track and what kept it from running.
    EXPECT_TRUE (text.contains ("\"Gone Comp\" on track \"Vox\" (not installed, or not found by the last plugin scan)")) << text;
    EXPECT_TRUE (text.contains ("\"Kavro Reverb\" on track \"Vox\" (it was saved beyond the chain's 16 slots")) << text;
    EXPECT_TRUE (text.contains ("\"Kavro Chorus\" on track \"Vox\" (a built-in plugin this version of Kavro does not have")) << text;
    EXPECT_FALSE (text.contains ("files may be gone")) << text;
    EXPECT_EQ (h.session.getDocuments().getUnloadedPlugins().size(), 3);
}

// Over MCP, inserts go on a track that already has one and are heard at once; an LV2
// insert's parameters set by name, by symbol and by meaning are heard, saved and undone.
TEST (AssistantServices, AnAgentsInsertsAndTheirParametersAreHeardAtOnceSavedAndUndone)
{
    HeadlessAssistant h;
    auto& project = h.session.getProject();
    auto& plugins = h.session.getPluginManager();
    if (! addLv2Plugins (plugins, { compressorUri, signalUri, equalizerUri }))
        GTEST_SKIP() << "Debian's x42-plugins are not installed";

    // A track of its own, everything else muted: what comes out is what its inserts make.
    for (const auto& t : project.getTracks())
        t->setMuted (true);
    auto* probe = project.addTrack ("Probe", model::TrackType::audio);
    ASSERT_NE (probe, nullptr);
    const auto probeId = probe->getId();
    h.session.getDocuments().rebuildEngine();
    EXPECT_LT (outputLevel (h.device), 1.0e-6f);

    const auto nameOf = [&] (const char* uri)
    {
        for (const auto& d : plugins.getAllPlugins())
            if (d.fileOrIdentifier == uri)
                return d.name;
        return juce::String();
    };
    const auto compressor = nameOf (compressorUri), signal = nameOf (signalUri), equalizer = nameOf (equalizerUri);

    std::map<juce::String, juce::var> answers;
    float signalLevel = 0.0f, withEqualizer = 0.0f, byName = 0.0f, bySymbol = 0.0f;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        const auto add = [&] (const juce::String& name)
        {
            return h.call (agent, "add_plugin", R"({"track_names":["Probe"],"plugin_name":)" + juce::JSON::toString (name) + "}");
        };
        const auto near = [] (float level, float reference, float toleranceDb)
        { return std::abs (juce::Decibels::gainToDecibels (level / reference)) < toleranceDb; };
        answers["first"] = add (compressor);
        answers["second"] = add (signal);
        // The second insert plays: a test tone where there was silence.
        signalLevel = settledOutputLevel (h.device, [&] (float level) { return near (level, juce::Decibels::decibelsToGain (-21.0f), 1.5f); });
        answers["third"] = add (equalizer);
        withEqualizer = settledOutputLevel (h.device, [&] (float level) { return near (level, signalLevel, 0.5f); });

        const auto set = [&] (const juce::String& plugin, const juce::String& parameters)
        {
            return h.call (agent, "set_plugin_parameters", R"({"track_names":["Probe"],"plugin_name":)" + juce::JSON::toString (plugin)
                                                               + R"(,"parameters":)" + parameters + "}");
        };
        // An insert is named by its whole name: a part of it ("x42-eq") names none.
        answers["partName"] = set ("x42-eq", R"({"Gain":-12})");
        answers["byName"] = set (equalizer, R"({"Gain":-12})");
        byName = settledOutputLevel (h.device, [&] (float level) { return near (level, withEqualizer * juce::Decibels::decibelsToGain (-12.0f), 0.5f); });
        answers["bySymbol"] = set (equalizer, R"({"gain":-6})");
        bySymbol = settledOutputLevel (h.device, [&] (float level) { return near (level, withEqualizer * juce::Decibels::decibelsToGain (-6.0f), 0.5f); });
        answers["byMeaning"] = set (compressor, R"({"ratio":4})");
        answers["unknown"] = set (equalizer, R"({"Gain":3,"sparkle":1})");
        answers["save"] = h.call (agent, "project_save");
    }, 180000); // the levels' waits are bounded each; the work ends within them all

    for (const auto* step : { "first", "second", "third", "byName", "bySymbol", "byMeaning", "save" })
        EXPECT_TRUE ((bool) answers[step]["success"]) << step << ": " << juce::JSON::toString (answers[step]);
    EXPECT_EQ (insertNames (h.session, probeId), juce::StringArray (compressor, signal, equalizer));
    EXPECT_EQ (answers["partName"]["code"].toString(), "invalid_arguments") << juce::JSON::toString (answers["partName"]);
    EXPECT_TRUE (answers["partName"]["error"].toString().startsWith ("No insert named \"x42-eq\" is there: the track \"Probe\" has inserts in "))
        << juce::JSON::toString (answers["partName"]);

    // A tone where there was silence (x42's reference level, -18 dBFS, comes out at about
    // -21 dB RMS on the left); the equalizer passes it as it is, then 12 dB and 6 dB below.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (signalLevel), -21.0f, 1.5f);
    const auto relative = [&] (float level) { return juce::Decibels::gainToDecibels (level / withEqualizer); };
    EXPECT_NEAR (relative (signalLevel), 0.0f, 0.5f);
    EXPECT_NEAR (relative (byName), -12.0f, 0.5f);
    EXPECT_NEAR (relative (bySymbol), -6.0f, 0.5f);
    auto* ratio = insertHost (h.session, probeId, 0) != nullptr ? insertHost (h.session, probeId, 0)->getParameter ("Ratio") : nullptr;
    ASSERT_NE (ratio, nullptr);
    EXPECT_NEAR (ratio->getValue(), 0.75f, 0.01f) << "4:1 is a slope of 0.75 dB per dB";

    // A name that is no parameter: refused, with the names there are, and nothing changed.
    EXPECT_FALSE ((bool) answers["unknown"]["success"]);
    const auto refusal = juce::JSON::toString (answers["unknown"]);
    EXPECT_TRUE (refusal.contains ("sparkle") && refusal.contains ("Gain (gain)")) << refusal;
    EXPECT_NEAR (relative (outputLevel (h.device)), -6.0f, 0.5f);

    // The saved file holds the values: the equalizer opens again at -6 dB.
    {
        model::Project reopened;
        ASSERT_TRUE (reopened.load (h.songFile));
        const model::PluginState* saved = nullptr;
        for (const auto& t : reopened.getTracks())
            if (t->getName() == "Probe" && t->getNumPlugins() == 3)
                saved = t->getPlugin (2);
        ASSERT_NE (saved, nullptr);
        juce::String error;
        auto instance = plugins.createPluginInstance (*plugins.findPluginForState (*saved), 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->setStateInformation (saved->getState().getData(), (int) saved->getState().getSize());
        bool found = false;
        for (auto* p : instance->getParameters())
            if (p->getName (100) == "Gain")
            {
                found = true;
                EXPECT_NEAR (p->getText (p->getValue(), 16).getFloatValue(), -6.0f, 0.05f);
            }
        EXPECT_TRUE (found);
    }

    // Ctrl+Z's undo: the ratio, then the -6 dB, then the -12 dB go, each heard at once.
    auto& undo = h.session.getActionExecutor();
    ASSERT_TRUE (undo.undo());
    // Read anew: a state written into a playing LV2 plug-in goes into a fresh instance, with
    // parameters of its own.
    const auto ratioNow = [&]
    {
        auto* host = insertHost (h.session, probeId, 0);
        auto* parameter = host != nullptr ? host->getParameter ("Ratio") : nullptr;
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    };
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (ratioNow()) < 0.01f; }, 10000));
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (relative (outputLevel (h.device)) + 12.0f) < 0.5f; }, 10000))
        << relative (outputLevel (h.device));
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (relative (outputLevel (h.device))) < 0.5f; }, 10000)) << relative (outputLevel (h.device));
    // And the third insert's add: it goes from the chain too.
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (pumpUntil ([&] { return insertNames (h.session, probeId) == juce::StringArray (compressor, signal); }, 10000));
}

// An agent's master insert answered success and was listed, but the engine's master chain
// never ran what the master bus stored: the song sounded as before.
TEST (AssistantServices, AnAgentsMasterInsertIsHeardAtOnceAndItsUndoAndRedoAreHeard)
{
    HeadlessAssistant h;
    auto& engine = h.session.getAudioEngine();
    auto* transport = engine.getTransportController();
    ASSERT_NE (transport, nullptr);
    transport->play();
    const auto levelFromStart = [&]
    {
        transport->setPosition (0.0);
        return outputLevel (h.device);
    };
    const float dry = levelFromStart();
    ASSERT_GT (dry, 0.01f) << "the demo song sounds from its start";

    std::map<juce::String, juce::var> answers;
    float gated = 0.0f;
    juce::var context;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        answers["add"] = h.call (agent, "add_plugin", R"({"bus_name":"master","plugin_name":"Kavro Gate"})");
        // A gate that opens only at full scale: the whole song falls below it.
        answers["set"] = h.call (agent, "set_plugin_parameters",
                                 R"({"bus_name":"master","plugin_name":"Kavro Gate","parameters":{"Threshold":0}})");
        (void) pumpUntil ([&] { return (gated = levelFromStart()) < dry * 0.1f; }, 20000);
        context = juce::JSON::parse (h.call (agent, "daw/getSessionContext")["result"].toString());
    });
    for (const auto* step : { "add", "set" })
        EXPECT_TRUE ((bool) answers[step]["success"]) << step << ": " << juce::JSON::toString (answers[step]);
    EXPECT_LT (gated, dry * 0.1f) << "dry " << dry;
    EXPECT_TRUE (juce::JSON::toString (context).contains ("Kavro Gate"));

    auto* master = h.session.getProject().getMasterBus();
    ASSERT_EQ (master->getNumPlugins(), 1);
    const auto gateId = master->getPlugin (0)->getId();
    const auto loadedOnMaster = [&] { return engine.getMasterPluginChain()->getNumLoadedPlugins(); };
    EXPECT_EQ (loadedOnMaster(), 1);

    // Undo the threshold, then the insert; redo both: each is heard.
    auto& undo = h.session.getActionExecutor();
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (pumpUntil ([&] { return levelFromStart() > dry * 0.5f; }, 20000)) << levelFromStart() / dry;
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (pumpUntil ([&] { return loadedOnMaster() == 0; }, 20000));
    EXPECT_EQ (master->getNumPlugins(), 0);
    EXPECT_NEAR (levelFromStart() / dry, 1.0f, 0.05f);
    ASSERT_TRUE (undo.redo());
    ASSERT_TRUE (undo.redo());
    EXPECT_TRUE (pumpUntil ([&] { return loadedOnMaster() == 1 && levelFromStart() < dry * 0.1f; }, 20000)) << levelFromStart() / dry;
    ASSERT_NE (master->getInsertChain().find (gateId), nullptr) << "the same insert comes back";

    // Saved and opened again: it is stored and plays.
    ASSERT_TRUE (h.session.getDocuments().save()) << h.session.getDocuments().getLastError();
    ASSERT_EQ (h.session.getDocuments().open (h.songFile), DocumentService::OpenResult::opened);
    transport = engine.getTransportController();
    transport->play();
    EXPECT_EQ (loadedOnMaster(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return levelFromStart() < dry * 0.1f; }, 20000)) << levelFromStart() / dry;
}

// The sound-character tool on an instrument: the live instrument takes the new sound at
// once, a save writes it (not the sound from before), and an undo brings back what was
// heard before, also on an instrument just added with nothing stored yet.
TEST (AssistantServices, AnAgentsSoundCharacterIsHeardAtOnceSavedAndUndoneOnTheInstrument)
{
    HeadlessAssistant h;
    auto& project = h.session.getProject();
    auto& plugins = h.session.getPluginManager();
    model::Track* keys = nullptr;
    for (const auto& t : project.getTracks())
        if (t->getName() == "Keys")
            keys = t.get();
    ASSERT_NE (keys, nullptr);

    const auto cutoffOf = [] (auto& parameters) -> float
    {
        for (auto* p : parameters)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == "filter_cutoff_hz")
                return ranged->convertFrom0to1 (ranged->getValue());
        return -1.0f;
    };
    const auto liveCutoff = [&]
    {
        float cutoff = -1.0f;
        (void) keys->ifInstrumentHostLoaded ([&] (plugins::PluginHost& host)
        {
            juce::Array<juce::AudioProcessorParameter*> parameters;
            for (int i = 0; i < host.getNumParameters(); ++i)
                parameters.add (host.getParameter (i));
            cutoff = cutoffOf (parameters);
        });
        return cutoff;
    };

    std::map<juce::String, juce::var> answers;
    float before = -1.0f;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        answers["add"] = h.call (agent, "add_plugin", R"({"track_names":["Keys"],"plugin_name":"ZOVad"})");
        before = liveCutoff();
        answers["character"] = h.call (agent, "apply_sound_character", R"({"track_names":["Keys"],"character":{"brightness":0.1}})");
        answers["save"] = h.call (agent, "project_save");
    });
    for (const auto* step : { "add", "character", "save" })
        ASSERT_TRUE ((bool) answers[step]["success"]) << step << ": " << juce::JSON::toString (answers[step]);
    ASSERT_GT (before, 0.0f) << "the instrument is loaded and has a cutoff";

    const float asked = (float) std::exp (6.684611727667927 + 0.1 * 3.113515309210375);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (liveCutoff() - asked) < asked * 0.01f; }, 10000)) << liveCutoff();

    {
        model::Project reopened;
        ASSERT_TRUE (reopened.load (h.songFile));
        const model::PluginState* saved = nullptr;
        for (const auto& t : reopened.getTracks())
            if (t->getName() == "Keys")
                saved = t->getInstrumentPlugin();
        ASSERT_NE (saved, nullptr);
        juce::String error;
        auto instance = plugins.createPluginInstance (*plugins.findPluginForState (*saved), 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->setStateInformation (saved->getState().getData(), (int) saved->getState().getSize());
        EXPECT_NEAR (cutoffOf (instance->getParameters()), asked, asked * 0.01f);
    }

    ASSERT_TRUE (h.session.getActionExecutor().undo());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (liveCutoff() - before) < before * 0.01f; }, 10000)) << liveCutoff();
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** The loudest sample of the device's left output over the next second and a half. */
    float peakOfNextSecondAndAHalf (FakeAudioIODevice& device)
    {
        float peak = 0.0f;
        for (int block = 0; block * device.blockSize < (int) (device.rate * 1.5); ++block)
        {
            device.runBlock();
            for (int s = 0; s < device.blockSize; ++s)
                peak = std::max (peak, std::abs (device.getOutput (0)[s]));
        }
        return peak;
    }

    /** Asks the message thread (which the test pumps meanwhile) and returns its answer;
        false when no answer came within the generous bound (the question is then withdrawn). */
    bool askMessageThread (const std::function<bool()>& question)
    {
        MessageThreadHop hop (generousWaitMs);
        bool answer = false;
        return hop.run ([&] { answer = question(); }) == MessageThreadHop::Outcome::ran && answer;
    }

    /** Whether the engine has published what plays the named track: its processor in the
        graph, its MIDI clips in the render data and its instrument loaded. */
    bool enginePlaysTrack (Session& session, const juce::String& name)
    {
        auto* track = session.getProject().getTrackByName (name);
        if (track == nullptr || track->getInstrumentPlugin() == nullptr || ! track->isInstrumentHostLoaded())
            return false;
        auto& engine = session.getAudioEngine();
        if (engine.hasProcessorTopologyChanged() || engine.insertsDifferFromModel())
            return false;
        for (const auto& p : engine.getProcessors())
            if (p != nullptr && p->getTrack().getId() == track->getId())
                return p->getRenderData() != nullptr && ! p->getRenderData()->midiClips.empty();
        return false;
    }

    /** Runs the device's blocks (the transport stopped) until the engine plays the named
        track, as the message thread publishes it however late a busy machine lets it.
        Call on the thread that drives the device, while the message thread runs. */
    bool waitUntilEnginePlaysTrack (Session& session, FakeAudioIODevice& device, const juce::String& name, int timeoutMs = generousWaitMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! askMessageThread ([&] { return enginePlaysTrack (session, name); }))
        {
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return false;
            device.runBlock();
            juce::Thread::yield();
        }
        return true;
    }
} // namespace

// An agent makes a MIDI track and has a pattern written on it (or lets the pattern tool make
// the track): the pattern is heard, played by the synthesizer for a pitched style and by the
// pad sampler with its kit for drums, and the answer names what plays it.
TEST (AssistantServices, AnAgentsPatternOnAFreshMidiTrackIsHeard)
{
    struct Case
    {
        const char* track;
        const char* style;
        const char* instrument;
        bool madeFirst;
    };
    const Case cases[] = { { "Keys 2", "chords", "ZOVad", true }, { "Low End", "bass", "ZOVad", true },
                           { "Groove", "drum", "Kavro Sampler", true }, { "Pulse", "arp", "ZOVad", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        HeadlessAssistant h;
        // Everything else muted: what comes out is the new track.
        for (const auto& t : h.session.getProject().getTracks())
            t->setMuted (true);
        h.session.getDocuments().rebuildEngine();

        std::map<juce::String, juce::var> answers;
        float before = 1.0f, playing = 0.0f;
        bool published = false;
        runWhilePumping ([&]
        {
            const auto agent = h.connectAgent();
            ASSERT_TRUE (agent.isNotEmpty());
            if (c.madeFirst)
                answers["create"] = h.call (agent, "create_tracks",
                                            R"({"count":1,"track_type":"midi","names":[)" + juce::JSON::toString (c.track) + "]}");
            answers["pattern"] = h.call (agent, "generate_midi_pattern",
                                         R"({"track_names":[)" + juce::JSON::toString (c.track) + R"(],"style":")" + c.style
                                             + R"(","bars":4,"seed":7})");
            // The graph and the render data follow the edit on the message thread: the
            // device reads ahead of them on a busy machine unless the test waits.
            published = waitUntilEnginePlaysTrack (h.session, h.device, c.track);
            before = peakOfNextSecondAndAHalf (h.device);
            answers["position"] = h.call (agent, "set_playhead_position", R"({"beats":0})");
            answers["play"] = h.call (agent, "transport_play");
            playing = peakOfNextSecondAndAHalf (h.device);
            answers["stop"] = h.call (agent, "transport_stop");
        }, 180000); // the wait for the engine is bounded; the work ends within it

        for (const auto* step : { "create", "pattern", "position", "play" })
            EXPECT_TRUE ((bool) answers[step]["success"] || (! c.madeFirst && juce::String (step) == "create"))
                << step << ": " << juce::JSON::toString (answers[step]);

        EXPECT_TRUE (published) << "the engine plays the track with its instrument and pattern";
        const auto* track = h.session.getProject().getTrackByName (c.track);
        ASSERT_NE (track, nullptr);
        ASSERT_NE (track->getInstrumentPlugin(), nullptr);
        EXPECT_EQ (track->getInstrumentPlugin()->getPluginName(), juce::String (c.instrument));
        const auto answer = answers["pattern"]["result"].toString();
        EXPECT_TRUE (answer.contains (juce::String ("played by ") + c.instrument)) << answer;

        EXPECT_LT (before, 1.0e-4f) << "silent before the transport runs";
        EXPECT_GT (playing, 0.01f) << "the pattern is heard (louder than -40 dBFS)";
    }
}
// A pattern call its schema refuses changes nothing: not even the instrument the call would
// have loaded onto the bare track it names.
TEST (AssistantServices, APatternCallOutsideItsSchemaLoadsNoInstrument)
{
    HeadlessAssistant h;
    std::map<juce::String, juce::var> answers;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        answers["create"] = h.call (agent, "create_tracks", R"({"count":1,"track_type":"midi","names":["Bare"]})");
        answers["xyz"] = h.call (agent, "generate_midi_pattern", R"({"track_names":["Bare"],"style":"xyz","bars":2})");
        answers["drums"] = h.call (agent, "generate_midi_pattern", R"({"track_names":["Bare"],"style":"drums"})");
        answers["bars"] = h.call (agent, "generate_midi_pattern", R"({"track_names":["Bare"],"style":"chords","bars":2.5})");
    });

    ASSERT_TRUE ((bool) answers["create"]["success"]) << juce::JSON::toString (answers["create"]);
    for (const auto& [step, start] : { std::pair { "xyz", "style is one of drum, bass, chords," }, std::pair { "drums", "style is one of drum, bass, chords," },
                                       std::pair { "bars", "bars is a whole number (got 2.5)" } })
    {
        const auto& answer = answers[step];
        EXPECT_FALSE ((bool) answer["success"]) << step;
        EXPECT_EQ (answer["code"].toString(), "invalid_arguments") << step;
        EXPECT_TRUE (answer["error"].toString().startsWith (start)) << juce::JSON::toString (answer);
    }
    const auto* track = h.session.getProject().getTrackByName ("Bare");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getInstrumentPlugin(), nullptr);
    EXPECT_EQ (track->getNumClips(), 0);
}
// An agent's project_load while a take was recording answered "Project loaded": the other
// project opened with the transport running and recording, and the take was in neither.
// The take now ends into the project it was recorded in, the load waits until that project's
// changes are saved, and the other project opens stopped at the playhead its file holds.
TEST (AssistantServices, AnAgentsProjectLoadWhileRecordingKeepsTheTakeAndOpensTheOtherProjectStopped)
{
    TempAppData appData;
    AppSettings::setValue ("mcpPermissionLevel", "full");
    const auto song = appData.getRoot().getChildFile ("Song.kdaw");
    const auto other = appData.getRoot().getChildFile ("Other.kdaw");
    {
        model::Project p ("Song");
        auto* vox = p.addTrack ("Vox", model::TrackType::audio);
        vox->setArmed (true);
        vox->setMonitorMode (model::Track::MonitorMode::off);
        vox->setAudioInputMode (model::Track::AudioInputMode::stereo);
        vox->setAudioInputChannelLeft (0);
        vox->setAudioInputChannelRight (1);
        p.getTransportState().setLooping (true);
        p.getTransportState().setLoopStartBeat (4.0);
        p.getTransportState().setLoopEndBeat (8.0);
        ASSERT_TRUE (p.save (song));

        model::Project o ("Other");
        o.addTrack ("Keys", model::TrackType::instrument);
        o.getTransportState().setPositionBeats (3.0);
        ASSERT_TRUE (o.save (other));
    }

    Session session;
    FakeAudioIODevice device (48000.0, 512, 2, 2);
    device.inputSignal = [] (int, juce::int64 sample) { return (float) ((sample % 480) / 480.0 - 0.5) * 0.5f; };
    session.startEngine (false);
    device.startWith (session.getAudioEngine());
    ASSERT_EQ (session.getDocuments().open (song), DocumentService::OpenResult::opened);
    services::AssistantServices::Options options;
    options.mcpWebSocketPort = 0;
    options.mcpHttpPort = 0;
    options.sampleLibraryAllowed = false;
    options.stemModelsDirectory = appData.getRoot().getChildFile ("models");
    auto assistant = std::make_unique<services::AssistantServices> (session, options);
    const juce::ScopeGuard stopDevice { [&]
    {
        assistant.reset();
        session.getAudioEngine().audioDeviceStopped();
    } };

    int nextId = 10;
    const auto call = [&] (const juce::String& agent, const juce::String& tool, const juce::String& args)
    { return toolPayload (postMcp (assistant->getMcpServer().getHttpPort(), toolCall (++nextId, tool, args), agent).json()); };
    const auto loadOther = "{\"path\":" + juce::JSON::toString (other.getFullPathName()) + "}";

    auto& transport = *session.getAudioEngine().getTransportController();
    transport.record();
    for (int i = 0; i < 300; ++i) // over three seconds, wrapping the loop
        device.runBlock();
    ASSERT_TRUE (transport.isRecording());

    juce::var refused, saved, loaded, state;
    juce::String agent;
    runWhilePumping ([&]
    {
        const auto reply = postMcp (assistant->getMcpServer().getHttpPort(), initializeRequest (1, "load-while-recording"));
        agent = reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
        ASSERT_TRUE (agent.isNotEmpty());
        refused = call (agent, "project_load", loadOther);
    });

    EXPECT_FALSE ((bool) refused["success"]) << juce::JSON::toString (refused);
    EXPECT_TRUE (refused["error"].toString().contains ("stopped and its take kept in \"Song\"")) << juce::JSON::toString (refused);
    EXPECT_FALSE (transport.isRecording());
    EXPECT_FALSE (session.getAudioEngine().getRecordingManager().isRecording());
    EXPECT_EQ (session.getProject().getName(), "Song");
    ASSERT_NE (session.getProject().getTrackByName ("Vox"), nullptr);
    EXPECT_GE (session.getProject().getTrackByName ("Vox")->getNumClips(), 1) << "the take is in the project it was recorded in";
    EXPECT_TRUE (session.getProject().hasUnsavedChanges());

    // Saved, then loaded while the song plays: the other project opens stopped where its file says.
    transport.play();
    for (int i = 0; i < 50; ++i)
        device.runBlock();
    ASSERT_GT (transport.getPositionBeats(), 0.5);
    runWhilePumping ([&]
    {
        saved = call (agent, "project_save", "{}");
        loaded = call (agent, "project_load", loadOther);
    });
    ASSERT_TRUE ((bool) saved["success"]) << juce::JSON::toString (saved);
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
    EXPECT_EQ (session.getProject().getName(), "Other");
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_FALSE (transport.isRecording());
    for (int i = 0; i < 20; ++i)
        device.runBlock();
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 3.0) << "the playhead the file holds, standing";
    runWhilePumping ([&] { state = call (agent, "get_transport_state", "{}"); });
    EXPECT_TRUE (state["result"].toString().contains ("mode: stopped")) << juce::JSON::toString (state);
    EXPECT_TRUE (state["result"].toString().contains ("playhead: beat 3.00")) << juce::JSON::toString (state);

    model::Project reread;
    ASSERT_TRUE (reread.load (song));
    const auto* vox = reread.getTrackByName ("Vox");
    ASSERT_NE (vox, nullptr);
    ASSERT_GE (vox->getNumClips(), 1) << "the saved song holds the take";
    for (const auto& clip : vox->getClips())
        EXPECT_TRUE (juce::File (clip->getAudioData()->sourceFilePath).existsAsFile());
}
// An agent's or the chat's project_new while a take was recording removed the track it was
// recording on, and over unsaved changes it moved the song's changes (and the take just ended)
// into "Untitled"'s undo history: the next question asked about "Untitled", and its Don't Save
// lost them. project_new is now refused as project_load is: a running take ends first, into
// the song, and a song with unsaved changes stays open with them, tracks and take and all.
TEST (AssistantServices, ANewProjectOverARecordingOrUnsavedChangesIsRefusedAndTheSongKeepsThem)
{
    TempAppData appData;
    AppSettings::setValue ("mcpPermissionLevel", "full");
    const auto song = appData.getRoot().getChildFile ("Song.kdaw");
    {
        model::Project p ("Song");
        auto* vox = p.addTrack ("Vox", model::TrackType::audio);
        vox->setArmed (true);
        vox->setMonitorMode (model::Track::MonitorMode::off);
        vox->setAudioInputMode (model::Track::AudioInputMode::stereo);
        vox->setAudioInputChannelLeft (0);
        vox->setAudioInputChannelRight (1);
        p.getTransportState().setLooping (true);
        p.getTransportState().setLoopStartBeat (4.0);
        p.getTransportState().setLoopEndBeat (8.0);
        ASSERT_TRUE (p.save (song));
    }

    Session session;
    FakeAudioIODevice device (48000.0, 512, 2, 2);
    device.inputSignal = [] (int, juce::int64 sample) { return (float) ((sample % 480) / 480.0 - 0.5) * 0.5f; };
    session.startEngine (false);
    device.startWith (session.getAudioEngine());
    services::AssistantServices::Options options;
    options.mcpWebSocketPort = 0;
    options.mcpHttpPort = 0;
    options.sampleLibraryAllowed = false;
    options.stemModelsDirectory = appData.getRoot().getChildFile ("models");
    auto assistant = std::make_unique<services::AssistantServices> (session, options);
    const juce::ScopeGuard stopDevice { [&]
    {
        cloud::LLMClient::clearPerformRequestHook();
        assistant.reset();
        session.getAudioEngine().audioDeviceStopped();
    } };

    int nextId = 10;
    const auto agentsNewProject = [&]
    {
        juce::var answer;
        runWhilePumping ([&]
        {
            const auto port = assistant->getMcpServer().getHttpPort();
            const auto reply = postMcp (port, initializeRequest (1, "new-over-changes"));
            const auto agent = reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
            ASSERT_TRUE (agent.isNotEmpty());
            answer = toolPayload (postMcp (port, toolCall (++nextId, "project_new", "{}"), agent).json());
        });
        return answer;
    };
    const auto clipsOfVox = [&]
    {
        const auto* vox = session.getProject().getTrackByName ("Vox");
        return vox != nullptr ? vox->getNumClips() : -1;
    };

    const struct
    {
        const char* road;
        bool recording;
        std::function<juce::String()> call; // the refusal, as the agent reads it; empty for the chat
        const char* says;
    } roads[] = {
        { "an agent's project_new while a take records", true, [&]
          {
              const auto answer = agentsNewProject();
              EXPECT_FALSE ((bool) answer["success"]) << juce::JSON::toString (answer);
              return answer["error"].toString();
          }, "A recording was running: it was stopped and its take kept in \"Song\", which now has unsaved changes" },
        { "the chat's project_new while a take records", true, [&]
          {
              ScriptedReplies model ({ callsReply ({ { "project_new", "{}" } }), cloud::LLMClient::Response { true, "A new project.", {} } });
              (void) ask (assistant->getCommandProcessor(), "start a new project");
              return juce::String();
          }, "" },
        { "an agent's project_new over the song's unsaved changes", false, [&]
          {
              const auto answer = agentsNewProject();
              EXPECT_FALSE ((bool) answer["success"]) << juce::JSON::toString (answer);
              return answer["error"].toString();
          }, "The open project \"Song\" has unsaved changes: save it first (project_save) or discard them in Kavro. No new project was made." },
    };
    ASSERT_EQ (session.getDocuments().open (song), DocumentService::OpenResult::opened);
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        if (road.recording)
        {
            auto& transport = *session.getAudioEngine().getTransportController();
            transport.record();
            for (int i = 0; i < 300; ++i) // over three seconds, wrapping the loop
                device.runBlock();
            ASSERT_TRUE (transport.isRecording());
        }
        ASSERT_TRUE (road.recording || session.getProject().hasUnsavedChanges());
        const auto takesBefore = clipsOfVox();

        const auto refusal = road.call();
        EXPECT_TRUE (refusal.contains (road.says)) << refusal;
        EXPECT_FALSE (session.getAudioEngine().getRecordingManager().isRecording());
        EXPECT_EQ (session.getProject().getName(), "Song");
        EXPECT_EQ (session.getProject().getMetadata().filePath, song.getFullPathName());
        EXPECT_TRUE (session.getProject().hasUnsavedChanges()) << "the next question is about the song";
        EXPECT_NE (session.getUndoManager().getUndoDescription(), "New project");
        // The take just ended is a clip of the song's Vox, its file on the disk.
        EXPECT_GE (clipsOfVox(), road.recording ? takesBefore + 1 : takesBefore);
        if (const auto* vox = session.getProject().getTrackByName ("Vox"))
        {
            for (const auto& clip : vox->getClips())
                EXPECT_TRUE (juce::File (clip->getAudioData()->sourceFilePath).existsAsFile());
        }
    }

    // Saved, the song may be left for a new project, and undo brings it back with its takes.
    ASSERT_TRUE (session.getDocuments().save());
    const auto takes = clipsOfVox();
    ASSERT_GT (takes, 0);
    const auto made = agentsNewProject();
    EXPECT_TRUE ((bool) made["success"]) << juce::JSON::toString (made);
    EXPECT_EQ (session.getProject().getNumTracks(), 0);
    ASSERT_TRUE (session.getUndoManager().undo());
    EXPECT_EQ (clipsOfVox(), takes);
}
// project_export_audio over a user's "notes.wav" wrote over it, also when the chat's model
// asked; given a path ending in .kdaw it wrote a .wav beside it and answered with the
// .kdaw path. An existing file is refused unless the call says overwrite, a project file's
// name is refused, the answer names the file written, and a disk without room says so.
TEST (AssistantServices, AnExportNeverReplacesAUsersFileUnaskedAndNamesTheFileItWrote)
{
    HeadlessAssistant h;
    const auto folder = h.appData.getRoot().getChildFile ("exports");
    ASSERT_TRUE (folder.createDirectory());
    const auto notes = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notes.replaceWithText ("my notes"));
    // An ".aif" name is written as ".aiff": the file there by that name is the one refused, and the one named.
    const auto take = folder.getChildFile ("take.aiff");
    ASSERT_TRUE (take.replaceWithText ("my take"));
    const auto path = [&] (const juce::String& name) { return "{\"path\":" + juce::JSON::toString (folder.getChildFile (name).getFullPathName()); };

    const struct
    {
        const char* label;
        juce::String args;
        const char* says; // refused with this; null: written
        juce::File written;
    } cases[] = {
        { "an existing file", path ("notes.wav") + "}", "A file already exists at", {} },
        { "an existing file, overwrite false", path ("notes.wav") + ",\"overwrite\":false}", "pass \"overwrite\": true to replace it", {} },
        { "a project file's name", path ("Song.kdaw") + "}", "path ends in .kdaw, a Kavro project file", {} },
        { "another format's extension", path ("mix.aiff") + ",\"format\":\"wav\"}", "path ends in .aiff, but a wav export", {} },
        { "no extension", path ("mix") + "}", nullptr, folder.getChildFile ("mix.wav") },
        { "an existing file, overwrite true", path ("notes.wav") + ",\"overwrite\":true}", nullptr, notes },
        { "an .aif name over the .aiff it is written as", path ("take.aif") + ",\"format\":\"aiff\"}", "take.aiff; pass \"overwrite\"", {} },
        { "an .aif name, overwrite true", path ("take.aif") + ",\"format\":\"aiff\",\"overwrite\":true}", nullptr, take },
    };
    std::vector<juce::var> answers;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        for (const auto& c : cases)
        {
            if (c.label == juce::String ("an existing file, overwrite true"))
            {
                EXPECT_EQ (notes.loadFileAsString(), "my notes") << "every refusal left the user's file alone";
            }
            if (c.label == juce::String ("an .aif name, overwrite true"))
            {
                EXPECT_EQ (take.loadFileAsString(), "my take") << "the refusal left the .aiff alone";
            }
            answers.push_back (h.call (agent, "project_export_audio", c.args));
        }
    }, 300000);
    ASSERT_EQ (answers.size(), std::size (cases));
    for (size_t i = 0; i < answers.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& answer = answers[i];
        SCOPED_TRACE (c.label);
        if (c.says != nullptr)
        {
            EXPECT_FALSE ((bool) answer["success"]) << juce::JSON::toString (answer);
            EXPECT_TRUE (answer["error"].toString().contains (c.says)) << juce::JSON::toString (answer);
            continue;
        }
        ASSERT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer);
        EXPECT_EQ (answer["result"].toString(), "Audio exported to " + c.written.getFullPathName() + ".");
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        auto& format = c.written.hasFileExtension ("aiff") ? static_cast<juce::AudioFormat&> (aiff) : wav;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (c.written.createInputStream().release(), true));
        EXPECT_NE (reader, nullptr);
    }
    EXPECT_FALSE (folder.getChildFile ("Song.wav").exists()) << "nothing written beside the project file's name";
    EXPECT_FALSE (folder.getChildFile ("mix.wav.aiff").exists());
    EXPECT_FALSE (folder.getChildFile ("mix.aiff").exists());
    EXPECT_FALSE (folder.getChildFile ("take.aif").exists()) << "written under the name the answer gave";

    // Every format the tool's schema offers an agent exports: it offered "mp3", which the
    // tool always refused.
    juce::StringArray offered;
    const auto definitions = h.assistant->getRegistry().getAgentToolDefinitions();
    for (const auto& def : *definitions.getArray())
        if (def["name"].toString() == "project_export_audio")
            if (const auto* values = def["input_schema"]["properties"]["format"]["enum"].getArray())
                for (const auto& v : *values)
                    offered.add (v.toString());
    ASSERT_FALSE (offered.isEmpty());
    std::vector<juce::var> byFormat;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        for (const auto& format : offered)
            byFormat.push_back (h.call (agent, "project_export_audio", path ("offered") + ",\"format\":\"" + format + "\",\"overwrite\":true}"));
    }, 300000);
    ASSERT_EQ (byFormat.size(), (size_t) offered.size());
    for (size_t i = 0; i < byFormat.size(); ++i)
        EXPECT_TRUE ((bool) byFormat[i]["success"]) << offered[(int) i] << ": " << juce::JSON::toString (byFormat[i]);

    // The chat's model asking the same is refused the same way.
    ASSERT_TRUE (notes.replaceWithText ("my notes again"));
    ScriptedReplies model ({ callsReply ({ { "project_export_audio", path ("notes.wav") + "}" } }),
                             cloud::LLMClient::Response { true, "Exported.", {} } });
    const auto chat = ask (h.assistant->getCommandProcessor(), "export the song to notes.wav");
    EXPECT_FALSE (chat.ok);
    EXPECT_TRUE (chat.text.contains ("A file already exists at " + notes.getFullPathName())) << chat.text;
    EXPECT_EQ (notes.loadFileAsString(), "my notes again");

    // A disk without room for the song: refused with what it needs and what is free.
    CheckedAudioFileWriter::setFreeSpaceQuery ([] (const juce::File&) -> juce::int64 { return 4096; });
    const juce::ScopeGuard realVolume { [] { CheckedAudioFileWriter::setFreeSpaceQuery (nullptr); } };
    juce::var full;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        full = h.call (agent, "project_export_audio", path ("full.wav") + "}");
    }, 300000);
    EXPECT_FALSE ((bool) full["success"]) << juce::JSON::toString (full);
    EXPECT_TRUE (full["error"].toString().contains ("Not enough free disk space")) << juce::JSON::toString (full);
    EXPECT_TRUE (full["error"].toString().contains ("0.0 MB free")) << juce::JSON::toString (full);
    EXPECT_FALSE (folder.getChildFile ("full.wav").exists());
}

// An agent's project_new over an open song kept the song's file, and its project_save then
// wrote the empty project over the song ("Project saved to Demo Song.kdaw"). The new project
// has no file: the save is refused, saying how to save it, and the song stays as it was.
TEST (AssistantServices, AnAgentsNewProjectLeavesTheSongsFileAndItsSaveIsRefused)
{
    HeadlessAssistant h;
    const auto songBytes = h.songFile.loadFileAsString();
    ASSERT_GT (h.session.getProject().getNumTracks(), 0);

    juce::var created, saved;
    runWhilePumping ([&]
    {
        const auto agent = h.connectAgent();
        ASSERT_TRUE (agent.isNotEmpty());
        created = h.call (agent, "project_new");
        saved = h.call (agent, "project_save");
    });
    EXPECT_TRUE ((bool) created["success"]) << juce::JSON::toString (created);
    EXPECT_TRUE (created["result"].toString().contains ("\"Demo Song.kdaw\" stays on the disk as it was")) << juce::JSON::toString (created);
    EXPECT_EQ (h.session.getProject().getNumTracks(), 0);
    EXPECT_FALSE (h.session.getDocuments().hasFile());

    EXPECT_FALSE ((bool) saved["success"]) << juce::JSON::toString (saved);
    EXPECT_TRUE (saved["error"].toString().contains ("Project has not been saved before")) << juce::JSON::toString (saved);
    EXPECT_EQ (h.songFile.loadFileAsString(), songBytes);
}
} // namespace kavrodaw::test
