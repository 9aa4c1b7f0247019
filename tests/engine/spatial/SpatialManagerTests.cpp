#include "engine/spatial/SpatialManager.h"

#include "app/AppSettings.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/LogLines.h"
#include "spatial/CompanionClient.h"
#include "spatial/RemoteInputInjector.h"
#include "spatial/SpatialEventStore.h"
#include "spatial/TestWindows.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    using spatial::RemoteInputInjector;
    using spatial::SpatialEvent;

    /** An engine whose companion stream binds free ports on 127.0.0.1. */
    struct SpatialFixture
    {
        SpatialFixture()
        {
            (void) AppSettings::setValue ("spatialWsPort", 0);
            (void) AppSettings::setValue ("spatialDiscoveryPort", 0);
        }

        ~SpatialFixture() { f.engine.setSpatialEnabled (false); }

        SpatialManager& on()
        {
            f.engine.setSpatialEnabled (true);
            return *f.engine.getSpatialManager();
        }

        juce::StringArray eventLines() const
        {
            juce::StringArray lines;
            for (const auto& e : store.getEvents())
                lines.add (juce::String ((int) e.type) + " " + e.source + ": " + e.message);
            return lines;
        }

        EngineFixture f;
        spatial::SpatialEventStore store;
    };

    juce::String probe (int port)
    {
        juce::DatagramSocket socket;
        if (! socket.bindToPort (0, "127.0.0.1"))
            return {};
        socket.write ("127.0.0.1", port, "KAVRO_DAW_DISCOVER", 18);
        if (socket.waitUntilReady (true, generousWaitMs) <= 0)
            return {};
        char buffer[256] = {};
        const int n = socket.read (buffer, 255, false);
        return n > 0 ? juce::String (buffer, (size_t) n) : juce::String();
    }
} // namespace

TEST (SpatialManager, StartAndStopHappenOnceAndAnAttachedStoreHearsTheState)
{
    SpatialFixture s;
    LogLines log;
    auto& manager = s.on();
    ASSERT_TRUE (manager.isRunning());
    manager.start();
    EXPECT_EQ (log.count ("SpatialManager: starting VR spatial subsystem"), 1);

    const int port = manager.getWsPort();
    ASSERT_GT (port, 0);
    EXPECT_TRUE (manager.isAnalysisThreadRunning());
    EXPECT_EQ (manager.getFramesSent(), 0u);
    EXPECT_EQ (manager.getPairingCode(), juce::String());
    EXPECT_EQ (probe (manager.getDiscoveryPort()), "KAVRO_DAW_HERE:" + juce::String (port));

    // Attached after the start: the replayed state, not the start-up events.
    manager.setDebugStore (&s.store);
    EXPECT_EQ (s.eventLines(), (juce::StringArray { "11 SpatialManager: Subsystem is running (replayed on tab open)",
                                                     "0 WS Server: Listening on port " + juce::String (port),
                                                     "7 Analysis: Thread running, frames sent: 0" }));

    // A client's arrival and departure reach the store from the server.
    {
        CompanionClient client;
        ASSERT_TRUE (client.upgrade (port));
        ASSERT_TRUE (pumpUntil ([&] { return manager.getWsConnectionCount() == 1; }));
        // Other messages may come before the first audio frame.
        juce::StringArray received;
        for (auto frame = client.readText(); frame.has_value(); frame = client.readText())
        {
            received.add (*frame);
            if (frame->startsWith ("{\"type\":\"audio.frame\",\"peakL\":") || received.size() >= 50)
                break;
        }
        ASSERT_FALSE (received.isEmpty());
        EXPECT_TRUE (received[received.size() - 1].startsWith ("{\"type\":\"audio.frame\",\"peakL\":"))
            << received.joinIntoString ("\n");
    }
    ASSERT_TRUE (pumpUntil ([&] { return manager.getWsConnectionCount() == 0; }));
    ASSERT_TRUE (pumpUntil ([&] { return s.eventLines().joinIntoString ("\n").contains ("4 EventServer: Client "); }));
    EXPECT_TRUE (s.eventLines().joinIntoString ("\n").contains ("3 EventServer: Client "));
    EXPECT_GT (manager.getFramesSent(), 0u);

    manager.stop();
    manager.stop();
    EXPECT_FALSE (manager.isRunning());
    EXPECT_EQ (manager.getWsPort(), 0);
    EXPECT_EQ (log.count ("SpatialManager: stopping VR spatial subsystem"), 1);
    EXPECT_EQ (s.eventLines()[s.eventLines().size() - 1], "1 SpatialManager: Subsystem stopped");
}

