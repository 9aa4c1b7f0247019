#include "mcp/HttpTransport.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "mcp/JsonRpc.h"
#include "mcp/MCPServer.h"

#include <future>

namespace kavrodaw::mcp
{
namespace
{
    net::HttpResponse jsonText (int status, const juce::String& text)
    {
        net::HttpResponse r;
        r.status = status;
        r.body = text.toStdString();
        return r;
    }

    net::HttpResponse rpcError (int status, int code, const juce::String& message)
    {
        return jsonText (status, MCPServer::errorReply ({}, code, message));
    }

    /** A session's notifications as server-sent events, until the session or the server ends. */
    class EventStream final : public net::ResponseStream
    {
    public:
        explicit EventStream (std::shared_ptr<MCPSession> s) : session (std::move (s)), use (*session) {}

        bool next (std::string& out, const std::function<bool()>& peerGone) override
        {
            for (;;)
            {
                if (stopping || session->hasEnded() || peerGone())
                    return false;
                const auto items = session->waitForNotifications (1000);
                session->touch();
                for (const auto& item : items)
                    out += "event: message\ndata: " + item.toStdString() + "\n\n";
                if (! out.empty())
                    return true;
                if (++idleSeconds >= 15)
                {
                    idleSeconds = 0;
                    out = ": keep-alive\n\n";
                    return true;
                }
            }
        }

        void finished() override {}
        void stopSoon() override
        {
            stopping = true;
            session->end();
        }

    private:
        std::shared_ptr<MCPSession> session;
        const MCPSession::Use use;
        std::atomic<bool> stopping { false };
        int idleSeconds = 0;
    };
} // namespace

HttpTransport::HttpTransport (MCPServer& s) : server (s) {}

HttpTransport::~HttpTransport()
{
    stop();
}

juce::Result HttpTransport::start (int port)
{
    net::HttpServer::Options o;
    o.port = port;
    o.maxConnections = server.getOptions().maxConnectionsPerTransport;
    o.idleTimeoutSeconds = juce::jmax (1, server.getOptions().requestTimeoutMs / 1000);
    // Room for far more than the header limit, so that the whole of an oversized header block is read
    // and the screen answers it. When libmicrohttpd itself gives up on a block it closes with bytes
    // unread, and the reset that follows can reach the caller before the answer does. The pool is
    // mapped lazily, so an idle connection costs little of it.
    o.connectionMemoryBytes = (size_t) juce::jmax (1024 * 1024, server.getOptions().maxHeaderBytes * 64);
    o.totalBodyBudgetBytes = server.getOptions().maxMessageBytes * 4;
    return httpServer.start (o, *this);
}

void HttpTransport::stop()
{
    httpServer.stop();
}

std::optional<net::HttpResponse> HttpTransport::screen (net::HttpRequest& request, int64_t& bodyCap)
{
    size_t headerBytes = request.method.size() + request.path.size() + 12;
    for (const auto& [name, value] : request.headers)
        headerBytes += name.size() + value.size() + 4;
    if (headerBytes > (size_t) server.getOptions().maxHeaderBytes)
        return rpcError (431, MCPServer::invalidRequest, "Request header fields too large");

    const auto host = juce::String (request.header ("host"));
    const auto origin = juce::String (request.header ("origin"));
    if (! kavrodaw::isLoopbackAuthority (host) || ! server.acceptsOrigin (origin, getPort()))
    {
        Logger::throttled ("mcp.http.refused", 5000, "MCP Server: refused an HTTP caller that is not local (Host "
                                                         + host.substring (0, 100).quoted() + ")");
        return rpcError (403, MCPServer::invalidRequest, "Forbidden: only local callers may use this server");
    }
    if (request.path != "/mcp")
        return rpcError (404, MCPServer::invalidRequest, "Not found: the endpoint is /mcp");

    if (request.method == "POST")
    {
        if (request.header ("content-length").empty())
            return rpcError (411, MCPServer::invalidRequest, "Length required");
        const auto type = juce::String (request.header ("content-type")).toLowerCase();
        if (! type.startsWith ("application/json"))
            return rpcError (415, MCPServer::invalidRequest, "Unsupported media type: send application/json");
        bodyCap = server.getOptions().maxMessageBytes;
        return std::nullopt;
    }
    if (request.method == "GET" || request.method == "DELETE")
    {
        bodyCap = 0;
        return std::nullopt;
    }
    auto refused = rpcError (405, MCPServer::invalidRequest, "Method not allowed");
    refused.headers.push_back ({ "Allow", "GET, POST, DELETE" });
    return refused;
}

net::HttpResponse HttpTransport::handle (net::HttpRequest& request)
{
    if (request.method == "POST")
        return post (request);

    const auto id = juce::String (request.header ("mcp-session-id"));
    if (id.isEmpty())
        return rpcError (400, MCPServer::invalidRequest, "Bad request: Mcp-Session-Id is missing");
    auto session = server.sessionTable().find (id);
    if (session == nullptr)
        return rpcError (404, MCPServer::invalidRequest, "Unknown session");

    if (request.method == "DELETE")
    {
        server.closeSession (id, "disconnected");
        net::HttpResponse r;
        r.status = 200;
        return r;
    }

    // GET: the session's notifications as an event stream, kept open past the idle time-out.
    net::HttpServer::holdConnection (request.connection, true, 0);
    net::HttpResponse r;
    r.status = 200;
    r.contentType = "text/event-stream";
    r.stream = std::make_shared<EventStream> (session);
    return r;
}

net::HttpResponse HttpTransport::post (net::HttpRequest& request)
{
    juce::var message;
    juce::String refusal;
    if (server.parseMessage (request.body.data(), request.body.size(), message, refusal).failed())
        return jsonText (400, refusal);

    const auto id = juce::String (request.header ("mcp-session-id"));
    std::shared_ptr<MCPSession> session;
    bool opened = false;
    if (id.isEmpty())
    {
        if (! message.isObject() || message["method"].toString() != "initialize")
            return rpcError (400, MCPServer::invalidRequest, "Bad request: Mcp-Session-Id is missing");
        session = server.openSession (MCPSession::Transport::http);
        if (session == nullptr)
            return jsonText (503, MCPServer::errorReplyFor (message, MCPServer::serverBusy, "Server busy: too many sessions"));
        opened = true;
    }
    else
    {
        session = server.sessionTable().find (id);
        if (session == nullptr)
            return rpcError (404, MCPServer::invalidRequest, "Unknown session");
    }

    const MCPSession::Use use (*session);
    auto promise = std::make_shared<std::promise<juce::String>>();
    auto future = promise->get_future();
    if (! server.submit (session, message, [promise] (juce::String reply) { promise->set_value (reply); }))
    {
        if (opened)
            server.sessionTable().remove (session->id);
        return jsonText (503, MCPServer::errorReplyFor (message, MCPServer::serverBusy, "Server busy: too many requests queued"));
    }
    const auto reply = future.get();

    if (opened && ! session->isInitialised())
        server.sessionTable().remove (session->id);

    net::HttpResponse r;
    if (reply.isEmpty())
    {
        r.status = 202;
        r.contentType = "application/json";
    }
    else
    {
        r = jsonText (200, reply);
    }
    if (opened && session->isInitialised())
        r.headers.push_back ({ "Mcp-Session-Id", session->id.toStdString() });
    return r;
}
} // namespace kavrodaw::mcp
