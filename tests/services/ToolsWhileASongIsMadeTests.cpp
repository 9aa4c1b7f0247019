// While a song opened from the window still has its tracks made in steps, an agent's read of
// the song's records answers at once and leaves the steps going; a call that changes the song
// has it made whole first, waiting for the steps when it comes from a thread of its own.

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "app/MessageThreadHop.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeAudioIODevice.h"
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

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        MessageThreadHop hop { 30000 };
    };
} // namespace toolswhilemade

TEST (ToolsWhileASongIsMade, AReadOfTheSongsRecordsAnswersAtOnceAndAChangeHasTheSongMadeFirst)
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

    const auto set = b.call ("set_volume", R"({"track_names":["Track 3"],"volume_db":-6})");
    EXPECT_TRUE (set->succeeded()) << set->getText();
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);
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

    // Ready (its names are looked up when it is performed) while the song is being made: the
    // thread that performs it waits for the steps first, as the MCP server and the chat do.
    ai::ToolCall call (b.registry, "set_volume", juce::JSON::parse (R"({"track_names":["Track 3"],"volume_db":-6})"));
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

    ai::ToolCall::performAll ({ &call }, b.session.getActionExecutor(), "set_volume");
    EXPECT_TRUE (call.succeeded()) << call.getText();
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);
}

TEST (ToolsWhileASongIsMade, AnAgentsChangeWaitsForTheStepsToMakeTheSongAndTheWindowGoesOnMeanwhile)
{
    toolswhilemade::Bench b;
    auto& engine = b.session.getAudioEngine();

    // Eight tracks of an instrument that takes a while to prepare: a few are made a turn.
    FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true, .prepareDelayMs = 10 });
    b.session.getPluginManager().addExtraFormat (std::make_unique<FakePluginFormat>());
    const auto synth = FakePluginFormat::describe ("slow-synth");
    b.session.getPluginManager().addPluginToKnownList (synth);
    const auto file = b.appData.getRoot().getChildFile ("synths.kdaw");
    {
        model::Project song ("Synths");
        for (int t = 0; t < toolswhilemade::songTracks; ++t)
            song.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi)
                ->setInstrumentPlugin (std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (synth),
                                                                             synth.name, synth.pluginFormatName));
        ASSERT_TRUE (song.save (file));
    }

    juce::StringArray made;
    Logger::setSink ([&made] (const juce::String& line)
    {
        if (line.contains ("made now") || line.contains ("is published"))
            made.add (line);
    });

    // At the first instrument made, an agent asks for a change from its own thread, as the MCP
    // server and the chat do, and has all the time it needs to be ready before the turn ends.
    std::atomic<bool> prepared { false }, done { false };
    ai::ToolCall call (b.registry, "set_volume", juce::JSON::parse (R"({"track_names":["Track 3"],"volume_db":-6})"));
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
                (void) b.hop.run ([&] { ai::ToolCall::performAll ({ &call }, b.session.getActionExecutor(), "set_volume"); });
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
    Logger::setSink (nullptr);
    FakePluginFormat::setBehaviour ("slow-synth", { .instrument = true });

    // The steps went on while it waited and made the song; then its change was made.
    ASSERT_TRUE (finished);
    ASSERT_TRUE (prepared.load()) << call.getText();
    EXPECT_TRUE (call.succeeded()) << call.getText();
    EXPECT_FALSE (made.joinIntoString ("\n").contains ("made now")) << made.joinIntoString ("\n");
    EXPECT_TRUE (made.joinIntoString ("\n").contains ("is published")) << made.joinIntoString ("\n");
    EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);

    // Undone in one step, as any call.
    EXPECT_TRUE (b.session.getUndoManager().undo());
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), 0.0f);
}
} // namespace kavrodaw::test
