// While a song opened from the window still has its tracks made in steps, an agent's read of
// the song's records, or a change of those records alone (a level, notes), answers at once and
// leaves the steps going; a call that changes the song's plug-ins or its graph has it made whole
// first, waiting for the steps when it comes from a thread of its own.

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/MessageThreadHop.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeAudioIODevice.h"
#include "mcp/McpHarness.h"
#include "mcp/MCPServer.h"
#include "model/Project.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"
#include "support/FakePluginFormat.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
namespace toolswhilemade
{
    constexpr int songTracks = 8;


    struct Bench
    {
        Bench() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            ai::registerBuiltInTools (registry);
        }

        ~Bench() { session.getAudioEngine().audioDeviceStopped(); }

        juce::File writeSong()
        {
            model::Project song ("Eight");
            for (int t = 0; t < songTracks; ++t)
                (void) song.addTrack ("Track " + juce::String (t + 1), model::TrackType::audio);
            const auto file = appData.getRoot().getChildFile ("eight.kdaw");
            return song.save (file) ? file : juce::File();
        }

        std::unique_ptr<ai::ToolCall> call (const juce::String& tool, const juce::String& json)
        {
            auto c = std::make_unique<ai::ToolCall> (registry, tool, juce::JSON::parse (json));
            EXPECT_TRUE (c->prepare (hop, session.getProject(), &session.getPluginManager(), nullptr)) << c->getText();
            ai::ToolCall::performAll ({ c.get() }, session.getActionExecutor(), tool);
            return c;
        }

        /** A song of instruments that take prepareMs each to prepare, so that its steps last a while. */
        juce::File writeSlowSong (int tracks, int prepareMs)
        {
            FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true, .prepareDelayMs = prepareMs });
            if (! slowFormatAdded)
                session.getPluginManager().addExtraFormat (std::make_unique<FakePluginFormat>());
            slowFormatAdded = true;
            const auto synth = FakePluginFormat::describe ("slow-synth");
            session.getPluginManager().addPluginToKnownList (synth);
            model::Project song ("Synths");
            for (int t = 0; t < tracks; ++t)
                song.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi)
                    ->setInstrumentPlugin (std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (synth),
                                                                                 synth.name, synth.pluginFormatName));
            const auto file = appData.getRoot().getChildFile ("synths.kdaw");
            return song.save (file) ? file : juce::File();
        }

        TempAppData appData;
        bool slowFormatAdded = false;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        MessageThreadHop hop { 30000 };
    };
} // namespace toolswhilemade

TEST (ToolsWhileASongIsMade, AReadOrAChangeOfTheSongsRecordsAnswersAtOnceAndAChangeOfItsGraphHasTheSongMadeFirst)
{
    toolswhilemade::Bench b;
    const auto song = b.writeSong();
    ASSERT_TRUE (song.existsAsFile());
    auto& engine = b.session.getAudioEngine();
    ASSERT_EQ (b.session.getDocuments().open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());

    for (const auto* read : { "get_transport_state", "list_tracks" })
    {
        SCOPED_TRACE (read);
        const auto c = b.call (read, "{}");
        EXPECT_TRUE (c->succeeded()) << c->getText();
        EXPECT_TRUE (engine.isBuildingInSteps()) << "a read made the song's plug-ins";
    }
    EXPECT_TRUE (b.call ("list_tracks", "{}")->getText().contains ("Track " + juce::String (toolswhilemade::songTracks)));

    for (const auto* change : { R"({"track_names":["Track 3"],"volume_db":-6})", R"({"track_names":["Track 4"],"mute":true})" })
    {
        SCOPED_TRACE (change);
        const auto tool = juce::String (change).contains ("mute") ? "mute_tracks" : "set_volume";
        const auto c = b.call (tool, change);
        EXPECT_TRUE (c->succeeded()) << c->getText();
        EXPECT_TRUE (engine.isBuildingInSteps()) << "a change of the song's records made its plug-ins";
    }
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);
    EXPECT_TRUE (b.session.getProject().getTrackByIndex (3)->isMuted());

    const auto bus = b.call ("create_bus", R"({"name":"Drum Bus"})");
    EXPECT_TRUE (bus->succeeded()) << bus->getText();
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
    EXPECT_NE (b.session.getProject().getBusByName ("Drum Bus"), nullptr);
    // What was changed while the steps went on is the song the graph was made of.
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);

    // Undone step by step, each restoring what it changed.
    ASSERT_TRUE (b.session.getUndoManager().undo());
    EXPECT_EQ (b.session.getProject().getBusByName ("Drum Bus"), nullptr);
    ASSERT_TRUE (b.session.getUndoManager().undo());
    EXPECT_FALSE (b.session.getProject().getTrackByIndex (3)->isMuted());
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);
    ASSERT_TRUE (b.session.getUndoManager().undo());
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), 0.0f);
}

