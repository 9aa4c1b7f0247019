#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"

#include "mcp/MCPServer.h"
#include "app/WebSocketFrame.h"
#include "app/AppSettings.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "ui/ComponentCapture.h"
#include "ui/debug/DebugEventStores.h"
#include "ui/debug/DebugWindow.h"
#include "ui/editor/MainEditorMCPAdapter.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"

#include <atomic>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    /** The editor inside a window, as the application shows it. */
    struct WindowedEditor
    {
        WindowedEditor() : window ("Kavro", juce::Colours::black, juce::DocumentWindow::allButtons, false)
        {
            window.setContentNonOwned (harness.editor.get(), true);
            window.addToDesktop();
            window.setVisible (true);
        }
        ~WindowedEditor() { window.clearContentComponent(); }

        EditorHarness harness;
        juce::DocumentWindow window;
    };

    /** An agent on the editor's WebSocket transport: upgrade and initialize, then calls. */
    class Agent
    {
    public:
        bool open (int port)
        {
            if (! socket.connect ("127.0.0.1", port, 2000))
                return false;
            const juce::String upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
            socket.write (upgrade.toRawUTF8(), (int) upgrade.getNumBytesAsUTF8());
            readUntil ([this] { return in.toString().contains ("\r\n\r\n"); });
            const int end = in.toString().indexOf ("\r\n\r\n");
            if (end < 0)
                return false;
            in.removeSection (0, (size_t) end + 4);
            send (R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"editor-test"}}})");
            return next().isObject();
        }

        juce::var call (const juce::String& tool, const juce::String& args)
        {
            send (R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + args + "}}");
            return next();
        }

        /** A JSON-RPC request of any method; its answer. */
        juce::var request (const juce::String& method, const juce::String& params)
        {
            send (R"({"jsonrpc":"2.0","id":3,"method":")" + method + R"(","params":)" + params + "}");
            return next();
        }

        /** The next message the server sends, a notification included. */
        juce::var nextMessage() { return next(); }

    private:
        void readUntil (const std::function<bool()>& done)
        {
            const auto until = juce::Time::getMillisecondCounterHiRes() + 20000;
            while (! done() && juce::Time::getMillisecondCounterHiRes() < until)
            {
                const int ready = socket.waitUntilReady (true, 50);
                if (ready < 0)
                    return;
                if (ready == 0)
                    continue;
                char chunk[65536];
                const int n = socket.read (chunk, (int) sizeof (chunk), false);
                if (n <= 0)
                    return;
                in.append (chunk, (size_t) n);
            }
        }

        void send (const juce::String& text)
        {
            // A zero mask leaves the payload as it is.
            const auto frame = kavrodaw::encodeTextFrame (text);
            const auto* b = static_cast<const juce::uint8*> (frame.getData());
            const size_t header = frame.getSize() - text.getNumBytesAsUTF8();
            juce::MemoryBlock masked (b, header);
            static_cast<juce::uint8*> (masked.getData())[1] |= 0x80;
            const juce::uint8 zeroMask[4] = {};
            masked.append (zeroMask, 4);
            masked.append (b + header, frame.getSize() - header);
            socket.write (masked.getData(), (int) masked.getSize());
        }

        juce::var next()
        {
            for (;;)
            {
                const auto decoded = kavrodaw::decodeFrame (in.getData(), in.getSize());
                if (! decoded.ok)
                {
                    const auto before = in.getSize();
                    readUntil ([&] { return in.getSize() > before; });
                    if (in.getSize() == before)
                        return {};
                    continue;
                }
                in.removeSection (0, decoded.bytesUsed);
                if (decoded.frame.opcode == kavrodaw::WebSocketFrame::text)
                    return juce::JSON::parse (decoded.frame.textPayload());
                if (decoded.frame.opcode == kavrodaw::WebSocketFrame::close)
                    return {};
            }
        }

        juce::StreamingSocket socket;
        juce::MemoryBlock in;
    };

    /** Runs the work on a thread of its own while the message loop runs here. */
    void whilePumping (const std::function<void()>& work)
    {
        std::atomic<bool> done { false };
        std::thread t ([&] {
            work();
            done = true;
        });
        pumpUntil ([&] { return done.load(); }, 30000);
        t.join();
    }

    juce::var payloadOf (const juce::var& answer)
    {
        return juce::JSON::parse (answer["result"]["content"][0]["text"].toString());
    }
} // namespace

