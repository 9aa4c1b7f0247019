// An agent's project_load opens a song as File > Open does: its plug-ins are made a few a turn of
// the message loop, the window and other agents answering between, and the agent is answered
// once they are all made, with what did not load; a song put in its place meanwhile, an open
// that fails meanwhile and the call's own deadline each leave the songs right and are told truly.

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeAudioIODevice.h"
#include "mcp/McpHarness.h"
#include "mcp/MCPServer.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "session/Session.h"
#include "support/FakePluginFormat.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace kavrodaw::test
{
namespace agentload
{
    constexpr int songTracks = 10;
    constexpr int trackWithoutItsInsert = 4;

    std::unique_ptr<model::PluginState> stateOf (const juce::String& id)
    {
        const auto d = FakePluginFormat::describe (id);
        return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
    }

    /** A session playing through a fake device, with the test plug-ins known, an MCP server over
        it and an agent of full level connected; what the engine makes at once is noted. */
    struct Bench
    {
        explicit Bench (int toolCallTimeoutMs = 330000) : device (48000.0, 512, 0, 2)
        {
            AppSettings::setValue ("mcpPermissionLevel", "full");
            // Each instrument takes longer to prepare than a step's share of a turn: one a step.
            FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true, .prepareDelayMs = 80 });
            FakePluginFormat::setBehaviour ("step-eq", {});
            FakePluginFormat::setBehaviour ("lost-eq", { .refuseToLoad = true });
            auto& plugins = session.getPluginManager();
            plugins.addExtraFormat (std::make_unique<FakePluginFormat>());
            for (auto* id : { "slow-synth", "step-eq", "lost-eq" })
                plugins.addPluginToKnownList (FakePluginFormat::describe (id));
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            ai::registerBuiltInTools (registry);

            auto options = mcp::MCPServer::Options {};
            options.zeroPicksFreePort = true;
            options.toolCallTimeoutMs = toolCallTimeoutMs;
            server = std::make_unique<mcp::MCPServer> (session, registry, options);
            server->start (-1, 0);
            runWhilePumping ([this] { agent = initialiseHttp (server->getHttpPort(), "loader"); });
            Logger::setSink ([this] (const juce::String& line)
            {
                if (line.contains ("made now"))
                    madeAtOnce.add (line);
            });
        }

        ~Bench()
        {
            Logger::setSink (nullptr);
            server->stop();
            session.getAudioEngine().audioDeviceStopped();
            FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true });
        }

        /** Ten MIDI tracks of the slow instrument, each with an insert; the fifth's does not load. */
        juce::File writeSynthSong()
        {
            model::Project song ("Synths");
            for (int t = 0; t < songTracks; ++t)
            {
                auto* track = song.addTrack ("Synth " + juce::String (t + 1), model::TrackType::midi);
                track->setInstrumentPlugin (stateOf ("slow-synth"));
                auto insert = stateOf (t == trackWithoutItsInsert ? "lost-eq" : "step-eq");
                insert->setSlotIndex (0);
                track->addPlugin (std::move (insert));
            }
            const auto file = appData.getRoot().getChildFile ("Synths.kdaw");
            return song.save (file) ? file : juce::File();
        }

        juce::File writeAudioSong (const juce::String& name, int tracks)
        {
            model::Project song (name);
            for (int t = 0; t < tracks; ++t)
                (void) song.addTrack ("Audio " + juce::String (t + 1), model::TrackType::audio);
            const auto file = appData.getRoot().getChildFile (name + ".kdaw");
            return song.save (file) ? file : juce::File();
        }

        /** Runs fn at each prepare of the slow instrument, on the message thread. */
        void atEachPrepare (std::function<void()> fn)
        {
            auto slow = FakePluginFormat::behaviourFor ("slow-synth");
            slow.onPrepare = std::move (fn);
            FakePluginFormat::setBehaviour ("slow-synth", slow);
        }

        /** The payload of the agent's project_load of the file, called from a thread of its own
            while this thread pumps the loop; done is set once it is answered. */
        std::thread load (const juce::File& file, juce::var& payload, std::atomic<bool>& done)
        {
            const auto args = "{\"path\":" + juce::JSON::toString (file.getFullPathName()) + "}";
            const auto port = server->getHttpPort();
            return std::thread ([&payload, &done, args, port, who = agent]
            {
                payload = toolPayload (postMcp (port, toolCall (7, "project_load", args), who).json());
                done = true;
            });
        }

        juce::var loadAndWait (const juce::File& file)
        {
            juce::var payload;
            std::atomic<bool> done { false };
            auto agentThread = load (file, payload, done);
            const bool answered = pumpUntil ([&] { return done.load(); });
            agentThread.join();
            EXPECT_TRUE (answered);
            return payload;
        }

        int liveSynths() const { return FakePluginFormat::behaviourFor ("slow-synth").liveInstances->load(); }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        std::unique_ptr<mcp::MCPServer> server;
        juce::String agent;
        juce::StringArray madeAtOnce;
    };
} // namespace agentload

