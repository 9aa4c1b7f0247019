#include "spatial/VisualizationEventServer.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/SocketWrite.h"
#include "app/WebSocketFrame.h"
#include "spatial/ClientFrameParser.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>


namespace kavrodaw::spatial
{
namespace
{
    juce::String plainAnswer (int status, const char* reason)
    {
        return "HTTP/1.1 " + juce::String (status) + " " + reason
               + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    juce::String shortId (const juce::String& id)
    {
        return id.substring (0, 8);
    }

    template <typename Function>
    void postWhileAlive (const std::shared_ptr<std::atomic<bool>>& alive, Function&& function)
    {
        juce::MessageManager::callAsync ([alive, f = std::forward<Function> (function)]() mutable
        {
            if (alive->load())
                f();
        });
    }
} // namespace

//==============================================================================
class VisualizationEventServer::ReaderThread final : public juce::Thread
{
public:
    ReaderThread (VisualizationEventServer& s, Connection& c);
    void run() override;

private:
    enum class Handshake
    {
        upgraded,
        refused,
        abandoned
    };

    Handshake performHandshake (juce::MemoryBlock& leftover);
    Handshake refuse (int status, const char* reason);
    void sendBinaryBeacon();
    void readLoop (const juce::MemoryBlock& leftover);
    bool sendFrame (const juce::MemoryBlock& frame);
    bool shouldStop() const;

    VisualizationEventServer& server;
    Connection& connection;
    std::shared_ptr<std::atomic<bool>> alive;
};

class VisualizationEventServer::Connection
{
public:
    Connection (juce::String clientId, std::unique_ptr<juce::StreamingSocket> s, VisualizationEventServer& server)
        : id (std::move (clientId)), socket (std::move (s))
    {
        reader = std::make_unique<ReaderThread> (server, *this);
    }

    ~Connection()
    {
        closing = true;
        kavrodaw::shutdownBothWays (*socket);
        if (reader != nullptr)
            reader->stopThread (2000);
    }

    /** Sets closing and ends both directions, waking a reader blocked on the socket. */
    void beginClosing()
    {
        closing = true;
        kavrodaw::shutdownBothWays (*socket);
    }

    const juce::String id;
    const std::shared_ptr<juce::StreamingSocket> socket;
    std::unique_ptr<ReaderThread> reader;
    std::atomic<bool> closing { false };
    /** Written under the server's table lock. */
    bool upgraded = false;
    /** Set with upgraded and never cleared: the client was accepted, so its leaving is told. */
    bool accepted = false;
    /** Counts against the connection limit from its arrival until its reader leaves; written
        under the server's table lock. The table entry itself goes later, on the message thread. */
    bool holdsSlot = true;
};

//==============================================================================
VisualizationEventServer::ReaderThread::ReaderThread (VisualizationEventServer& s, Connection& c)
    : juce::Thread ("VizWS-Read-" + c.id), server (s), connection (c), alive (s.aliveFlag)
{
}

bool VisualizationEventServer::ReaderThread::shouldStop() const
{
    return threadShouldExit() || connection.closing.load();
}

VisualizationEventServer::ReaderThread::Handshake VisualizationEventServer::ReaderThread::refuse (int status, const char* reason)
{
    const auto answer = plainAnswer (status, reason);
    (void) kavrodaw::writeAll (*connection.socket, answer.toRawUTF8(), answer.getNumBytesAsUTF8()); // the peer may be gone already
    return Handshake::refused;
}

VisualizationEventServer::ReaderThread::Handshake
    VisualizationEventServer::ReaderThread::performHandshake (juce::MemoryBlock& leftover)
{
    char buffer[maxHandshakeBytes + 1] = {};
    int held = 0;
    int headerEnd = -1;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + server.options.handshakeTimeoutMs;

    while (headerEnd < 0)
    {
        if (shouldStop())
            return Handshake::abandoned;
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            Logger::throttled ("ws-handshake-timeout", 5000,
                               "VisualizationEventServer: a client sent no complete upgrade request in time; closed");
            return Handshake::refused;
        }
        if (held >= maxHandshakeBytes)
            return refuse (400, "Bad Request");
        const int ready = connection.socket->waitUntilReady (true, 100);
        if (ready < 0)
            return Handshake::refused;
        if (ready == 0)
            continue;
        const int n = connection.socket->read (buffer + held, maxHandshakeBytes - held, false);
        if (n <= 0)
            return Handshake::refused;

        // Only the bytes just read (and the three before them) can complete the end of the header.
        const int from = juce::jmax (0, held - 3);
        held += n;
        for (int i = from; i + 3 < held; ++i)
            if (buffer[i] == '\r' && buffer[i + 1] == '\n' && buffer[i + 2] == '\r' && buffer[i + 3] == '\n')
            {
                headerEnd = i + 4;
                break;
            }
    }