TEST (ToolsWhileASongIsMade, AChangeMeantForASongReplacedSinceIsRefusedAndHasNothingMade)
{
    toolswhilemade::Bench b;
    const auto song = b.writeSong();
    ASSERT_TRUE (song.existsAsFile());
    auto& engine = b.session.getAudioEngine();
    auto& documents = b.session.getDocuments();
    ASSERT_EQ (documents.open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));

    // Prepared against the song, then the song is opened again, its tracks made in steps.
    ai::ToolCall call (b.registry, "set_volume", juce::JSON::parse (R"({"track_names":["Track 3"],"volume_db":-6})"));
    ASSERT_TRUE (call.prepare (b.hop, b.session.getProject(), &b.session.getPluginManager(), nullptr)) << call.getText();
    ASSERT_EQ (documents.open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());

    ai::ToolCall::performAll ({ &call }, b.session.getActionExecutor(), "set_volume");
    EXPECT_FALSE (call.succeeded());
    EXPECT_TRUE (call.getText().contains ("replaced")) << call.getText();
    EXPECT_TRUE (engine.isBuildingInSteps()) << "the rest of the song was made for a call that is refused";
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));
}

TEST (ToolsWhileASongIsMade, ACallReadyBeforeTheStepsBeganWaitsForThemBeforeItIsPerformed)
{
    toolswhilemade::Bench b;
    const auto song = b.writeSong();
    ASSERT_TRUE (song.existsAsFile());
    auto& engine = b.session.getAudioEngine();
    ASSERT_EQ (b.session.getDocuments().open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());

    // Ready while the song is being made: the thread that performs it waits for the steps
    // first, as the MCP server and the chat do.
    ai::ToolCall call (b.registry, "create_bus", juce::JSON::parse (R"({"name":"Drum Bus"})"));
    ASSERT_TRUE (call.prepare (b.hop, b.session.getProject(), &b.session.getPluginManager(), nullptr)) << call.getText();
    ASSERT_TRUE (engine.isBuildingInSteps());
    std::atomic<bool> waited { false }, stepsWhenDone { true };
    std::thread agent ([&]
    {
        ai::ToolCall::awaitSongBuild ({ &call }, b.hop, nullptr);
        stepsWhenDone = engine.areStepsUnderWay();
        waited = true;
    });
    const bool finished = pumpUntil ([&] { return waited.load(); });
    agent.join();
    ASSERT_TRUE (finished);
    EXPECT_FALSE (stepsWhenDone.load()) << "it went on while the song was still being made";

    ai::ToolCall::performAll ({ &call }, b.session.getActionExecutor(), "create_bus");
    EXPECT_TRUE (call.succeeded()) << call.getText();
    EXPECT_NE (b.session.getProject().getBusByName ("Drum Bus"), nullptr);
}