TEST (AgentProjectLoad, TheSongsPlugInsAreMadeAStepATurnWhileOthersAreAnsweredAndTheAnswerComesOnceTheyAreAll)
{
    agentload::Bench b;
    const auto song = b.writeSynthSong();
    ASSERT_TRUE (song.existsAsFile());
    ASSERT_TRUE (b.agent.isNotEmpty());
    juce::String reader;
    runWhilePumping ([&] { reader = initialiseHttp (b.server->getHttpPort(), "reader"); });
    auto& engine = b.session.getAudioEngine();

    // At each instrument prepared, a message is posted: the prepares made by the time it is
    // delivered are those that held the message thread in one go.
    struct Slices
    {
        int prepares = 0, mostInOneGo = 0;
    };
    auto slices = std::make_shared<Slices>();
    b.atEachPrepare ([slices]
    {
        const int at = ++slices->prepares;
        juce::MessageManager::callAsync ([slices, at] { slices->mostInOneGo = juce::jmax (slices->mostInOneGo, slices->prepares - at + 1); });
    });

    juce::var loaded, read;
    std::atomic<bool> loadDone { false }, readDone { false }, stepsAtRead { false };
    auto loader = b.load (song, loaded, loadDone);
    const bool stepsBegan = pumpUntil ([&] { return engine.areStepsUnderWay() || loadDone.load(); }) && engine.areStepsUnderWay();

    // Another agent's read, while the song is made, is answered of the song opened.
    std::thread readerThread ([&]
    {
        read = toolPayload (postMcp (b.server->getHttpPort(), toolCall (8, "list_tracks"), reader).json());
        stepsAtRead = engine.areStepsUnderWay();
        readDone = true;
    });
    const bool readAnswered = pumpUntil ([&] { return readDone.load(); });
    const bool loadAnswered = pumpUntil ([&] { return loadDone.load(); });
    const bool stepsAtAnswer = engine.areStepsUnderWay();
    readerThread.join();
    loader.join();
    pumpPostedMessages();

    EXPECT_TRUE (stepsBegan) << "the song was made at once";
    ASSERT_TRUE (readAnswered && loadAnswered);
    EXPECT_EQ (slices->prepares, agentload::songTracks);
    EXPECT_EQ (slices->mostInOneGo, 1) << "the message thread made several of the song's plug-ins in one go";
    EXPECT_TRUE (b.madeAtOnce.isEmpty()) << b.madeAtOnce.joinIntoString ("\n");

    EXPECT_TRUE ((bool) read["success"]) << juce::JSON::toString (read);
    EXPECT_TRUE (read["result"].toString().contains ("name=\"Synth " + juce::String (agentload::songTracks) + "\"")) << juce::JSON::toString (read);
    EXPECT_TRUE (stepsAtRead.load()) << "the read was answered only once the song was whole";

    // Answered once the song is whole, naming the insert that did not load and where.
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
    EXPECT_FALSE (stepsAtAnswer);
    EXPECT_EQ ((int) engine.getProcessors().size(), agentload::songTracks);
    const auto text = loaded["result"].toString();
    EXPECT_TRUE (text.startsWith ("Project loaded: Synths (" + juce::String (agentload::songTracks) + " tracks). A plugin could not be loaded: "))
        << text;
    EXPECT_TRUE (text.contains ("on track \"Synth " + juce::String (agentload::trackWithoutItsInsert + 1) + "\"")) << text;
    EXPECT_TRUE (text.endsWith ("Their slots pass the sound through; their settings stay in the project, so saving loses nothing.")) << text;
}

