// An agent's instrument on a project that is open: loaded and heard as the tool call
// ends, and gone again with its undo, without a save and a reopen in between.

#include "app/AppSettings.h"
#include "engine/support/FakeAudioIODevice.h"
#include "mcp/McpHarness.h"
#include "mcp/MCPServer.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace agentinstrument
{
    /** A song with one empty instrument track, "Keys", opened in a session on a fake
        device, with the assistant's MCP server over it on free ports. */
    struct OpenSong
    {
        OpenSong() : device (48000.0, 512, 0, 2)
        {
            AppSettings::setValue ("mcpPermissionLevel", "full");
            songFile = appData.getRoot().getChildFile ("Keys.kdaw");
            {
                model::Project song ("Keys");
                song.addTrack ("Keys", model::TrackType::instrument);
                EXPECT_TRUE (song.save (songFile));
            }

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

        ~OpenSong()
        {
            assistant.reset();
            session.getAudioEngine().audioDeviceStopped();
        }

        /** One tools/call over HTTP from a new agent; its {"success", ...} payload. */
        juce::var call (const juce::String& tool, const juce::String& argsJson)
        {
            juce::var payload;
            runWhilePumping ([&]
            {
                const auto port = assistant->getMcpServer().getHttpPort();
                const auto reply = postMcp (port, initializeRequest (1, "instrument-test"));
                const auto agent = reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
                ASSERT_TRUE (agent.isNotEmpty());
                payload = toolPayload (postMcp (port, toolCall (2, tool, argsJson), agent).json());
            });
            return payload;
        }

        /** The RMS of the left output while the track holds a note, after the note has had
            a tenth of a second to sound; the note is let go afterwards. */
        float levelOfAHeldNote()
        {
            auto& engine = session.getAudioEngine();
            engine.sendMidiToTrack (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
            for (int i = 0; i < 10; ++i)
                device.runBlock();
            double sum = 0.0;
            int count = 0;
            for (int i = 0; i < 8; ++i)
            {
                device.runBlock();
                for (int s = 0; s < device.blockSize; ++s, ++count)
                    sum += (double) device.getOutput (0)[s] * device.getOutput (0)[s];
            }
            engine.sendMidiToTrack (0, juce::MidiMessage::noteOff (1, 60));
            for (int i = 0; i < 200; ++i) // the release dies away
                device.runBlock();
            return (float) std::sqrt (sum / juce::jmax (1, count));
        }

        bool instrumentLoaded()
        {
            const auto* host = session.getProject().getTrackByIndex (0)->getInstrumentHost();
            return host != nullptr && host->isLoaded();
        }

        TempAppData appData;
        juce::File songFile;
        Session session;
        FakeAudioIODevice device;
        std::unique_ptr<services::AssistantServices> assistant;
    };
} // namespace agentinstrument

TEST (AgentInstrument, AnInstrumentAddedToAnOpenProjectIsHeardAtOnceAndGoesWithItsUndo)
{
    agentinstrument::OpenSong h;
    constexpr float silence = 1.0e-5f;
    ASSERT_FALSE (h.instrumentLoaded());
    EXPECT_LT (h.levelOfAHeldNote(), silence);

    const auto added = h.call ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"ZOVad"})");
    ASSERT_TRUE ((bool) added["success"]) << juce::JSON::toString (added);
    ASSERT_NE (h.session.getProject().getTrackByIndex (0)->getInstrumentPlugin(), nullptr);
    EXPECT_TRUE (h.instrumentLoaded()) << "loaded as the call ends, not at the next open";
    EXPECT_GT (h.levelOfAHeldNote(), 1.0e-3f);

    // Its undo takes it out of the engine as well as the project; its redo brings it back.
    auto& history = h.session.getActionExecutor();
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (pumpUntil ([&] { return ! h.instrumentLoaded(); }));
    EXPECT_LT (h.levelOfAHeldNote(), silence);
    ASSERT_TRUE (history.redo());
    EXPECT_TRUE (pumpUntil ([&] { return h.instrumentLoaded(); }));
    EXPECT_GT (h.levelOfAHeldNote(), 1.0e-3f);
}

// The instrument a pattern brings to a bare track is a part of the pattern's one undo step:
// Ctrl+Z takes the clip and the instrument away, and redo brings both back, heard at once.
TEST (AgentInstrument, APatternsInstrumentGoesWithItsUndoAndComesBackWithItsRedo)
{
    agentinstrument::OpenSong h;
    constexpr float silence = 1.0e-5f;
    auto& keys = *h.session.getProject().getTrackByIndex (0);
    ASSERT_EQ (keys.getInstrumentPlugin(), nullptr);

    const auto written = h.call ("generate_midi_pattern", R"({"track_names":["Keys"],"style":"chords","bars":2,"seed":5})");
    ASSERT_TRUE ((bool) written["success"]) << juce::JSON::toString (written);
    EXPECT_TRUE (written["result"].toString().contains ("played by ZOVad")) << juce::JSON::toString (written);
    ASSERT_NE (keys.getInstrumentPlugin(), nullptr);
    EXPECT_EQ (keys.getNumClips(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return h.instrumentLoaded(); }));
    EXPECT_GT (h.levelOfAHeldNote(), 1.0e-3f);

    auto& history = h.session.getActionExecutor();
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (keys.getNumClips(), 0);
    EXPECT_EQ (keys.getInstrumentPlugin(), nullptr) << "the instrument went with the pattern";
    EXPECT_TRUE (pumpUntil ([&] { return ! h.instrumentLoaded(); }));
    EXPECT_LT (h.levelOfAHeldNote(), silence);
    EXPECT_FALSE (history.undo()) << "the pattern and its instrument were one step";

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (keys.getNumClips(), 1);
    ASSERT_NE (keys.getInstrumentPlugin(), nullptr);
    EXPECT_EQ (keys.getInstrumentPlugin()->getPluginName(), "ZOVad");
    EXPECT_TRUE (pumpUntil ([&] { return h.instrumentLoaded(); }));
    EXPECT_GT (h.levelOfAHeldNote(), 1.0e-3f);
}
} // namespace kavrodaw::test