TEST (MainEditorMcp, TheEditorStartsItsServerAndTheAdapterDrivesTheWindow)
{
    WindowedEditor w;
    auto& editor = *w.harness.editor;
    auto* server = editor.getMcpServer();
    ASSERT_NE (server, nullptr);
    EXPECT_TRUE (server->isRunning());
    EXPECT_GT (server->getWebSocketPort(), 0);
    EXPECT_GT (server->getHttpPort(), 0);
    const auto started = "[INFO] MCP Server started -- WebSocket port " + juce::String (server->getWebSocketPort()) + ", HTTP port "
                         + juce::String (server->getHttpPort());
    EXPECT_TRUE (pumpUntil ([&] { return w.harness.log.containsStartingWith (started); })) << w.harness.log.all();
    EXPECT_TRUE (pumpUntil ([&] { return w.harness.log.contains ("[INFO] MainEditorMCPAdapter: registered with MCP tool registry"); }));

    auto* adapter = dynamic_cast<ui::MainEditorMCPAdapter*> (server->toolRegistry().uiListener);
    ASSERT_NE (adapter, nullptr);

    // The tree starts at the window; the editor is one level down.
    const auto tree = adapter->getComponentTree();
    EXPECT_TRUE (tree.startsWith ("Kavro [")) << tree.substring (0, 200);
    EXPECT_TRUE (tree.contains ("\n  MainEditor [")) << tree.substring (0, 400);

    // Sizes that are not positive change nothing; others resize the window, not only the editor.
    const auto before = w.window.getBounds();
    adapter->resizeMainWindow (0, 600);
    adapter->resizeMainWindow (-5, -5);
    EXPECT_EQ (w.window.getBounds(), before);
    adapter->resizeMainWindow (1200, 800);
    EXPECT_EQ (w.window.getWidth(), 1200);
    EXPECT_EQ (w.window.getHeight(), 800);

    mcp::ScreenshotOptions nope;
    nope.componentId = "nope";
    const auto missing = adapter->takeScreenshot (nope);
    EXPECT_FALSE (missing.success);
    EXPECT_EQ (missing.error, "component_id not found: nope");

    mcp::ScreenshotOptions named;
    named.componentId = "MainEditor";
    named.fileName = "../a/x.y.png";
    named.maxWidth = 600;
    const auto shot = adapter->takeScreenshot (named);
    ASSERT_TRUE (shot.success) << shot.error;
    const juce::File file (shot.path);
    EXPECT_EQ (file.getFileName(), "x_y.png");
    EXPECT_EQ (file.getParentDirectory(), ui::makeScreenshotsDir());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_LE (shot.imageWidth, 600);
    EXPECT_EQ (shot.componentWidth, editor.getWidth());
    EXPECT_GT (shot.pngSizeBytes, 0);
    EXPECT_EQ (shot.pngData.getSize(), 0u) << "no inline image was asked for";

    EXPECT_EQ (ui::MainEditorMCPAdapter::screenshotFileName (".png", {}), "_png.png");
    EXPECT_TRUE (ui::MainEditorMCPAdapter::screenshotFileName ({}, {}).startsWith ("main-"));

    EXPECT_EQ (adapter->getTrackCount(), (int) editor.getProject().getTracks().size());
    EXPECT_TRUE (adapter->isComponentVisible ("MainEditor"));
    EXPECT_FALSE (adapter->isComponentVisible (""));
}