TEST (AgentProjectLoad, WhatComesWhileTheSongIsMadeLeavesTheSongsRightAndTheAnswerTellsIt)
{
    struct Case
    {
        const char* label;
        /** Done by the window between two steps of the loaded song, after its third instrument. */
        std::function<void (agentload::Bench&)> meanwhile;
        int toolCallTimeoutMs;
        const char* code;          // the answer's: "ok" for a success
        const char* words;         // what the answer says
        const char* songAfterwards;
        int tracksAfterwards;
        /** meanwhile comes on the first turn after the song is whole, before the engine's word
            of it, rather than after the third instrument. */
        bool onceWhole = false;
    };
    const Case cases[] {
        { "another song opened from the window",
          [] (agentload::Bench& b)
          { EXPECT_EQ (b.session.getDocuments().open (b.writeAudioSong ("Other", 3), false, [] {}), DocumentService::OpenResult::opened); },
          330000, "tool_error", "but another song was put in its place (opened or made new) before its plug-ins were all made: Synths is no longer the open project.",
          "Other", 3 },
        { "a new project made from the window",
          [] (agentload::Bench& b) { EXPECT_TRUE (b.session.getDocuments().newProject ("Fresh")); },
          330000, "tool_error", "but another song was put in its place", "Fresh", 0 },
        { "an open from the window that fails",
          [] (agentload::Bench& b)
          {
              const auto torn = b.appData.getRoot().getChildFile ("Torn.kdaw");
              ASSERT_TRUE (torn.replaceWithText ("not a project"));
              EXPECT_EQ (b.session.getDocuments().open (torn, false, [] {}), DocumentService::OpenResult::failed);
          },
          330000, "ok", "A plugin could not be loaded: ", "Synths", agentload::songTracks },
        { "another song opened from the window as the loaded one becomes whole",
          [] (agentload::Bench& b)
          { EXPECT_EQ (b.session.getDocuments().open (b.writeAudioSong ("Other", 3), false, [] {}), DocumentService::OpenResult::opened); },
          330000, "ok", "A plugin could not be loaded: ", "Other", 3, true },
        { "the call's deadline, before the song is whole", nullptr,
          400, "timeout", "but the call stopped waiting before its plug-ins were all made: they go on being made in Kavro",
          "Synths", agentload::songTracks },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        agentload::Bench b (c.toolCallTimeoutMs);
        const auto song = b.writeSynthSong();
        ASSERT_TRUE (song.existsAsFile());
        auto& engine = b.session.getAudioEngine();
        auto& documents = b.session.getDocuments();

        int prepares = 0;
        bool stepsWhenItCame = false, toldWhenItCame = false, cameOnceWhole = false;
        // The engine logs the song's publication in the turn it is published, before it posts
        // its word of it: what is posted then comes in between.
        Logger::setSink ([&] (const juce::String& line)
        {
            if (line.contains ("made now"))
                b.madeAtOnce.add (line);
            if (c.onceWhole && line.contains ("the build in steps is published") && ! std::exchange (cameOnceWhole, true))
                juce::MessageManager::callAsync ([&]
                {
                    stepsWhenItCame = engine.areStepsUnderWay();
                    toldWhenItCame = ! documents.getUnloadedPlugins().isEmpty();
                    c.meanwhile (b);
                });
        });
        b.atEachPrepare ([&]
        {
            if (++prepares == 3 && c.meanwhile != nullptr && ! c.onceWhole)
                juce::MessageManager::callAsync ([&]
                {
                    stepsWhenItCame = engine.areStepsUnderWay();
                    c.meanwhile (b);
                });
        });

        const auto answer = b.loadAndWait (song);
        const bool stepsAtAnswer = engine.areStepsUnderWay();
        ASSERT_TRUE (pumpUntil ([&] { return ! engine.areStepsUnderWay(); }));
        pumpPostedMessages();

        if (c.onceWhole)
        {
            EXPECT_TRUE (cameOnceWhole && ! stepsWhenItCame);
            EXPECT_FALSE (toldWhenItCame) << "the song's being whole was told before the other came";
        }
        else if (c.meanwhile != nullptr)
            EXPECT_TRUE (stepsWhenItCame) << "the song was whole before anything came meanwhile";
        else
            EXPECT_TRUE (stepsAtAnswer) << "the song was whole before the deadline";
        const bool ok = juce::String (c.code) == "ok";
        EXPECT_EQ ((bool) answer["success"], ok) << juce::JSON::toString (answer);
        if (! ok)
            EXPECT_EQ (answer["code"].toString(), c.code) << juce::JSON::toString (answer);
        const auto said = ok ? answer["result"].toString() : answer["error"].toString();
        EXPECT_TRUE (said.startsWith ("Project loaded: Synths (" + juce::String (agentload::songTracks) + " tracks)")) << said;
        EXPECT_TRUE (said.contains (c.words)) << said;

        // The song in place is whole, made in its steps; nothing of the other is left playing.
        EXPECT_EQ (b.session.getProject().getName(), c.songAfterwards);
        EXPECT_EQ (b.session.getProject().getNumTracks(), c.tracksAfterwards);
        EXPECT_EQ ((int) engine.getProcessors().size(), c.tracksAfterwards);
        EXPECT_TRUE (b.madeAtOnce.isEmpty()) << b.madeAtOnce.joinIntoString ("\n");
        if (juce::String (c.songAfterwards) == "Synths")
        {
            EXPECT_EQ (b.liveSynths(), agentload::songTracks);
            EXPECT_EQ (documents.getUnloadedPlugins().size(), 1) << documents.getUnloadedPlugins().joinIntoString ("; ");
        }
        else
        {
            EXPECT_TRUE (pumpUntil ([&] { return b.liveSynths() == 0; })) << "the replaced song's plug-ins stay";
        }

        // The agent goes on with the song that is open.
        juce::var info;
        runWhilePumping ([&] { info = toolPayload (postMcp (b.server->getHttpPort(), toolCall (9, "get_project_info"), b.agent).json()); });
        EXPECT_TRUE (info["result"].toString().startsWith (juce::String ("Project: ") + c.songAfterwards)) << juce::JSON::toString (info);
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The song's file is read on the document's reader thread, the window's loop turning meanwhile;
// a change made to the open song in that time keeps it open, refused as it would have been
// before the call, and an unreadable file leaves it as it was.
TEST (AgentProjectLoad, TheFileIsReadWhileTheWindowTurnsAndWhatComesMeanwhileKeepsTheOpenSong)
{
    struct Case
    {
        const char* label;
        /** Done on the message thread while the file is read; null: nothing. */
        std::function<void (agentload::Bench&)> meanwhile;
        bool unreadable;
        bool loaded;
        const char* words; // how the answer starts
    };
    const Case cases[] {
        { "nothing meanwhile", nullptr, false, true, "Project loaded: Synths (10 tracks). A plugin could not be loaded: " },
        { "a track added by hand meanwhile",
          [] (agentload::Bench& b) { (void) b.session.getProject().addTrack ("By hand", model::TrackType::audio); }, false, false,
          "The open project has unsaved changes: save it first (project_save) or discard them in Kavro. Nothing was loaded." },
        { "a file that does not parse", nullptr, true, false, "Open failed: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        agentload::Bench b;
        auto song = b.writeSynthSong();
        if (c.unreadable)
            ASSERT_TRUE (song.replaceWithText ("<Project name=\"Torn\"><Tracks><Track"));
        auto& documents = b.session.getDocuments();
        ASSERT_TRUE (documents.newProject ("Standing"));
        (void) b.session.getProject().addTrack ("Kept", model::TrackType::audio);
        b.session.getProject().markClean();

        // The reader logs its read's end just before it posts the song read to the message
        // thread, and the sink hears it there first: the song read is not in place yet.
        bool openingSeen = false;
        Logger::setSink ([&] (const juce::String& line)
        {
            if (! line.contains ("Project open: read in"))
                return;
            openingSeen = documents.isOpening();
            if (c.meanwhile != nullptr)
            {
                c.meanwhile (b);
                EXPECT_TRUE (b.session.getProject().hasUnsavedChanges());
            }
        });

        juce::var answer;
        std::atomic<bool> answered { false };
        auto agentThread = b.load (song, answer, answered);
        EXPECT_TRUE (pumpUntil ([&] { return answered.load(); }));
        agentThread.join();
        ASSERT_TRUE (pumpUntil ([&] { return ! b.session.getAudioEngine().areStepsUnderWay(); }));
        pumpPostedMessages();

        EXPECT_TRUE (openingSeen) << "the file was read on the message thread, the song put in place in the same turn";
        EXPECT_EQ ((bool) answer["success"], c.loaded) << juce::JSON::toString (answer);
        const auto said = c.loaded ? answer["result"].toString() : answer["error"].toString();
        EXPECT_TRUE (said.startsWith (c.words)) << said;
        const auto& project = b.session.getProject();
        EXPECT_EQ (project.getName(), c.loaded ? "Synths" : "Standing");
        EXPECT_EQ (project.getNumTracks(), c.loaded ? agentload::songTracks : (c.meanwhile != nullptr ? 2 : 1));
        EXPECT_EQ (documents.isOpening(), false);
    }
}
} // namespace kavrodaw::test