TEST (ToolsWhileASongIsMade, AnAgentsChangeOfTheGraphWaitsForTheStepsAndOneOfTheRecordsIsMadeAtOnceTheWindowGoingOn)
{
    const struct
    {
        const char* tool;
        const char* args;
        bool waits;
    } cases[] = { { "create_bus", R"({"name":"Drum Bus"})", true }, { "set_volume", R"({"track_names":["Track 3"],"volume_db":-6})", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool);
        toolswhilemade::Bench b;
        auto& engine = b.session.getAudioEngine();
        // Eight tracks of an instrument that takes a while to prepare: a few are made a turn.
        const auto file = b.writeSlowSong (toolswhilemade::songTracks, 10);
        ASSERT_TRUE (file.existsAsFile());

        juce::StringArray made;
        Logger::setSink ([&made] (const juce::String& line)
        {
            if (line.contains ("made now") || line.contains ("is published"))
                made.add (line);
        });

        // At the first instrument made, an agent asks for a change from its own thread, as the
        // MCP server and the chat do, and has all the time it needs to be ready before the turn ends.
        std::atomic<bool> prepared { false }, done { false }, stepsAtAnswer { false };
        ai::ToolCall call (b.registry, c.tool, juce::JSON::parse (c.args));
        std::unique_ptr<std::thread> agent;
        auto slow = FakePluginFormat::behaviourFor ("slow-synth");
        slow.onPrepare = [&]
        {
            if (agent != nullptr)
                return;
            agent = std::make_unique<std::thread> ([&]
            {
                prepared = call.prepare (b.hop, b.session.getProject(), &b.session.getPluginManager(), nullptr);
                if (prepared)
                    (void) b.hop.run ([&] { ai::ToolCall::performAll ({ &call }, b.session.getActionExecutor(), c.tool); });
                stepsAtAnswer = engine.areStepsUnderWay();
                done = true;
            });
            juce::Thread::sleep (300);
        };
        FakePluginFormat::setBehaviour ("slow-synth", slow);

        ASSERT_EQ (b.session.getDocuments().open (file, false, [] {}), DocumentService::OpenResult::opened);
        ASSERT_TRUE (engine.isBuildingInSteps());
        const bool finished = pumpUntil ([&] { return done.load(); });
        if (agent != nullptr)
            agent->join();
        const bool whole = pumpUntil ([&] { return ! engine.isBuildingInSteps(); });
        Logger::setSink (nullptr);
        FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true });

        // The steps went on while it waited, or while it was made, and made the song.
        ASSERT_TRUE (finished && whole);
        ASSERT_TRUE (prepared.load()) << call.getText();
        EXPECT_TRUE (call.succeeded()) << call.getText();
        EXPECT_EQ (stepsAtAnswer.load(), ! c.waits) << "answered with the steps under way";
        EXPECT_FALSE (made.joinIntoString ("\n").contains ("made now")) << made.joinIntoString ("\n");
        EXPECT_TRUE (made.joinIntoString ("\n").contains ("is published")) << made.joinIntoString ("\n");
        EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
        auto& project = b.session.getProject();
        const auto changed = [&] { return c.waits ? project.getBusByName ("Drum Bus") != nullptr : project.getTrackByIndex (2)->getVolumeDb() == -6.0f; };
        EXPECT_TRUE (changed());

        // Undone in one step and done again, as any call.
        EXPECT_TRUE (b.session.getUndoManager().undo());
        EXPECT_FALSE (changed());
        EXPECT_FLOAT_EQ (project.getTrackByIndex (2)->getVolumeDb(), 0.0f);
        EXPECT_TRUE (b.session.getUndoManager().redo());
        EXPECT_TRUE (changed());
    }
}

