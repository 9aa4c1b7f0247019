#include "mcp/WebSocketTransport.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "app/SocketWrite.h"
#include "app/WebSocketFrame.h"
#include "mcp/JsonRpc.h"
#include "mcp/MCPServer.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <linux/sockios.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kavrodaw::mcp
{
namespace
{
    constexpr juce::uint16 closeNormal = 1000;
    constexpr juce::uint16 closeGoingAway = 1001;
    constexpr juce::uint16 closeProtocolError = 1002;
    constexpr juce::uint16 closeUnsupportedData = 1003;
    constexpr juce::uint16 closeInvalidPayload = 1007;
    constexpr juce::uint16 closePolicy = 1008;
    constexpr juce::uint16 closeTooBig = 1009;

    juce::String plainAnswer (int status, const juce::String& reason)
    {
        return "HTTP/1.1 " + juce::String (status) + " " + reason
               + "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    juce::String headerValue (const juce::StringArray& lines, const juce::String& name)
    {
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].startsWithIgnoreCase (name + ":"))
                return lines[i].fromFirstOccurrenceOf (":", false, false).trim();
        return {};
    }
} // namespace

//==============================================================================
class WebSocketTransport::Connection final : public std::enable_shared_from_this<Connection>
{
public:
    /** whenFinished is called on the reader thread once the connection has ended. */
    Connection (MCPServer& s, std::unique_ptr<juce::StreamingSocket> sock, int connectionNumber, std::function<void()> whenFinished)
        : server (s), socket (std::move (sock)), number (connectionNumber), reader (*this, connectionNumber),
          onFinished (std::move (whenFinished))
    {
    }

    ~Connection() { stop(); }

    void begin() { reader.startThread(); }

    void stop()
    {
        closing = true;
        // Unblocks a read or a write in progress on the reader or a worker; the lock is not needed for this.
        ::shutdown (socket->getRawSocketHandle(), SHUT_RDWR);
        readerWake.raise();
        reader.signalThreadShouldExit();
        reader.stopThread (15000);
        closeSocket();
    }

    bool isFinished() const { return finished.load(); }

    /** How long, all told, the reader has waited on the peer for the rest of its upgrade request,
        while it waits now and the peer has sent nothing it has not taken; otherwise 0. This judges
        the peer by what it sent: a request that came whole and waits for a reader slow to run, or a
        reader still to start, never counts as slow. */
    double getUpgradeWaitMs (double nowMs) const
    {
        if (upgraded.load() || finished.load())
            return 0;
        const std::lock_guard<std::mutex> guard (upgradeWaitLock);
        if (waitingForRequestSinceMs == 0)
            return 0;
        // The reader ends its wait before it closes the socket, so the socket is open here.
        int unread = 0;
        if (::ioctl (socket->getRawSocketHandle(), FIONREAD, &unread) != 0 || unread > 0)
            return 0;
        return requestWaitedMs + juce::jmax (0.0, nowMs - waitingForRequestSinceMs);
    }

    /** The reader's waiting when the peer has left its upgrade request unfinished (it trickles the
        request, or sends nothing) for longer than a moment of it, otherwise 0: such a one gives its
        place to a newcomer. */
    double getSlowUpgradeWaitMs (double nowMs) const
    {
        const auto waitedMs = getUpgradeWaitMs (nowMs);
        return waitedMs > slowUpgradeMs ? waitedMs : 0;
    }

    /** Any thread: sends one text frame unless the connection has closed. */
    void sendText (const juce::String& text)
    {
        if (text.isEmpty())
            return;
        const auto frame = encodeTextFrame (text);
        sendRaw (frame.getData(), frame.getSize());
    }

private:
    struct Reader final : juce::Thread
    {
        Reader (Connection& c, int number) : juce::Thread ("MCP-Reader-" + juce::String (number)), connection (c) {}
        void run() override { connection.run(); }
        Connection& connection;
    };

