#include "McpHarness.h"

#include "ai/chat/AICommandProcessor.h"
#include "cloud/LLMClient.h"

#include "support/FindNode.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#ifndef KAVRO_MCP_CLIENT_CHECK_DIR
#error "KAVRO_MCP_CLIENT_CHECK_DIR must name tests/mcp/client"
#endif

namespace kavrodaw::test
{
// The official MCP client drives the server over both transports: initialize,
// the tool list, set_tempo, an unknown tool, a resource, and a chat trace event
// arriving as a notification when a chat request starts.
TEST (McpOfficialClient, DrivesTheServerOverBothTransports)
{
    const auto node = findNode();
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed: the official-client check needs node (scripts/bootstrap.sh)";
    const juce::File dir (KAVRO_MCP_CLIENT_CHECK_DIR);
    if (! dir.getChildFile ("node_modules/@modelcontextprotocol/sdk/package.json").existsAsFile()
        || ! dir.getChildFile ("node_modules/ws/package.json").existsAsFile())
        GTEST_SKIP() << "the MCP client packages are not installed in " << dir.getFullPathName()
                     << " (scripts/bootstrap.sh runs npm ci there)";

    McpHarness h;
    const double tempoBefore = h.project->getTempo();
    ASSERT_NE (tempoBefore, 128.0);

    int answered = 0;
    // The chat reports to the server's bus, as in the editor; its model answers
    // at once through the client's request hook, so no request leaves the process.
    ai::AICommandProcessor chat (*h.project, h.executor, nullptr, nullptr);
    chat.traceListener = &h.server->eventBus();
    cloud::LLMClient::setPerformRequestHook ([] (const juce::String&)
                                                  { return cloud::LLMClient::Response { true, "It sounds balanced.", {} }; });
    struct HookGuard
    {
        ~HookGuard() { cloud::LLMClient::clearPerformRequestHook(); }
    } hookGuard;

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { node, dir.getChildFile ("check-client.mjs").getFullPathName(),
                                                  juce::String (h.server->getWebSocketPort()),
                                                  juce::String (h.server->getHttpPort()) }));
    // A chat request every 100 ms until the agent has seen one after subscribing.
    auto lastAsk = juce::Time::getMillisecondCounter() - 1000;
    const bool ended = pumpUntil ([&] {
        if (juce::Time::getMillisecondCounter() - lastAsk >= 100)
        {
            lastAsk = juce::Time::getMillisecondCounter();
            chat.processCommand ("  how does the mix sound to you? ", [&answered] (bool ok, juce::String text)
                                 { answered += ok && text == "It sounds balanced." ? 1 : 0; });
        }
        return ! child.isRunning();
    }, 60000);
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (ended) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("ALL CHECKS PASSED")) << output;
    EXPECT_GT (answered, 0);

    // One call, one undo step.
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 128.0);
    EXPECT_EQ (h.executor.getUndoDescription(), "Set tempo");
    EXPECT_TRUE (h.executor.undo());
    EXPECT_DOUBLE_EQ (h.project->getTempo(), tempoBefore);
    EXPECT_FALSE (h.undoManager.canUndo());
}
} // namespace kavrodaw::test