TEST (MainEditorMcp, AgentsReachTheEditorThroughTheServer)
{
    WindowedEditor w;
    auto* server = w.harness.editor->getMcpServer();
    ASSERT_NE (server, nullptr);
    juce::var tree, tempo;
    whilePumping ([&] {
        Agent agent;
        ASSERT_TRUE (agent.open (server->getWebSocketPort()));
        tree = agent.call ("ui/getComponentTree", "{}");
        tempo = agent.call ("set_tempo", R"({"bpm":133})");
    });
    EXPECT_TRUE (payloadOf (tree)["result"].toString().contains ("\n  MainEditor [")) << juce::JSON::toString (tree);
    EXPECT_TRUE ((bool) payloadOf (tempo)["success"]);
    EXPECT_DOUBLE_EQ (w.harness.editor->getProject().getTempo(), 133.0);
    EXPECT_EQ (w.harness.editor->getUndoManager().getUndoDescription(), "Set tempo");
}

// While a recording runs, an agent's undo by key (ui/simulateKeyPress with Ctrl+Z) of a step
// from before it is refused, as the keyboard's is, and a track the agent arms records nothing
// in it; the agent was told "Done" and "Armed ... for recording." The answers now say that the
// undo was not done and why, and that the track records from the next recording; once the
// recording has stopped the same key undoes; it answered a bare "Done", and now names the step it
// undid or redid ("Undid \"Rename track\"."), and with no step left says there is nothing to undo
// or redo.
TEST (MainEditorMcp, WhileARecordingRunsAnAgentHearsWhatItsUndoKeyAndItsArmDoNotDo)
{
    WindowedEditor w;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    auto& editor = *w.harness.editor;
    auto& project = editor.getProject();
    auto* server = editor.getMcpServer();
    ASSERT_NE (server, nullptr);
    editor.getUndoManager().clearUndoHistory();
    const int tracksBefore = project.getNumTracks();

    FakeAudioIODevice device (48000.0, 512, 2, 2);
    device.inputSignal = [] (int, juce::int64 sample) { return (float) ((sample % 480) / 480.0 - 0.5) * 0.5f; };
    device.startWith (editor.getAudioEngine());
    const juce::ScopeGuard stopDevice { [&] { editor.getAudioEngine().audioDeviceStopped(); } };
    auto& transport = *editor.getAudioEngine().getTransportController();
    const auto callAgent = [&] (const juce::String& tool, const juce::String& arguments)
    {
        juce::var answer;
        whilePumping ([&] {
            Agent agent;
            ASSERT_TRUE (agent.open (server->getWebSocketPort()));
            answer = payloadOf (agent.call (tool, arguments));
        });
        return answer;
    };
    const auto pressUndo = [&] { return callAgent ("ui/simulateKeyPress", R"({"key":"ctrl+z"})"); };
    const auto pressRedo = [&] { return callAgent ("ui/simulateKeyPress", R"({"key":"ctrl+shift+z"})"); };

    const auto noRedo = pressRedo();
    EXPECT_FALSE ((bool) noRedo["success"]) << juce::JSON::toString (noRedo);
    EXPECT_TRUE (noRedo["error"].toString().contains ("there is nothing to redo")) << juce::JSON::toString (noRedo);

    // An armed track, renamed: a step from before the recording.
    for (const auto& [tool, arguments] : { std::pair { "create_tracks", R"({"count":2,"track_type":"audio","names":["Vox","Keys"]})" },
                                           std::pair { "arm_track", R"({"track_names":["Vox"],"armed":true})" },
                                           std::pair { "rename_track", R"({"track_names":["Vox"],"new_name":"Voice"})" } })
        ASSERT_TRUE ((bool) callAgent (tool, arguments)["success"]) << tool;
    const auto* vox = project.getTrackByName ("Voice");
    ASSERT_NE (vox, nullptr);
    transport.record();
    for (int i = 0; i < 50; ++i)
        device.runBlock();
    ASSERT_TRUE (transport.isRecording());

    const auto refused = pressUndo();
    EXPECT_FALSE ((bool) refused["success"]) << juce::JSON::toString (refused);
    EXPECT_TRUE (refused["error"].toString().contains ("Undo of \"Rename track\" was not done: a recording is running"))
        << juce::JSON::toString (refused);
    EXPECT_EQ (vox->getName(), "Voice");
    EXPECT_TRUE (transport.isRecording()) << "the recording goes on";

    const auto armed = callAgent ("arm_track", R"({"track_names":["Keys"],"armed":true})");
    EXPECT_TRUE ((bool) armed["success"]) << juce::JSON::toString (armed);
    EXPECT_TRUE (armed["result"].toString().contains ("\"Keys\" records nothing in it, and from the next recording on"))
        << juce::JSON::toString (armed);
    EXPECT_FALSE (editor.getAudioEngine().getRecordingManager().isRecordingInto (project.getTrackByName ("Keys")->getId()));

    transport.stop();
    ASSERT_EQ (editor.getUndoManager().getUndoDescription(), "Record") << w.harness.log.all().getLastCharacters (3000);
    for (const auto* step : { "the recording", "the arm of Keys", "the rename", "the arm of Vox", "the tracks' add" })
    {
        SCOPED_TRACE (step);
        const auto name = editor.getUndoManager().getUndoDescription();
        ASSERT_TRUE (name.isNotEmpty());
        const auto undone = pressUndo();
        EXPECT_TRUE ((bool) undone["success"]) << juce::JSON::toString (undone);
        EXPECT_EQ (undone["result"].toString(), "Undid \"" + name + "\".");
    }
    EXPECT_EQ (project.getNumTracks(), tracksBefore);

    const auto nothing = pressUndo();
    EXPECT_FALSE ((bool) nothing["success"]) << juce::JSON::toString (nothing);
    EXPECT_TRUE (nothing["error"].toString().contains ("there is nothing to undo")) << juce::JSON::toString (nothing);

    // A redo names the step it brought back.
    const auto again = editor.getUndoManager().getRedoDescription();
    ASSERT_TRUE (again.isNotEmpty());
    const auto redone = pressRedo();
    EXPECT_TRUE ((bool) redone["success"]) << juce::JSON::toString (redone);
    EXPECT_EQ (redone["result"].toString(), "Redid \"" + again + "\".");
    EXPECT_EQ (project.getNumTracks(), tracksBefore + 2);
}