    leftover.replaceAll (buffer + headerEnd, (size_t) (held - headerEnd));
    juce::MemoryBlock header (buffer, (size_t) headerEnd);
    const auto decision = evaluateUpgradeRequest (OutsideText::decodeText (header), server.options.pairingCode);
    if (decision.status == 403)
    {
        Logger::throttled ("ws-upgrade-refused", 5000,
                           "VisualizationEventServer: refused an upgrade from a web page or without the pairing code");
        return refuse (403, "Forbidden");
    }
    if (decision.status != 101)
        return refuse (400, "Bad Request");

    // The client is in no snapshot yet, so nothing else writes to this socket.
    const auto response = kavrodaw::buildUpgradeResponse (decision.key);
    if (! kavrodaw::writeAll (*connection.socket, response.toRawUTF8(), response.getNumBytesAsUTF8()))
        return Handshake::refused;
    return Handshake::upgraded;
}

bool VisualizationEventServer::ReaderThread::sendFrame (const juce::MemoryBlock& frame)
{
    const std::lock_guard<std::mutex> lock (server.sendMutex);
    return kavrodaw::writeAll (*connection.socket, frame.getData(), frame.getSize());
}

void VisualizationEventServer::ReaderThread::sendBinaryBeacon()
{
    (void) sendFrame (kavrodaw::encodeBinaryFrame (protocol::beacon, sizeof (protocol::beacon))); // a failed write shows in the read that follows
}

void VisualizationEventServer::ReaderThread::readLoop (const juce::MemoryBlock& leftover)
{
    ClientFrameParser parser ((size_t) maxClientMessageBytes);
    parser.append (leftover.getData(), leftover.getSize());
    char chunk[4096];
    auto& srv = server;
    const auto id = connection.id;

    for (;;)
    {
        for (auto step = parser.next(); step.kind != ClientFrameParser::Step::needMoreBytes; step = parser.next())
        {
            if (step.kind == ClientFrameParser::Step::close)
            {
                sendFrame (kavrodaw::encodeCloseFrame (step.closeStatus));
                return;
            }
            if (step.kind == ClientFrameParser::Step::ping)
            {
                sendFrame (kavrodaw::encodePongFrame (step.payload));
                continue;
            }
            auto text = OutsideText::decodeText (step.payload);
            postWhileAlive (alive, [&srv, id, text] { srv.dispatchMessage (id, text); });
        }

        if (shouldStop())
            return;
        const int ready = connection.socket->waitUntilReady (true, 200);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        const int n = connection.socket->read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            return;
        parser.append (chunk, (size_t) n);
    }
}

void VisualizationEventServer::ReaderThread::run()
{
    auto& srv = server;
    const auto id = connection.id;
    juce::MemoryBlock leftover;

    const auto outcome = performHandshake (leftover);
    if (outcome != Handshake::upgraded)
    {
        // A refused or timed-out client is hung up on and leaves the table at once; on
        // stop the server removes it itself.
        {
            const std::lock_guard<std::mutex> lock (server.connectionsMutex);
            connection.holdsSlot = false;
        }
        kavrodaw::shutdownBothWays (*connection.socket);
        if (outcome == Handshake::refused && ! shouldStop())
            postWhileAlive (alive, [&srv, id] { srv.removeConnection (id); });
        return;
    }

    int accepted = 0;
    {
        const std::lock_guard<std::mutex> lock (server.connectionsMutex);
        connection.upgraded = true;
        connection.accepted = true;
        server.rebuildSocketSnapshot();
        accepted = server.connectionCount.load();
    }
    // Only an accepted client is counted and told; a refused one never was a client.
    Logger::info ("VisualizationEventServer: client connected (id=" + shortId (id) + ", total=" + juce::String (accepted) + ")");
    server.emitDebug ("WS_CONNECT", "Client " + shortId (id) + " (total: " + juce::String (accepted) + ")");
    server.wakeClientWaiters();
    sendBinaryBeacon();
    postWhileAlive (alive, [&srv, id]
    {
        if (srv.onClientConnected)
            srv.onClientConnected (id);
    });

    readLoop (leftover);

    // Out of the broadcast snapshot, then hung up on at once; the table entry goes on the message thread.
    {
        const std::lock_guard<std::mutex> lock (server.connectionsMutex);
        connection.upgraded = false;
        connection.holdsSlot = false;
        server.rebuildSocketSnapshot();
    }
    kavrodaw::shutdownBothWays (*connection.socket);

    if (shouldStop())
        return;
    postWhileAlive (alive, [&srv, id]
    {
        if (srv.onClientDisconnected)
            srv.onClientDisconnected (id);
        srv.removeConnection (id);
    });
}

//==============================================================================
class VisualizationEventServer::AcceptThread final : public juce::Thread
{
public:
    explicit AcceptThread (VisualizationEventServer& s) : juce::Thread ("VizWS-Accept"), server (s) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            // Polled, so that stop ends the thread without closing the listener under it.
            if (server.listener->waitUntilReady (true, 100) <= 0)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (server.listener->waitForNextConnection());
            if (client == nullptr || threadShouldExit())
                continue;
            server.handleNewConnection (std::move (client));
        }
    }