    /** Sends what the socket takes now and keeps the rest for the reader thread to send,
        so that no thread ever waits on a peer that reads slowly or not at all. A peer that
        lets too much pile up is cut off. */
    bool sendRaw (const void* data, size_t size)
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        if (socketClosed || stalled)
            return false;
        if (outbox.empty())
        {
            const auto sent = sendWithoutWaiting (data, size);
            if (sent < 0)
                return false;
            data = static_cast<const char*> (data) + sent;
            size -= (size_t) sent;
            if (size == 0)
                return true;
            outboxProgressMs = juce::Time::getMillisecondCounterHiRes();
        }
        if (outbox.size() + size > maxOutboxBytes())
        {
            stalled = true;
            return false;
        }
        outbox.append (static_cast<const char*> (data), size);
        readerWake.raise(); // the reader sends the rest as the socket takes it
        return true;
    }

    /** The bytes the socket took without waiting, or -1 when the connection failed. */
    ssize_t sendWithoutWaiting (const void* data, size_t size)
    {
        size_t total = 0;
        while (total < size)
        {
            const auto n = ::send (socket->getRawSocketHandle(), static_cast<const char*> (data) + total, size - total,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
            {
                total += (size_t) n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            return -1;
        }
        return (ssize_t) total;
    }

    /** Reader thread: sends what waits in the outbox as far as the socket takes it. False
        when the connection failed, too much waits, or nothing of it went for the request time-out. */
    bool flushOutbox()
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        if (stalled)
            return false;
        if (outbox.empty() || socketClosed)
            return true;
        const auto sent = sendWithoutWaiting (outbox.data(), outbox.size());
        if (sent < 0)
            return false;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (sent > 0)
        {
            outbox.erase (0, (size_t) sent);
            outboxProgressMs = now;
            return true;
        }
        return now - outboxProgressMs <= server.getOptions().requestTimeoutMs;
    }

    size_t maxOutboxBytes() const { return (size_t) server.getOptions().maxMessageBytes * 2 + 64 * 1024; }

    void sendClose (juce::uint16 status)
    {
        const auto frame = encodeCloseFrame (status);
        sendRaw (frame.getData(), frame.getSize());
    }

    void closeSocket()
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        if (! socketClosed)
        {
            socketClosed = true;
            socket->close();
        }
    }

    /** Reads what is there into buffer; false when the peer has gone. */
    bool readSome (juce::MemoryBlock& buffer, int waitMs)
    {
        const int ready = socket->waitUntilReady (true, waitMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            return true;
        char chunk[64 * 1024];
        const int n = socket->read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            return false;
        buffer.append (chunk, (size_t) n);
        lastHeardMs = juce::Time::getMillisecondCounterHiRes();
        return true;
    }

    bool handshake (juce::MemoryBlock& buffer)
    {
        const auto& options = server.getOptions();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.requestTimeoutMs;
        for (;;)
        {
            const auto text = jsonrpc::decodeMessage (buffer.getData(), buffer.getSize());
            const int end = text.indexOf ("\r\n\r\n");
            if (end >= 0 || (int) buffer.getSize() > options.maxHeaderBytes)
            {
                if (end < 0 || end + 4 > options.maxHeaderBytes)
                {
                    answer (plainAnswer (431, "Request Header Fields Too Large"));
                    return false;
                }
                // Bytes after the request belong to the first frame.
                const auto headerBytes = (size_t) text.substring (0, end + 4).getNumBytesAsUTF8();
                juce::MemoryBlock rest (static_cast<const char*> (buffer.getData()) + headerBytes, buffer.getSize() - headerBytes);
                buffer = rest;
                return upgrade (text.substring (0, end + 2));
            }
            if (closing || juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                answer (plainAnswer (408, "Request Timeout"));
                return false;
            }
            if (! waitForRequest (50) || ! readSome (buffer, 0))
                return false;
        }
    }

    /** Reader thread, before its upgrade: waits up to waitMs for the peer to send more of its
        request, keeping count of the time spent so; false when the socket failed. */
    bool waitForRequest (int waitMs)
    {
        {
            const std::lock_guard<std::mutex> guard (upgradeWaitLock);
            waitingForRequestSinceMs = juce::Time::getMillisecondCounterHiRes();
        }
        const int ready = socket->waitUntilReady (true, waitMs);
        {
            const std::lock_guard<std::mutex> guard (upgradeWaitLock);
            requestWaitedMs += juce::Time::getMillisecondCounterHiRes() - waitingForRequestSinceMs;
            waitingForRequestSinceMs = 0;
        }
        return ready >= 0;
    }

    void answer (const juce::String& text)
    {
        sendRaw (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    bool upgrade (const juce::String& request)
    {
        const auto lines = juce::StringArray::fromLines (request);
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
        if (requestLine.size() != 3 || requestLine[0] != "GET" || ! requestLine[2].startsWith ("HTTP/1."))
        {
            answer (plainAnswer (400, "Bad Request"));
            return false;
        }
        const auto host = headerValue (lines, "Host");
        const auto origin = headerValue (lines, "Origin");
        if (! kavrodaw::isLoopbackAuthority (host) || ! server.acceptsOrigin (origin, server.getWebSocketPort()))
        {
            Logger::throttled ("mcp.ws.refused", 5000, "MCP Server: refused a WebSocket caller that is not local (Host "
                                                           + host.substring (0, 100).quoted() + ")");
            answer (plainAnswer (403, "Forbidden"));
            return false;
        }
        const auto key = parseUpgradeRequest (request);
        if (key.isEmpty() || ! headerValue (lines, "Upgrade").containsIgnoreCase ("websocket"))
        {
            answer (plainAnswer (400, "Bad Request"));
            return false;
        }
        session = server.openSession (MCPSession::Transport::webSocket);
        if (session == nullptr)
        {
            answer (plainAnswer (503, "Service Unavailable"));
            return false;
        }

        auto response = buildUpgradeResponse (key).dropLastCharacters (2);
        const auto protocols = juce::StringArray::fromTokens (headerValue (lines, "Sec-WebSocket-Protocol"), ",", "");
        for (const auto& p : protocols)
            if (p.trim() == "mcp")
            {
                response << "Sec-WebSocket-Protocol: mcp\r\n";
                break;
            }
        response << "\r\n";
        answer (response);
        upgraded = true;

        std::weak_ptr<Connection> weak = shared_from_this();
        session->setWakeCallback ([weak] {
            if (auto c = weak.lock())
            {
                c->wakeFlag = true;
                c->readerWake.raise();
            }
        });
        return true;
    }

    /** Stops sending and reads what the peer still sends for a moment, so that a
        close frame or an error answer is not lost to a reset. */
    void lingerClose()
    {
        // What still waits to be sent goes first, for as long as the peer takes it.
        for (auto until = juce::Time::getMillisecondCounterHiRes() + 1000;
             ! closing && hasOutbox() && juce::Time::getMillisecondCounterHiRes() < until;)
        {
            if (! flushOutbox())
                break;
            (void) socket->waitUntilReady (false, 20);
        }
        ::shutdown (socket->getRawSocketHandle(), SHUT_WR);
        const auto until = juce::Time::getMillisecondCounterHiRes() + 1000;
        size_t drained = 0;
        char chunk[64 * 1024];
        bool readable = true; // until the peer ends its side, fails or sends too much
        const auto drainSome = [&]
        {
            if (! readable)
                return false;
            const int ready = socket->waitUntilReady (true, 50);
            if (ready == 0)
                return true;
            const int n = ready > 0 ? socket->read (chunk, (int) sizeof (chunk), false) : -1;
            drained += (size_t) juce::jmax (0, n);
            readable = n > 0 && drained < 16 * 1024 * 1024;
            return readable;
        };
        while (! closing && juce::Time::getMillisecondCounterHiRes() < until)
            if (! drainSome())
                break;

        // The end is queued behind what the system still holds for the peer, which sees it only
        // once it has read all that. A peer that takes none of it for the request time-out reads
        // nothing: its connection is reset rather than left to the system's retries, which would
        // keep it open for minutes and the peer waiting for an end that never comes. One that
        // reads a trickle holds this thread no longer than three time-outs in all.
        auto unsent = unsentBytes();
        const auto giveUpMs = juce::Time::getMillisecondCounterHiRes() + 3.0 * server.getOptions().requestTimeoutMs;
        for (auto progressMs = juce::Time::getMillisecondCounterHiRes(); unsent > 0 && ! closing;)
        {
            if (! drainSome())
                juce::Thread::sleep (50);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (const auto left = unsentBytes(); left < unsent)
            {
                unsent = left;
                progressMs = now;
            }
            else if (now - progressMs > server.getOptions().requestTimeoutMs)
                break;
            if (now > giveUpMs)
                break;
        }
        if (unsent > 0 && ! closing)
            resetOnClose();
    }

    /** Bytes the system holds for the peer that it has not acknowledged. */
    int unsentBytes() const
    {
        int queued = 0;
        return ::ioctl (socket->getRawSocketHandle(), SIOCOUTQ, &queued) == 0 ? juce::jmax (0, queued) : 0;
    }

    /** The close that follows resets the connection and throws away what waits to be sent. */
    void resetOnClose()
    {
        const linger abort { 1, 0 };
        ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
    }

    bool hasOutbox()
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        return ! outbox.empty() && ! stalled && ! socketClosed;
    }

    void dispatch (const juce::MemoryBlock& bytes)
    {
        juce::var message;
        juce::String refusal;
        if (server.parseMessage (bytes.getData(), bytes.getSize(), message, refusal).failed())
        {
            sendText (refusal);
            return;
        }
        std::weak_ptr<Connection> weak = shared_from_this();
        if (! server.submit (session, message, [weak] (juce::String reply) {
                if (auto c = weak.lock())
                    c->sendText (reply);
            }))
            sendText (MCPServer::errorReplyFor (message, MCPServer::serverBusy, "Server busy: too many requests queued"));
    }

    void flushNotifications()
    {
        wakeFlag = false;
        for (const auto& n : session->takeNotifications())
            sendText (n);
    }

    /** Reads frames until the connection ends; returns the close reason. */
    juce::String serve (juce::MemoryBlock& buffer)
    {
        const auto& options = server.getOptions();
        juce::MemoryBlock message;
        bool inMessage = false;
        auto lastPingMs = juce::Time::getMillisecondCounterHiRes();
        double partialSinceMs = 0;

        for (;;)
        {
            for (;;)
            {
                const auto decoded = decodeFrame (buffer.getData(), buffer.getSize());
                if (decoded.headerComplete
                    && decoded.declaredPayloadLength + (inMessage ? message.getSize() : 0) > (uint64_t) options.maxMessageBytes)
                {
                    sendClose (closeTooBig);
                    return "disconnected";
                }
                if (! decoded.ok)
                    break;
                buffer.removeSection (0, decoded.bytesUsed);
                const auto& frame = decoded.frame;
                if (! frame.masked)
                {
                    sendClose (closeProtocolError);
                    return "disconnected";
                }
                switch (frame.opcode)
                {
                    case WebSocketFrame::text:
                    case WebSocketFrame::continuation:
                        if ((frame.opcode == WebSocketFrame::text) == inMessage)
                        {
                            sendClose (closeProtocolError);
                            return "disconnected";
                        }
                        if (frame.opcode == WebSocketFrame::text)
                            message.reset();
                        message.append (frame.payload.getData(), frame.payload.getSize());
                        inMessage = ! frame.fin;
                        if (frame.fin)
                        {
                            // A text message must be UTF-8; one that is not ends the connection.
                            if (! OutsideText::isUtf8 (message.getData(), message.getSize()))
                            {
                                sendClose (closeInvalidPayload);
                                return "disconnected";
                            }
                            dispatch (message);
                        }
                        break;
                    case WebSocketFrame::binary:
                        sendClose (closeUnsupportedData);
                        return "disconnected";
                    case WebSocketFrame::close:
                        sendClose (closeNormal);
                        return "disconnected";
                    case WebSocketFrame::ping:
                    {
                        const auto pong = encodePongFrame (frame.payload);
                        sendRaw (pong.getData(), pong.getSize());
                        break;
                    }
                    case WebSocketFrame::pong:
                        break;
                    default:
                        sendClose (closeProtocolError);
                        return "disconnected";
                }
            }

            // A message may take its time between frames, but not more than the request time-out.
            const auto nowMs = juce::Time::getMillisecondCounterHiRes();
            if (buffer.getSize() == 0 && ! inMessage)
                partialSinceMs = 0;
            else if (partialSinceMs == 0)
                partialSinceMs = nowMs;
            else if (nowMs - partialSinceMs > options.requestTimeoutMs)
            {
                sendClose (closePolicy);
                return "disconnected";
            }

            if (closing || session->hasEnded())
            {
                sendClose (closeGoingAway);
                return "disconnected";
            }
            flushNotifications();
            if (! flushOutbox())
            {
                Logger::throttled ("mcp.ws.stalled", 5000, "MCP Server: closed a WebSocket connection that did not read its answers");
                dropped = true;
                return "disconnected";
            }

            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now - lastHeardMs > options.webSocketSilenceTimeoutMs)
            {
                sendClose (closeGoingAway);
                return "heartbeat_timeout";
            }
            if (now - lastPingMs >= options.webSocketPingIntervalMs)
            {
                lastPingMs = now;
                const auto ping = encodePingFrame ({});
                sendRaw (ping.getData(), ping.getSize());
            }
            if (! waitAndRead (buffer, msUntilNextDuty (now, lastPingMs, partialSinceMs)))
                return "disconnected";
        }
    }

    /** How long the reader may sleep before it has something to do by itself: a ping, the
        silence limit, a message or an outbox that took too long. Everything else wakes it. */
    int msUntilNextDuty (double now, double lastPingMs, double partialSinceMs)
    {
        if (wakeFlag)
            return 0;
        const auto& options = server.getOptions();
        auto due = juce::jmin (lastPingMs + options.webSocketPingIntervalMs, lastHeardMs + options.webSocketSilenceTimeoutMs);
        if (partialSinceMs != 0)
            due = juce::jmin (due, partialSinceMs + options.requestTimeoutMs);
        {
            const std::lock_guard<std::mutex> guard (writeLock);
            if (! outbox.empty())
                due = juce::jmin (due, outboxProgressMs + options.requestTimeoutMs);
        }
        // One millisecond past the moment, so that the check it wakes for finds it passed.
        return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), std::ceil (due - now) + 1.0);
    }

    /** Sleeps until the peer sends, the socket takes more of a waiting outbox, the
        connection is woken (a notification, an answer queued, a stop) or waitMs passes;
        then reads what is there into buffer. False when the peer has gone. */
    bool waitAndRead (juce::MemoryBlock& buffer, int waitMs)
    {
        if (! readerWake.isValid())
            return readSome (buffer, juce::jmin (waitMs, 20));
        const short out = hasOutbox() ? POLLOUT : 0;
        pollfd watched[2] = { { socket->getRawSocketHandle(), (short) (POLLIN | out), 0 }, { readerWake.fd(), POLLIN, 0 } };
        const int ready = ::poll (watched, 2, waitMs);
        if (ready < 0)
            return errno == EINTR;
        if ((watched[1].revents & POLLIN) != 0)
            readerWake.take();
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
            return true;
        return readSome (buffer, 0);
    }

    void run()
    {
        if (const auto& starting = server.getOptions().onWebSocketReaderStarting)
            starting (number);
        lastHeardMs = juce::Time::getMillisecondCounterHiRes();
        juce::MemoryBlock buffer;
        if (handshake (buffer))
        {
            const auto reason = serve (buffer);
            session->setWakeCallback ({});
            server.closeSession (session->id, reason);
        }
        if (dropped)
        {
            // What waits for a peer that reads nothing is thrown away: the close resets the connection
            // at once rather than leaving the kernel to offer it for minutes.
            resetOnClose();
        }
        else
            lingerClose();
        closeSocket();
        finished = true;
        if (onFinished)
            onFinished();
    }

    MCPServer& server;
    std::unique_ptr<juce::StreamingSocket> socket;
    const int number;
    Reader reader;
    std::function<void()> onFinished;
    std::shared_ptr<MCPSession> session;
    std::mutex writeLock;
    bool socketClosed = false;
    std::string outbox;            // bytes the socket did not take yet, in order
    double outboxProgressMs = 0;   // when the outbox last shrank, or began
    bool stalled = false;          // too much waited: nothing more is queued
    bool dropped = false;          // reader thread: closed for not reading
    static constexpr double slowUpgradeMs = 100;
    mutable std::mutex upgradeWaitLock;
    double waitingForRequestSinceMs = 0; // while the reader waits for more of the upgrade request
    double requestWaitedMs = 0;          // the reader's earlier waits for it, all told
    std::atomic<bool> upgraded { false };
    std::atomic<bool> closing { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> wakeFlag { false };
    kavrodaw::PollWake readerWake; // raised for a notification, an outbox to send, or a stop
    double lastHeardMs = 0;
};