// An agent's key was read by its last letter when its text named no key JUCE knows: "space"
// pressed E and "enter" R, both answered as keys that did nothing, and "ctrl+zz" pressed
// Ctrl+Z, taking back the song's last step.
TEST (MainEditorMcp, AnAgentsKeyIsTheKeyItNamesAndATextNamingNoKeyPressesNothing)
{
    WindowedEditor w;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    auto& editor = *w.harness.editor;
    auto* server = editor.getMcpServer();
    ASSERT_NE (server, nullptr);
    auto* transport = editor.getAudioEngine().getTransportController();
    ASSERT_NE (transport, nullptr);
    ASSERT_FALSE (transport->isPlaying());
    editor.getUndoManager().clearUndoHistory();

    juce::var tempo, space, enter;
    bool playingAfterSpace = false, playingAfterEnter = true;
    std::vector<std::pair<juce::String, juce::var>> refused;
    whilePumping ([&] {
        Agent agent;
        ASSERT_TRUE (agent.open (server->getWebSocketPort()));
        const auto press = [&] (const juce::String& key)
        {
            return payloadOf (agent.call ("ui/simulateKeyPress", "{\"key\":" + juce::JSON::toString (key) + "}"));
        };
        tempo = payloadOf (agent.call ("set_tempo", R"({"bpm":133})"));
        space = press ("space");
        juce::MessageManager::callAsync ([&] { playingAfterSpace = transport->isPlaying(); });
        enter = press ("enter");
        juce::MessageManager::callAsync ([&] { playingAfterEnter = transport->isPlaying(); });
        for (const auto* text : { "ctrl+zz", "undo", "ctrl+" })
            refused.emplace_back (text, press (text));
    });
    ASSERT_TRUE ((bool) tempo["success"]) << juce::JSON::toString (tempo);

    EXPECT_TRUE ((bool) space["success"]) << juce::JSON::toString (space);
    EXPECT_TRUE (playingAfterSpace);
    EXPECT_TRUE ((bool) enter["success"]) << juce::JSON::toString (enter);
    EXPECT_FALSE (playingAfterEnter);

    for (const auto& [text, answer] : refused)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE ((bool) answer["success"]) << juce::JSON::toString (answer);
        EXPECT_EQ (answer["error"].toString(), "No key is named \"" + text + "\": nothing was pressed");
    }
    EXPECT_DOUBLE_EQ (editor.getProject().getTempo(), 133.0);
    EXPECT_EQ (editor.getUndoManager().getUndoDescription(), "Set tempo");
    EXPECT_FALSE (editor.getUndoManager().canRedo()) << "no step was taken back";
}