TEST (ToolsWhileASongIsMade, AnAgentsStepThatReachesTheWindowAsASongIsOpenedWaitsForItsStepsRatherThanMakeItAtOnce)
{
    toolswhilemade::Bench b;
    const auto song = b.writeSong();
    ASSERT_TRUE (song.existsAsFile());
    auto& engine = b.session.getAudioEngine();

    // A change prepared on the agent's thread whose completion reads the song on the message
    // thread, noting whether its steps were under way then.
    std::atomic<int> completions { 0 };
    std::atomic<bool> completedInSteps { false };
    b.registry.registerAction ("mark_song", ai::ToolLevel::full,
                               juce::JSON::parse (R"({"name":"mark_song","description":"Marks the song.","parameters":{"type":"object","properties":{}}})"),
                               [] (model::Project&, plugins::PluginManager*, const juce::var&) { return std::unique_ptr<juce::UndoableAction>(); });
    b.registry.setPreparesOnWorker ("mark_song");
    b.registry.setCompletion ("mark_song", [&] (model::Project&, plugins::PluginManager*, const juce::var& args, const ai::CallContext&)
    {
        ++completions;
        if (engine.isBuildingInSteps())
            completedInSteps = true;
        return args;
    });

    juce::StringArray madeNow;
    Logger::setSink ([&madeNow] (const juce::String& line)
    {
        if (line.contains ("made now"))
            madeNow.add (line);
    });
    const juce::ScopeGuard noSink { [] { Logger::setSink (nullptr); } };

    // The agent's step is posted while no song is being made; a song is opened before the loop
    // runs it.
    ai::ToolCall call (b.registry, "mark_song", juce::JSON::parse ("{}"));
    std::atomic<bool> done { false };
    std::thread agent ([&]
    {
        (void) call.prepare (b.hop, b.session.getProject(), &b.session.getPluginManager(), nullptr);
        done = true;
    });
    const auto posted = [&]
    {
        for (int i = 0; i < 20000 && ! done.load(); ++i)
        {
            if (b.hop.getNumWaiting() > 0)
                return true;
            juce::Thread::sleep (1);
        }
        return false;
    }();
    if (posted)
        EXPECT_EQ (b.session.getDocuments().open (song, false, [] {}), DocumentService::OpenResult::opened);
    const bool stepsBegan = engine.isBuildingInSteps();
    const bool finished = pumpUntil ([&] { return done.load(); });
    agent.join();
    ASSERT_TRUE (posted && finished);
    ASSERT_TRUE (stepsBegan);

    // The step waited for the steps to make the song, then read it whole.
    EXPECT_TRUE (madeNow.isEmpty()) << madeNow.joinIntoString ("\n");
    EXPECT_EQ (completions.load(), 1);
    EXPECT_FALSE (completedInSteps.load());
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
}

TEST (ToolsWhileASongIsMade, AnOpenThatFailsLeavesTheSongItsStepsAndTheCallsMeantForIt)
{
    const struct
    {
        const char* label;
        bool stepsUnderWay;
    } cases[] = { { "while the song is still made in steps", true }, { "with the song whole", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        toolswhilemade::Bench b;
        const auto song = b.writeSong();
        ASSERT_TRUE (song.existsAsFile());
        const auto corrupt = b.appData.getRoot().getChildFile ("corrupt.kdaw");
        ASSERT_TRUE (corrupt.replaceWithText ("<?xml version=\"1.0\"?>\n<Project name=\"Torn\"><Track"));
        auto& engine = b.session.getAudioEngine();
        auto& documents = b.session.getDocuments();
        ASSERT_EQ (documents.open (song, false, [] {}), DocumentService::OpenResult::opened);
        if (! c.stepsUnderWay)
            ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));
        ASSERT_EQ (engine.isBuildingInSteps(), c.stepsUnderWay);

        juce::StringArray madeAtOnce;
        Logger::setSink ([&madeAtOnce] (const juce::String& line)
        {
            if (line.contains ("made now"))
                madeAtOnce.add (line);
        });
        ai::ToolCall call (b.registry, "create_bus", juce::JSON::parse (R"({"name":"Drum Bus"})"));
        ASSERT_TRUE (call.prepare (b.hop, b.session.getProject(), &b.session.getPluginManager(), nullptr)) << call.getText();
        const auto generation = documents.getGeneration();
        const auto processorsBefore = engine.getProcessors().size();

        EXPECT_EQ (documents.open (corrupt, false, [] {}), DocumentService::OpenResult::failed);
        EXPECT_EQ (documents.getGeneration(), generation);
        EXPECT_EQ (engine.isBuildingInSteps(), c.stepsUnderWay) << "the failed open made the song whole at once";
        EXPECT_EQ (engine.getProcessors().size(), processorsBefore);
        EXPECT_EQ (b.session.getProject().getNumTracks(), toolswhilemade::songTracks);

        // The call goes on: it waits for the steps, which go on in their turns, and is performed.
        std::atomic<bool> waited { false };
        std::thread agent ([&]
        {
            ai::ToolCall::awaitSongBuild ({ &call }, b.hop, nullptr);
            waited = true;
        });
        const bool finished = pumpUntil ([&] { return waited.load(); });
        agent.join();
        ASSERT_TRUE (finished);
        ai::ToolCall::performAll ({ &call }, b.session.getActionExecutor(), "create_bus");
        Logger::setSink (nullptr);
        EXPECT_TRUE (call.succeeded()) << call.getText();
        EXPECT_NE (b.session.getProject().getBusByName ("Drum Bus"), nullptr);
        EXPECT_TRUE (madeAtOnce.isEmpty()) << madeAtOnce.joinIntoString ("\n");
        EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
    }
}

