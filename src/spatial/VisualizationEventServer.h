#pragma once

#include "spatial/BroadcastRingBuffer.h"
#include "spatial/BroadcastWriterThread.h"
#include "spatial/SpatialProtocol.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::spatial
{
/** The companion protocol's WebSocket server.

    An accept thread ("VizWS-Accept") takes connections; each gets a reader thread
    ("VizWS-Read-" and its id) that performs the upgrade, sends the binary beacon and
    reads the client's frames. Client text messages go to the message thread, where
    input messages become callbacks. Broadcasts are whole frames copied into one of
    two rings; the writer thread sends them to every upgraded client, so a producer
    never touches a socket.

    Peers are checked: by default the server listens on 127.0.0.1 only; listening on
    every interface is the owner's choice and then needs a pairing code, which a client
    gives as "?pair=" in its upgrade request. A request carrying an Origin header (a web
    page) is refused. At most maxConnections clients are held at once; an upgrade must
    arrive within the handshake limit; one incomplete client message holds at most
    maxClientMessageBytes.

    start, stop and the callbacks belong to the message thread; broadcasts may come from any thread.
*/
class VisualizationEventServer final
{
public:
    struct Options
    {
        /** "127.0.0.1" (loopback) or "0.0.0.0" (every IPv4 interface). */
        juce::String bindAddress = "127.0.0.1";
        /** Required as "?pair=" in the upgrade request when not empty. */
        juce::String pairingCode;
        int maxConnections = 16;
        int handshakeTimeoutMs = 5000;
    };

    static constexpr int ringBytes = 16 * 1024 * 1024;
    static constexpr int kMaxSockets = SocketSnapshot::kMaxSockets;
    static constexpr int maxHandshakeBytes = 4095;

    VisualizationEventServer();
    ~VisualizationEventServer();

    /** Applies at the next start. */
    void setOptions (Options newOptions);
    const Options& getOptions() const noexcept { return options; }

    /** Binds (0 picks a free port), makes the rings and the writer, starts accepting.
        A running server does nothing; a bind failure logs, emits "BIND_FAIL" and leaves it stopped. */
    void start (int port);
    /** Stops the threads and drops every client; a stopped server does nothing. */
    void stop();
    bool isRunning() const noexcept { return running.load(); }
    /** The port listened on; 0 while no server listens (not started, the bind failed, stopped). */
    int getPort() const noexcept { return port.load(); }
    /** The clients whose upgrade was accepted; one still in its handshake or refused is not one. Any thread. */
    int getConnectionCount() const noexcept { return connectionCount.load(); }

    /** Threads that sleep while no client is connected register here and are notified
        when a client is accepted. Remove a thread before it is deleted. Any thread. */
    void addClientWaiter (juce::Thread* thread);
    void removeClientWaiter (juce::Thread* thread);

    /** Queues one complete frame on the event ring; nothing while stopped. Any thread, no allocation. */
    void broadcastRaw (const void* data, int size);
    /** Queues one complete frame on the video ring. */
    void broadcastVideoRaw (const void* data, int size);
    void broadcastEvent (const juce::String& json);
    void broadcastTransportState (bool playing, bool recording, double positionBeats, double bpm,
                                  int timeSigNumerator, int timeSigDenominator, bool looping);
    void broadcastWindowMetadata (const juce::Array<WindowInfo>& windows);
    /** "transport.position" to every client, formatted and framed in fixed buffers. */
    void sendTransportPosition (double beats);
    /** One text frame to one client, written at once; an unknown id does nothing. */
    void sendToClient (const juce::String& clientId, const juce::String& json);
    /** "project.sync" to one client. */
    void sendProjectSync (const juce::String& clientId, const ProjectSummary& project);

    /** Debug tags "LISTENING", "BIND_FAIL", "WS_CONNECT", "WS_DISCONNECT" with a message. */
    std::function<void (const juce::String& tag, const juce::String& message)> onDebugEvent;
    std::function<void (const juce::String& clientId)> onClientConnected;
    std::function<void (const juce::String& clientId)> onClientDisconnected;
    std::function<void (const juce::String& clientId, const MouseEvent&)> onMouseInput;
    std::function<void (const juce::String& clientId, const GestureEvent&)> onGestureInput;
    std::function<void (const juce::String& clientId, const juce::String& text)> onMessage;

    class Connection;

private:
    class AcceptThread;
    class ReaderThread;
    friend class ReaderThread;

    void handleNewConnection (std::unique_ptr<juce::StreamingSocket> socket);
    void wakeClientWaiters();
    void rebuildSocketSnapshot();
    void removeConnection (const juce::String& clientId);
    void reapRetired();
    void dispatchMessage (const juce::String& clientId, const juce::String& text);
    void emitDebug (const juce::String& tag, const juce::String& message);
    static void setSendTimeout (juce::StreamingSocket& socket);

    Options options;
    std::unique_ptr<juce::StreamingSocket> listener;
    std::unique_ptr<AcceptThread> acceptThread;
    std::mutex connectionsMutex;
    std::map<juce::String, std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<Connection>> retired;
    /** Upgraded connections; written under connectionsMutex. */
    std::atomic<int> connectionCount { 0 };
    std::mutex waitersMutex;
    std::vector<juce::Thread*> clientWaiters;
    std::unique_ptr<BroadcastRingBuffer> eventRing;
    std::unique_ptr<BroadcastRingBuffer> videoRing;
    std::unique_ptr<BroadcastWriterThread> writerThread;
    std::mutex sendMutex;
    std::atomic<int> port { 0 };
    std::atomic<bool> running { false };
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualizationEventServer)
};
} // namespace kavrodaw::spatial