TEST (MainEditorMcp, AnAgentsResizeStaysWithinWhatTheScreenShowsAndTheWindowsLeastSize)
{
    WindowedEditor w;
    w.window.setResizeLimits (1100, 640, 99999, 99999); // as the application's window
    auto* server = w.harness.editor->getMcpServer();
    ASSERT_NE (server, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (w.window.getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    ASSERT_LT (screen.getWidth(), 16384);

    juce::var huge, tiny, fits, missing, zero;
    juce::Rectangle<int> afterHuge, afterTiny;
    whilePumping ([&] {
        Agent agent;
        ASSERT_TRUE (agent.open (server->getWebSocketPort()));
        huge = agent.call ("ui/resizeMainWindow", R"({"width":16384,"height":16384})");
        juce::MessageManager::callAsync ([&] { afterHuge = w.window.getBounds(); });
        tiny = agent.call ("ui/resizeMainWindow", R"({"width":1,"height":1})");
        juce::MessageManager::callAsync ([&] { afterTiny = w.window.getBounds(); });
        fits = agent.call ("ui/resizeMainWindow", R"({"width":1200,"height":700})");
        missing = agent.call ("ui/resizeMainWindow", R"({"width":1300})");
        zero = agent.call ("ui/resizeMainWindow", R"({"width":0,"height":700})");
    });

    // A size left out, or none at all, is refused, never answered as a success.
    for (const auto* refused : { &missing, &zero })
    {
        EXPECT_FALSE ((bool) payloadOf (*refused)["success"]) << juce::JSON::toString (*refused);
        EXPECT_EQ (payloadOf (*refused)["code"].toString(), "invalid_arguments") << juce::JSON::toString (*refused);
    }

    const auto size = [] (int width, int height) { return juce::String (width) + "x" + juce::String (height); };
    EXPECT_EQ (afterHuge.getWidth(), screen.getWidth());
    EXPECT_EQ (afterHuge.getHeight(), screen.getHeight());
    EXPECT_EQ (payloadOf (huge)["result"].toString(),
               "Resized the main window to " + size (screen.getWidth(), screen.getHeight()) + ": 16384x16384 is larger than its screen shows ("
                   + size (screen.getWidth(), screen.getHeight()) + ").");
    EXPECT_EQ (afterTiny.getWidth(), 1100);
    EXPECT_EQ (afterTiny.getHeight(), 640);
    EXPECT_EQ (payloadOf (tiny)["result"].toString(), "Resized the main window to 1100x640: 1x1 is smaller than the window's least size (1100x640).");
    EXPECT_EQ (payloadOf (fits)["result"].toString(), "Resized the main window to 1200x700.");
    EXPECT_EQ (w.window.getWidth(), 1200);
    EXPECT_EQ (w.window.getHeight(), 700);
}

TEST (MainEditorMcp, AnAgentShowsInTheMCPTabAndStillHearsTheChatTrace)
{
    WindowedEditor w;
    auto& editor = *w.harness.editor;
    auto* server = editor.getMcpServer();
    auto* store = editor.getFeatures().diagnostics().getMCPEventStore();
    ASSERT_NE (server, nullptr);
    ASSERT_NE (store, nullptr);
    ASSERT_NE (editor.getFeatures().diagnostics().getDebugWindow(), nullptr);
    ASSERT_NE (editor.getFeatures().diagnostics().getDebugWindow()->getMCPTab(), nullptr);

    auto has = [store] (const juce::String& name)
    {
        for (const auto& e : store->getEvents())
            if (e.name == name)
                return true;
        return false;
    };

    Agent agent;
    juce::var subscribed, heard;
    whilePumping ([&] {
        ASSERT_TRUE (agent.open (server->getWebSocketPort()));
        subscribed = agent.request ("kavro/events/subscribe", R"({"events":["ai."]})");
    });
    EXPECT_TRUE (subscribed["result"].isObject()) << juce::JSON::toString (subscribed);
    ASSERT_TRUE (pumpUntil ([&] { return has ("agent.connected"); }));

    ai::AITraceEvent call;
    call.type = ai::AITraceEvent::toolCall;
    call.label = "addTrack";
    call.payload = "{}";
    editor.getAICommandProcessor()->traceListener->onAITraceEvent (call);
    whilePumping ([&] { heard = agent.nextMessage(); });
    EXPECT_EQ (heard["method"].toString(), "notifications/kavro/event") << juce::JSON::toString (heard);
    EXPECT_EQ (heard["params"]["name"].toString(), "ai.toolCall") << juce::JSON::toString (heard);
    EXPECT_TRUE (has ("ai.toolCall"));
}

TEST (MainEditorMcp, ToggleStopsAndRestartsTheServer)
{
    EditorHarness h;
    auto* server = h.editor->getMcpServer();
    ASSERT_NE (server, nullptr);
    ASSERT_TRUE (server->isRunning());
    h.editor->getFeatures().diagnostics().toggleMCPServer();
    EXPECT_FALSE (server->isRunning());
    h.editor->getFeatures().diagnostics().toggleMCPServer();
    EXPECT_TRUE (server->isRunning());
    EXPECT_GT (server->getWebSocketPort(), 0);
}

TEST (MainEditorMcp, DestroyingTheEditorWhileAUiCallWaitsAnswersTheAgentAndTouchesNothing)
{
    auto w = std::make_unique<WindowedEditor>();
    const int port = w->harness.editor->getMcpServer()->getWebSocketPort();
    Agent agent;
    whilePumping ([&] { ASSERT_TRUE (agent.open (port)); });

    // The loop is not served now, so the call's step waits on the message thread
    // while the editor (adapter first, then the server) goes away.
    juce::var answer;
    auto* server = w->harness.editor->getMcpServer();
    std::thread call ([&] { answer = agent.call ("ui/getComponentTree", "{}"); });
    const auto limit = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (server->getNumStepsWaitingForTesting() == 0 && juce::Time::getMillisecondCounterHiRes() < limit)
        juce::Thread::sleep (1);
    EXPECT_EQ (server->getNumStepsWaitingForTesting(), 1) << "the call's step is queued on the message thread";
    w.reset();
    call.join();
    pumpFor (200); // the withdrawn step's closure is dropped here without running

    EXPECT_TRUE ((bool) answer["result"]["isError"]) << juce::JSON::toString (answer);
    EXPECT_EQ (payloadOf (answer)["code"].toString(), "execution_failed");
}
} // namespace kavrodaw::test