TEST (ToolsWhileASongIsMade, AgentsChangesWaitingForTheStepsLeaveTheServerAnsweringOtherSessionsReads)
{
    toolswhilemade::Bench b;
    AppSettings::setValue ("mcpPermissionLevel", "full");
    // More waiting changes than the server has workers, each from a session of its own.
    constexpr int tracks = 24, waitingChanges = 6;
    const auto song = b.writeSlowSong (tracks, 100);
    ASSERT_TRUE (song.existsAsFile());
    auto options = mcp::MCPServer::Options {};
    options.zeroPicksFreePort = true;
    ASSERT_LT (options.workerThreads, waitingChanges);
    mcp::MCPServer server (b.session, b.registry, options);
    server.start (-1, 0);
    const auto port = server.getHttpPort();
    ASSERT_GT (port, 0);

    std::vector<juce::String> writers;
    juce::String reader;
    runWhilePumping ([&]
    {
        for (int i = 0; i < waitingChanges; ++i)
            writers.push_back (initialiseHttp (port, "writer-" + juce::String (i)));
        reader = initialiseHttp (port, "reader");
    });
    ASSERT_TRUE (reader.isNotEmpty());

    auto& engine = b.session.getAudioEngine();
    ASSERT_EQ (b.session.getDocuments().open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());

    std::vector<juce::var> changed (waitingChanges);
    std::vector<std::thread> agents;
    std::atomic<int> answered { 0 };
    for (int i = 0; i < waitingChanges; ++i)
        agents.emplace_back ([&, i]
        {
            const auto args = R"({"name":"Bus )" + juce::String (i + 1) + R"("})";
            changed[(size_t) i] = postMcp (port, toolCall (10 + i, "create_bus", args), writers[(size_t) i]).json();
            ++answered;
        });
    // Every change is with the server (running or queued) before the read is sent.
    const auto allTaken = [&]
    {
        for (const auto& id : writers)
            if (auto s = server.sessionTable().find (id); s == nullptr || ! s->isInUse())
                return false;
        return true;
    };
    ASSERT_TRUE (pumpUntil (allTaken));
    ASSERT_TRUE (engine.areStepsUnderWay());

    std::atomic<bool> readDone { false }, stepsAtAnswer { false };
    juce::var read;
    std::thread readerThread ([&]
    {
        read = postMcp (port, toolCall (99, "get_transport_state", "{}"), reader).json();
        stepsAtAnswer = engine.areStepsUnderWay();
        readDone = true;
    });
    const bool readFinished = pumpUntil ([&] { return readDone.load(); }, 30000);
    const bool changesFinished = pumpUntil ([&] { return answered.load() == waitingChanges; }, 60000);
    readerThread.join();
    for (auto& t : agents)
        t.join();
    server.stop();

    ASSERT_TRUE (readFinished);
    EXPECT_FALSE (toolPayload (read).isVoid()) << juce::JSON::toString (read);
    EXPECT_TRUE ((bool) toolPayload (read)["success"]) << juce::JSON::toString (read);
    EXPECT_TRUE (stepsAtAnswer.load()) << "the read was answered only once the song was whole";
    ASSERT_TRUE (changesFinished);
    for (int i = 0; i < waitingChanges; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE ((bool) toolPayload (changed[(size_t) i])["success"]) << juce::JSON::toString (changed[(size_t) i]);
        EXPECT_NE (b.session.getProject().getBusByName ("Bus " + juce::String (i + 1)), nullptr);
    }
    FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true });
}
} // namespace kavrodaw::test