//==============================================================================
class WebSocketTransport::AcceptThread final : public juce::Thread
{
public:
    explicit AcceptThread (WebSocketTransport& t) : juce::Thread ("MCP-Accept"), transport (t) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            transport.reapFinished();
            if (! waitForCaller())
                continue;
            std::unique_ptr<juce::StreamingSocket> client (transport.listener->waitForNextConnection());
            if (client == nullptr)
                continue;

            // At the limit, one whose peer leaves its upgrade request unfinished (it trickles the
            // request, or sends nothing) while its reader waits for more gives its place, the one
            // waited on longest first; a connection that upgraded, or whose request came and waits
            // for its reader, keeps its place whatever it does. The newcomer waits for such a place,
            // long enough for a loaded machine, before it is turned away.
            std::shared_ptr<Connection> givesWay;
            bool admitted = false;
            for (const auto until = juce::Time::getMillisecondCounterHiRes() + lateAdmissionWaitMs;;)
            {
                {
                    const std::lock_guard<std::mutex> guard (transport.connectionsLock);
                    auto& connections = transport.connections;
                    if ((int) connections.size() >= transport.server.getOptions().maxConnectionsPerTransport)
                    {
                        const auto now = juce::Time::getMillisecondCounterHiRes();
                        auto slowest = connections.end();
                        double slowestWaitMs = 0;
                        for (auto it = connections.begin(); it != connections.end(); ++it)
                            if (const auto waitMs = (*it)->getSlowUpgradeWaitMs (now); waitMs > slowestWaitMs)
                            {
                                slowest = it;
                                slowestWaitMs = waitMs;
                            }
                        if (slowest != connections.end())
                        {
                            givesWay = *slowest;
                            connections.erase (slowest);
                        }
                    }
                    if ((int) connections.size() < transport.server.getOptions().maxConnectionsPerTransport)
                    {
                        auto connection = std::make_shared<Connection> (transport.server, std::move (client),
                                                                         transport.nextConnectionNumber++,
                                                                         [&wake = transport.wake] { wake.raise(); });
                        connections.push_back (connection);
                        connection->begin();
                        admitted = true;
                    }
                }
                if (admitted || threadShouldExit() || juce::Time::getMillisecondCounterHiRes() > until)
                    break;
                juce::Thread::sleep (10);
                transport.reapFinished();
            }
            if (! admitted)
            {
                const auto busy = plainAnswer (503, "Service Unavailable");
                kavrodaw::writeAll (*client, busy.toRawUTF8(), busy.getNumBytesAsUTF8());
                client->close();
                Logger::throttled ("mcp.ws.full", 5000, "MCP Server: every WebSocket connection is in use; answered 503");
            }
            if (givesWay != nullptr)
            {
                Logger::throttled ("mcp.ws.slow", 5000, "MCP Server: closed a WebSocket connection slow to send its upgrade request");
                givesWay->stop();
            }
        }
    }

