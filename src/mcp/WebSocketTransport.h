#pragma once

#include "app/PollWake.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::mcp
{
class MCPServer;

/** The WebSocket transport: a listener on 127.0.0.1 ("MCP-Accept") and one
    reader thread per connection ("MCP-Reader-" plus a number), each connection
    one session. Answers the "mcp" subprotocol, pings every 15 s and closes a
    connection silent for 45 s. No thread waits on a slow reader: what a peer has
    not taken waits at its connection, which closes when it takes nothing for the
    request time-out or lets more than two messages' worth pile up. At the
    connection limit, one whose peer leaves its upgrade request unfinished while
    its reader waits a moment for the rest gives its place to a newcomer. A reader sleeps until its peer sends, its
    session has news, an answer waits to be sent, it is stopped, or its next ping
    or time limit is due. */
class WebSocketTransport final
{
public:
    explicit WebSocketTransport (MCPServer& server);
    ~WebSocketTransport();

    [[nodiscard]] juce::Result start (int port);
    void stop();
    int getPort() const noexcept { return port.load(); }

    class Connection;

private:
    class AcceptThread;
    void reapFinished();

    MCPServer& server;
    std::unique_ptr<juce::StreamingSocket> listener;
    std::unique_ptr<AcceptThread> acceptThread;
    std::atomic<int> port { 0 };
    std::mutex connectionsLock;
    std::vector<std::shared_ptr<Connection>> connections;
    int nextConnectionNumber = 1;
    /** Wakes the accept thread to stop, or to reap a connection that has ended. */
    kavrodaw::PollWake wake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebSocketTransport)
};
} // namespace kavrodaw::mcp
