// The roads an agent and the chat take to remove a track, taken while that track records:
// the take goes with the track, and the step that brings the track back brings the take.

#include "ai/chat/AICommandProcessor.h"
#include "app/AppSettings.h"
#include "cloud/LLMClient.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "mcp/McpHarness.h"
#include "mcp/MCPServer.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <set>

namespace kavrodaw::test
{
namespace
{
    juce::File recordingsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro/recordings");
    }

    /** Arms the track to record the device's first two inputs. */
    void armStereo (model::Track& track)
    {
        track.setArmed (true);
        track.setMonitorMode (model::Track::MonitorMode::off);
        track.setAudioInputMode (model::Track::AudioInputMode::stereo);
        track.setAudioInputChannelLeft (0);
        track.setAudioInputChannelRight (1);
    }

    /** The take files of every clip of every track. */
    std::set<juce::File> filesOfClips (const model::Project& project)
    {
        std::set<juce::File> files;
        for (const auto& track : project.getTracks())
            for (const auto& clip : track->getClips())
                if (const auto* audio = clip->getAudioData())
                    files.insert (juce::File (audio->sourceFilePath));
        return files;
    }
} // namespace

// An agent's delete_track or delete_folder, the chat's "delete all tracks" and an undo back past the track's
// add, taken while the track recorded, left its take in a file no clip named: the transport
// recorded on into nothing and the step that brought the track back brought it empty. The take
// now goes into the track as it leaves, the answer says so, and the undo brings the track back
// with it. The undo of the track's add, a step from before the recording, is refused while it
// runs, saying why: the track and its take would wait in the redo list, which the recording's
// own step clears. The track records on, and the stop keeps its take.
TEST (TrackRemovalWhileRecording, AnAgentsDeleteAndTheChatsDeleteKeepTheTakeInTheTrackAndTheUndoOfItsAddIsRefused)
{
    TempAppData appData;
    AppSettings::setValue ("mcpPermissionLevel", "full");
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

    auto& project = session.getProject();
    auto& executor = session.getActionExecutor();
    auto& transport = *session.getAudioEngine().getTransportController();
    int nextId = 10;
    juce::String agent;
    const auto callAgent = [&] (const juce::String& tool, const juce::String& args)
    {
        juce::var answer;
        runWhilePumping ([&]
        {
            const auto port = assistant->getMcpServer().getHttpPort();
            if (agent.isEmpty())
            {
                const auto reply = postMcp (port, initializeRequest (1, "delete-while-recording"));
                agent = reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
            }
            answer = toolPayload (postMcp (port, toolCall (++nextId, tool, args), agent).json());
        });
        return answer;
    };

    const struct
    {
        const char* road;
        std::function<juce::String()> removeVox; // the answer the user or agent gets
    } roads[] = {
        { "an agent's delete_track", [&]
          {
              const auto answer = callAgent ("delete_track", R"({"track_names":["Vox"]})");
              EXPECT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer);
              return answer["result"].toString();
          } },
        { "an agent's delete_folder of Vox's folder with its children", [&]
          {
              EXPECT_TRUE ((bool) callAgent ("create_folder_track", R"({"name":"Takes"})")["success"]);
              EXPECT_TRUE ((bool) callAgent ("move_track_to_folder", R"({"track_name":"Vox","folder_name":"Takes"})")["success"]);
              const auto answer = callAgent ("delete_folder", R"({"folder_name":"Takes","mode":"cascade"})");
              EXPECT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer);
              return answer["result"].toString();
          } },
        { "the chat's delete all tracks", [&]
          {
              auto answer = std::make_shared<std::pair<bool, juce::String>>();
              assistant->getCommandProcessor().processCommand ("delete all tracks", [answer] (bool ok, juce::String text)
              { *answer = { ok, text.isNotEmpty() ? text : juce::String ("(no answer)") }; });
              EXPECT_TRUE (pumpUntil ([answer] { return answer->second.isNotEmpty(); }, 30000));
              EXPECT_TRUE (answer->first) << answer->second;
              return answer->second;
          } },
    };
    // A new song with Vox, an agent's new track, recording for over two and a half seconds.
    const auto recordVox = [&]
    {
        EXPECT_TRUE (session.getDocuments().newProject ("Song"));
        EXPECT_EQ (project.getNumTracks(), 0);
        const auto made = callAgent ("create_tracks", R"({"count":1,"track_type":"audio","names":["Vox"]})");
        EXPECT_TRUE ((bool) made["success"]) << juce::JSON::toString (made);
        auto* vox = project.getTrackByName ("Vox");
        if (vox == nullptr)
            return juce::Uuid::null();
        armStereo (*vox);
        session.getAudioEngine().rebuildProcessors();
        transport.record();
        for (int i = 0; i < 250; ++i)
            device.runBlock();
        EXPECT_TRUE (transport.isRecording());
        return vox->getId();
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        const auto voxId = recordVox();
        ASSERT_FALSE (voxId.isNull());

        const auto said = road.removeVox();
        EXPECT_EQ (project.getTrack (voxId), nullptr);
        EXPECT_TRUE (said.contains ("\"Vox\" ended as the track was removed; it is kept in the track")) << said;
        EXPECT_FALSE (transport.isRecording()) << "nothing is left to record";
        EXPECT_FALSE (session.getAudioEngine().getRecordingManager().isRecording());
        transport.stop();

        ASSERT_TRUE (executor.undo());
        const auto* back = project.getTrack (voxId);
        ASSERT_NE (back, nullptr);
        ASSERT_EQ (back->getNumClips(), 1) << "the track came back without its take";
        const auto* take = back->getClips().front()->getAudioData();
        ASSERT_NE (take, nullptr);
        EXPECT_GT (back->getClips().front()->getRange().getLengthBeats(), 4.0) << "the whole take, over two seconds at 120 bpm";

        // Every take file is a clip's.
        const auto named = filesOfClips (project);
        for (const auto& file : recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav"))
            EXPECT_EQ (named.count (file), 1u) << file.getFullPathName() << " is no clip's";
        EXPECT_TRUE (juce::File (take->sourceFilePath).existsAsFile());
        for (const auto& file : recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav"))
            (void) file.deleteFile(); // the next road's project starts without this take
    }

    // Ctrl+Z back past the agent's create_tracks: refused, saying why, and Vox records on.
    const auto voxId = recordVox();
    ASSERT_FALSE (voxId.isNull());
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().startsWith ("a recording is running, and the step was made before it began"))
        << executor.getLastStepFailure();
    ASSERT_NE (project.getTrack (voxId), nullptr);
    EXPECT_TRUE (transport.isRecording());
    for (int i = 0; i < 50; ++i)
        device.runBlock();
    transport.stop();
    EXPECT_EQ (project.getTrack (voxId)->getNumClips(), 1) << "the stop keeps the take";
    const auto named = filesOfClips (project);
    for (const auto& file : recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav"))
        EXPECT_EQ (named.count (file), 1u) << file.getFullPathName() << " is no clip's";
    // Stopped, the older steps undo again: the take, then the track.
    ASSERT_TRUE (executor.undo());
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
    EXPECT_EQ (project.getTrack (voxId), nullptr);
}
} // namespace kavrodaw::test