private:
    /** Sleeps until a caller is waiting to be accepted (true) or the transport wakes this
        thread to stop or to reap ended connections (false); never wakes by itself. */
    bool waitForCaller()
    {
        pollfd watched[2] = { { transport.listener->getRawSocketHandle(), POLLIN, 0 }, { transport.wake.fd(), POLLIN, 0 } };
        const int ready = ::poll (watched, transport.wake.isValid() ? 2 : 1, transport.wake.isValid() ? -1 : 100);
        if (ready <= 0)
            return false;
        if ((watched[1].revents & POLLIN) != 0)
            transport.wake.take();
        if ((watched[0].revents & (POLLERR | POLLNVAL)) != 0)
        {
            // A listener that failed would be reported ready for ever: stop watching it.
            Logger::warning ("MCP Server: the WebSocket listener failed; no new connections are taken");
            signalThreadShouldExit();
            return false;
        }
        return (watched[0].revents & POLLIN) != 0 && ! threadShouldExit();
    }

    static constexpr double lateAdmissionWaitMs = 1000;
    WebSocketTransport& transport;
};

//==============================================================================
WebSocketTransport::WebSocketTransport (MCPServer& s) : server (s) {}

WebSocketTransport::~WebSocketTransport()
{
    stop();
}

juce::Result WebSocketTransport::start (int wantedPort)
{
    listener = std::make_unique<juce::StreamingSocket>();
    if (! listener->createListener (wantedPort, "127.0.0.1"))
    {
        listener.reset();
        return juce::Result::fail ("cannot listen on 127.0.0.1:" + juce::String (wantedPort) + " (is the port in use?)");
    }
    port = listener->getBoundPort();
    acceptThread = std::make_unique<AcceptThread> (*this);
    acceptThread->startThread();
    return juce::Result::ok();
}

void WebSocketTransport::stop()
{
    if (acceptThread != nullptr)
    {
        acceptThread->signalThreadShouldExit();
        wake.raise();
        if (! acceptThread->stopThread (5000))
            Logger::warning ("MCP Server: the WebSocket accept thread did not end when asked and was killed");
    }
    acceptThread.reset();
    if (listener != nullptr)
        listener->close();
    listener.reset();

    std::vector<std::shared_ptr<Connection>> all;
    {
        const std::lock_guard<std::mutex> guard (connectionsLock);
        all.swap (connections);
    }
    for (auto& c : all)
        c->stop();
    port = 0;
}

void WebSocketTransport::reapFinished()
{
    std::vector<std::shared_ptr<Connection>> done;
    {
        const std::lock_guard<std::mutex> guard (connectionsLock);
        for (auto it = connections.begin(); it != connections.end();)
        {
            if ((*it)->isFinished())
            {
                done.push_back (*it);
                it = connections.erase (it);
            }
            else
                ++it;
        }
    }
    for (auto& c : done)
        c->stop();
}
} // namespace kavrodaw::mcp