private:
    VisualizationEventServer& server;
};

//==============================================================================
VisualizationEventServer::VisualizationEventServer() = default;

VisualizationEventServer::~VisualizationEventServer()
{
    aliveFlag->store (false);
    stop();
}

void VisualizationEventServer::setOptions (Options newOptions)
{
    options = std::move (newOptions);
}

void VisualizationEventServer::start (int wantedPort)
{
    if (running.load())
        return;

    port = 0; // nobody listens until the bind succeeds
    listener = std::make_unique<juce::StreamingSocket>();
    if (! listener->createListener (wantedPort, options.bindAddress))
    {
        listener.reset();
        Logger::warning ("VisualizationEventServer: failed to bind port " + juce::String (wantedPort));
        emitDebug ("BIND_FAIL", "Could not bind port " + juce::String (wantedPort));
        return;
    }
    port = listener->getBoundPort();

    eventRing = std::make_unique<BroadcastRingBuffer> (ringBytes);
    videoRing = std::make_unique<BroadcastRingBuffer> (ringBytes);
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        writerThread = std::make_unique<BroadcastWriterThread> (*eventRing, *videoRing, sendMutex);
        writerThread->onDeadSockets = [this]
        {
            const std::lock_guard<std::mutex> inner (connectionsMutex);
            rebuildSocketSnapshot();
        };
    }
    writerThread->start();

    running = true;
    acceptThread = std::make_unique<AcceptThread> (*this);
    acceptThread->startThread();

    Logger::info ("VisualizationEventServer: listening on port " + juce::String (port.load()));
    emitDebug ("LISTENING", "Port " + juce::String (port.load()));
}

void VisualizationEventServer::stop()
{
    if (! running.exchange (false))
        return;

    acceptThread->signalThreadShouldExit();
    acceptThread->stopThread (2000);
    acceptThread.reset();
    listener->close();
    listener.reset();

    std::unique_ptr<BroadcastWriterThread> writer;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        writerThread->clearSnapshot();
        writer = std::move (writerThread);
    }
    writer->stop();
    writer.reset();
    eventRing.reset();
    videoRing.reset();

    // Out of the table under the lock; closed and joined after it is released, so a
    // reader that needs the lock to finish its upgrade is never waited for under it.
    std::vector<std::unique_ptr<Connection>> dropped;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        for (auto& entry : connections)
            dropped.push_back (std::move (entry.second));
        connections.clear();
        for (auto& connection : retired)
            dropped.push_back (std::move (connection));
        retired.clear();
        connectionCount = 0;
    }
    port = 0;
    for (auto& connection : dropped)
        connection->beginClosing();
    for (auto& connection : dropped)
        connection->reader->stopThread (1000);
    dropped.clear();

    Logger::info ("VisualizationEventServer: stopped");
}

