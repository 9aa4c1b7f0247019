#pragma once

#include "net/HttpServer.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kavrodaw::mcp
{
class MCPServer;

/** The streamable HTTP transport on 127.0.0.1: POST "/mcp" carries JSON-RPC
    (the session in "Mcp-Session-Id", given out by initialize), GET opens the
    session's event stream, DELETE ends the session. */
class HttpTransport final : private net::HttpServer::Handler
{
public:
    explicit HttpTransport (MCPServer& server);
    ~HttpTransport() override;

    [[nodiscard]] juce::Result start (int port);
    void stop();
    int getPort() const noexcept { return httpServer.getPort(); }

private:
    std::optional<net::HttpResponse> screen (net::HttpRequest& request, int64_t& bodyCap) override;
    net::HttpResponse handle (net::HttpRequest& request) override;

    net::HttpResponse post (net::HttpRequest& request);

    MCPServer& server;
    net::HttpServer httpServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpTransport)
};
} // namespace kavrodaw::mcp