TEST (SpatialManager, ATakenPortGivesNoServerAndNoBeaconUntilItIsFree)
{
    SpatialFixture s;
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    (void) AppSettings::setValue ("spatialWsPort", holder.getBoundPort());
    LogLines log;

    auto& manager = s.on();
    EXPECT_TRUE (manager.isRunning());
    EXPECT_EQ (manager.getWsConnectionCount(), 0);
    EXPECT_EQ (manager.getDiscoveryPort(), 0);
    EXPECT_EQ (manager.getWsPort(), 0); // the Spatial tab shows no port that nobody listens on
    EXPECT_EQ (log.count ("[WARN] VisualizationEventServer: failed to bind port " + juce::String (holder.getBoundPort())), 1);
    manager.setDebugStore (&s.store);
    EXPECT_TRUE (s.eventLines().contains ("2 WS Server: Not running"));

    // Once the port is free, switching off and on serves again.
    holder.close();
    s.f.engine.setSpatialEnabled (false);
    auto& again = s.on();
    EXPECT_GT (again.getDiscoveryPort(), 0);
    CompanionClient client;
    EXPECT_TRUE (client.upgrade (again.getWsPort()));
}

TEST (SpatialManager, SwitchingOffClosesConnectedClientsEveryTime)
{
    SpatialFixture s;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto& manager = s.on();
        CompanionClient a, b;
        ASSERT_TRUE (a.upgrade (manager.getWsPort()));
        ASSERT_TRUE (b.upgrade (manager.getWsPort()));
        ASSERT_TRUE (a.readText().has_value());
        s.f.engine.setSpatialEnabled (false);
        EXPECT_EQ (s.f.engine.getSpatialManager(), nullptr);
        EXPECT_TRUE (a.waitForServerClose());
        EXPECT_TRUE (b.waitForServerClose());
    }
}

TEST (SpatialManager, NetworkListeningAsksForThePairingCode)
{
    SpatialFixture s;
    (void) AppSettings::setValue ("spatialAllowNetwork", true);
    auto& manager = s.on();
    manager.setDebugStore (&s.store);
    const auto code = manager.getPairingCode();
    ASSERT_EQ (code.length(), 6);
    EXPECT_TRUE (code.containsOnly ("0123456789"));
    EXPECT_TRUE (s.eventLines().contains ("11 Pairing: Companions on the network pair with code " + code));

    CompanionClient without, with;
    ASSERT_TRUE (without.connect (manager.getWsPort()));
    ASSERT_TRUE (without.sendText (CompanionClient::upgradeRequest()));
    EXPECT_TRUE (without.readAnswer().startsWith ("HTTP/1.1 403"));
    EXPECT_TRUE (with.upgrade (manager.getWsPort(), "/?pair=" + code));
    EXPECT_EQ (probe (manager.getDiscoveryPort()), "KAVRO_DAW_HERE:" + juce::String (manager.getWsPort()));
}

TEST (SpatialManager, ServerTagsMapToTheirKinds)
{
    const struct { const char* tag; int kind; } cases[] = {
        { "WS_DISCONNECT", SpatialEvent::clientDisconnected }, { "WS_CONNECT", SpatialEvent::clientConnected },
        { "BIND_FAIL", SpatialEvent::bindFailed },             { "LISTENING", SpatialEvent::serverListening },
        { "SOMETHING", SpatialEvent::info },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SpatialManager::kindForServerTag (c.tag), c.kind) << c.tag;
}