void VisualizationEventServer::setSendTimeout (juce::StreamingSocket& socket)
{
    const int handle = socket.getRawSocketHandle();
    if (handle < 0)
        return;
    timeval timeout {};
    timeout.tv_sec = 0;
    timeout.tv_usec = 500000;
    ::setsockopt (handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    const int sendBuffer = 524288;
    ::setsockopt (handle, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof (sendBuffer));
    const int noDelay = 1;
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));
    // Writes pass MSG_NOSIGNAL, so a peer that has gone never raises SIGPIPE.
}

void VisualizationEventServer::handleNewConnection (std::unique_ptr<juce::StreamingSocket> socket)
{
    // A client whose reader has left frees its slot at once, though its entry leaves the
    // table only when the message thread gets to it: one that comes right after another
    // left is served.
    int held = 0;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        for (const auto& entry : connections)
            if (entry.second->holdsSlot)
                ++held;
    }
    if (held >= options.maxConnections)
    {
        Logger::throttled ("ws-max-connections", 5000,
                           "VisualizationEventServer: connection limit (" + juce::String (options.maxConnections)
                               + ") reached, refusing a client");
        const auto busy = plainAnswer (503, "Service Unavailable");
        setSendTimeout (*socket);
        (void) kavrodaw::writeAll (*socket, busy.toRawUTF8(), busy.getNumBytesAsUTF8()); // the refused peer may be gone
        return;
    }

    setSendTimeout (*socket);
    const auto id = juce::Uuid().toString();
    auto connection = std::make_unique<Connection> (id, std::move (socket), *this);
    // Counted and told once its upgrade is accepted (the reader does that).
    const std::lock_guard<std::mutex> lock (connectionsMutex);
    auto& stored = connections[id];
    stored = std::move (connection);
    stored->reader->startThread();
}

void VisualizationEventServer::addClientWaiter (juce::Thread* thread)
{
    const std::lock_guard<std::mutex> lock (waitersMutex);
    if (std::find (clientWaiters.begin(), clientWaiters.end(), thread) == clientWaiters.end())
        clientWaiters.push_back (thread);
}

void VisualizationEventServer::removeClientWaiter (juce::Thread* thread)
{
    const std::lock_guard<std::mutex> lock (waitersMutex);
    clientWaiters.erase (std::remove (clientWaiters.begin(), clientWaiters.end(), thread), clientWaiters.end());
}

void VisualizationEventServer::wakeClientWaiters()
{
    const std::lock_guard<std::mutex> lock (waitersMutex);
    for (auto* thread : clientWaiters)
        thread->notify();
}

void VisualizationEventServer::rebuildSocketSnapshot()
{
    int accepted = 0;
    for (const auto& entry : connections)
        if (entry.second->upgraded)
            ++accepted;
    connectionCount = accepted;

    if (writerThread == nullptr)
        return;
    auto& snapshot = writerThread->getInactiveSnapshot();
    snapshot.clear();
    for (const auto& entry : connections)
    {
        if (! entry.second->upgraded)
            continue;
        if (snapshot.count >= kMaxSockets)
        {
            Logger::throttled ("ws-max-sockets", 5000,
                               "VisualizationEventServer: kMaxSockets (" + juce::String (kMaxSockets)
                                   + ") exceeded, some clients will not receive broadcasts");
            break;
        }
        snapshot.sockets[(size_t) snapshot.count++] = entry.second->socket;
    }
    writerThread->commitSnapshot();
}

void VisualizationEventServer::removeConnection (const juce::String& clientId)
{
    int remaining = 0;
    bool wasAccepted = false;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        const auto found = connections.find (clientId);
        if (found != connections.end())
        {
            auto connection = std::move (found->second);
            connections.erase (found);
            wasAccepted = connection->accepted;
            rebuildSocketSnapshot();
            // Out of the snapshot first; its socket is closed only when the last holder lets go.
            connection->beginClosing();
            retired.push_back (std::move (connection));
        }
        remaining = connectionCount.load();
    }
    reapRetired();
    if (! wasAccepted)
        return; // a refused or abandoned upgrade: never counted, so not told either

    Logger::info ("VisualizationEventServer: client disconnected (id=" + shortId (clientId)
                  + ", remaining=" + juce::String (remaining) + ")");
    emitDebug ("WS_DISCONNECT", "Client " + shortId (clientId) + " (remaining: " + juce::String (remaining) + ")");
}

void VisualizationEventServer::reapRetired()
{
    std::vector<std::unique_ptr<Connection>> finished;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        for (auto it = retired.begin(); it != retired.end();)
        {
            if (! (*it)->reader->isThreadRunning())
            {
                finished.push_back (std::move (*it));
                it = retired.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    finished.clear();
}

void VisualizationEventServer::dispatchMessage (const juce::String& clientId, const juce::String& text)
{
    if (onMessage)
        onMessage (clientId, text);

    const auto type = parseMessageType (text);
    if (type == "input.mouse")
    {
        MouseEvent event;
        if (! parseMouseEvent (text, event))
            Logger::throttled ("ws-unusable-input", 5000, "VisualizationEventServer: ignored an input message without an action");
        else if (onMouseInput)
            onMouseInput (clientId, event);
    }
    else if (type == "input.gesture")
    {
        GestureEvent event;
        if (! parseGestureEvent (text, event))
            Logger::throttled ("ws-unusable-input", 5000, "VisualizationEventServer: ignored an input message without a gesture");
        else if (onGestureInput)
            onGestureInput (clientId, event);
    }
    else
    {
        Logger::throttled ("ws-ignored-message", 5000,
                           "VisualizationEventServer: ignored a client message that is not an input message");
    }
}

void VisualizationEventServer::emitDebug (const juce::String& tag, const juce::String& message)
{
    if (! onDebugEvent)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        onDebugEvent (tag, message);
        return;
    }
    postWhileAlive (aliveFlag, [callback = onDebugEvent, tag, message] { callback (tag, message); });
}

void VisualizationEventServer::broadcastRaw (const void* data, int size)
{
    if (eventRing != nullptr && ! eventRing->tryWrite (data, size))
        Logger::throttled ("ws-ring-drop", 2000,
                           "VisualizationEventServer: broadcast ring full, frame dropped (" + juce::String (size) + " bytes)");
}

void VisualizationEventServer::broadcastVideoRaw (const void* data, int size)
{
    if (videoRing != nullptr && ! videoRing->tryWrite (data, size))
        Logger::throttled ("ws-video-ring-drop", 2000,
                           "VisualizationEventServer: video ring full, frame dropped (" + juce::String (size) + " bytes)");
}

void VisualizationEventServer::broadcastEvent (const juce::String& json)
{
    const auto frame = kavrodaw::encodeTextFrame (json);
    broadcastRaw (frame.getData(), (int) frame.getSize());
}

void VisualizationEventServer::broadcastTransportState (bool playing, bool recording, double positionBeats, double bpm,
                                                        int timeSigNumerator, int timeSigDenominator, bool looping)
{
    broadcastEvent (buildTransportStateMessage (playing, recording, positionBeats, bpm, timeSigNumerator,
                                                timeSigDenominator, looping));
}

void VisualizationEventServer::broadcastWindowMetadata (const juce::Array<WindowInfo>& windows)
{
    broadcastEvent (buildWindowMetadataMessage (windows));
}

void VisualizationEventServer::sendTransportPosition (double beats)
{
    char text[protocol::transportPositionBufferBytes];
    const int length = formatTransportPosition (text, sizeof (text), beats);
    if (length <= 0)
        return;
    juce::uint8 frame[protocol::transportPositionBufferBytes + 10];
    const auto size = kavrodaw::encodeTextFrameRaw (text, (size_t) length, frame, sizeof (frame));
    if (size > 0)
        broadcastRaw (frame, (int) size);
}

void VisualizationEventServer::sendToClient (const juce::String& clientId, const juce::String& json)
{
    const auto frame = kavrodaw::encodeTextFrame (json);
    std::shared_ptr<juce::StreamingSocket> socket;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        const auto found = connections.find (clientId);
        if (found != connections.end() && found->second->upgraded)
            socket = found->second->socket;
    }
    if (socket == nullptr)
        return;
    const std::lock_guard<std::mutex> lock (sendMutex);
    (void) kavrodaw::writeAll (*socket, frame.getData(), frame.getSize()); // a failing client is noticed by its reader
}

void VisualizationEventServer::sendProjectSync (const juce::String& clientId, const ProjectSummary& project)
{
    sendToClient (clientId, buildProjectSyncMessage (project.name, project.bpm, project.timeSigNumerator,
                                                     project.timeSigDenominator, project.keyRoot, project.keyScale,
                                                     project.numTracks, buildTrackArray (project.tracks)));
}
} // namespace kavrodaw::spatial