TEST (SpatialManager, TheCaptureSwitchStreamsWindowsAndCarriesInputBack)
{
    SpatialFixture s;
    AppSettings::setSpatialWindowCaptureEnabled (false);
    TestWindow window ("Kavro companion", 300, 160);
    juce::TextButton play ("Play");
    int clicks = 0;
    play.onClick = [&] { ++clicks; };
    play.setBounds (20, 20, 100, 40);
    window.addAndMakeVisible (play);

    auto& manager = s.on();
    manager.setDebugStore (&s.store);
    EXPECT_FALSE (manager.isWindowCaptureRunning());
    CompanionClient client;
    ASSERT_TRUE (client.upgrade (manager.getWsPort()));

    manager.setWindowCaptureEnabled (true);
    EXPECT_TRUE (AppSettings::getSpatialWindowCaptureEnabled());
    EXPECT_TRUE (manager.isWindowCaptureRunning());
    EXPECT_TRUE (s.eventLines().contains ("11 WindowCapture: Capturing at 30 fps"));
    // OpenH264 is installed by the bootstrap: the streams are H.264.
    EXPECT_TRUE (s.eventLines().contains ("11 VideoEncoder: H.264 encode pipeline active (8000 kbps)")) << s.eventLines().joinIntoString ("\n");

    // The window list names the window, and its video follows.
    const auto id = window.windowId();
    bool listed = false, video = false;
    ASSERT_TRUE (pumpUntil ([&]
    {
        if (auto frame = client.readFrame (10))
        {
            if (frame->opcode == kavrodaw::WebSocketFrame::text && frame->textPayload().contains ("\"windowId\": \"" + id + "\"")
                && frame->textPayload().contains ("\"codec\": \"h264\""))
                listed = true;
            if (frame->opcode == kavrodaw::WebSocketFrame::binary && frame->payload.getSize() > 16)
                video = true;
        }
        return listed && video;
    }));
    EXPECT_GT (manager.getVideoFramesEncoded(), 0u);

    // A click from the companion presses the button as a local click would.
    const auto mouse = [&] (const char* action)
    {
        return CompanionClient::maskedText ("{\"type\":\"input.mouse\",\"data\":{\"windowId\":\"" + id + "\",\"action\":\""
                                            + action + "\",\"x\":60,\"y\":40,\"button\":0}}");
    };
    ASSERT_TRUE (client.sendFrame (mouse ("down")));
    ASSERT_TRUE (client.sendFrame (mouse ("up")));
    ASSERT_TRUE (pumpUntil ([&] { return clicks == 1; }));

    // Past 200 inputs in a second the rest are dropped; the client stays connected.
    juce::MemoryBlock burst;
    for (int i = 0; i < 150; ++i)
    {
        burst.append (mouse ("down").getData(), mouse ("down").getSize());
        burst.append (mouse ("up").getData(), mouse ("up").getSize());
    }
    ASSERT_TRUE (client.sendRaw (burst.getData(), burst.getSize()));
    ASSERT_TRUE (pumpUntil ([&] { return clicks >= RemoteInputInjector::maxInputsPerSecond / 2; }));
    pumpFor (500);
    EXPECT_LE (clicks, 1 + RemoteInputInjector::maxInputsPerSecond / 2);
    EXPECT_EQ (manager.getWsConnectionCount(), 1);

    // The same value again changes nothing; off stops the video.
    manager.setWindowCaptureEnabled (true);
    manager.setWindowCaptureEnabled (false);
    EXPECT_FALSE (manager.isWindowCaptureRunning());
    EXPECT_FALSE (AppSettings::getSpatialWindowCaptureEnabled());
    EXPECT_EQ (manager.getVideoFramesEncoded(), 0u);
    EXPECT_EQ (s.eventLines()[s.eventLines().size() - 1], "11 WindowCapture: Stopped");

    // Switched on again and the whole stack stopped while capturing.
    manager.setWindowCaptureEnabled (true);
    s.f.engine.setSpatialEnabled (false);
    EXPECT_TRUE (client.waitForServerClose());
}

} // namespace kavrodaw::test
