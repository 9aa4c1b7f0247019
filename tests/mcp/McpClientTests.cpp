#include "McpHarness.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#ifndef KAVRO_MCP_CLIENT_CHECK_DIR
#error "KAVRO_MCP_CLIENT_CHECK_DIR must name tests/mcp/client"
#endif

namespace kavrodaw::test
{
namespace
{
    juce::String findNode()
    {
        for (const auto* dir : { "/usr/bin", "/usr/local/bin", "/bin" })
            for (const auto* exe : { "node", "nodejs" })
                if (juce::File (juce::String (dir) + "/" + exe).existsAsFile())
                    return juce::String (dir) + "/" + exe;
        return {};
    }
} // namespace

// The official MCP client drives the server over both transports: initialize,
// the tool list, set_tempo, an unknown tool, a resource, and a chat trace event
// arriving as a notification (fed to the bus here, where the chat would feed it).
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

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { node, dir.getChildFile ("check-client.mjs").getFullPathName(),
                                                  juce::String (h.server->getWebSocketPort()),
                                                  juce::String (h.server->getHttpPort()) }));
    const bool ended = pumpUntil ([&] {
        engine::ai::AITraceEvent prompt;
        prompt.type = engine::ai::AITraceEvent::userPrompt;
        prompt.label = "Make a beat";
        prompt.payload = "make a beat at 128";
        h.server->eventBus().onAITraceEvent (prompt);
        return ! child.isRunning();
    }, 60000);
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (ended) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("ALL CHECKS PASSED")) << output;

    // One call, one undo step.
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 128.0);
    EXPECT_EQ (h.executor.getUndoDescription(), "Set tempo");
    EXPECT_TRUE (h.executor.undo());
    EXPECT_DOUBLE_EQ (h.project->getTempo(), tempoBefore);
    EXPECT_FALSE (h.undoManager.canUndo());
}
} // namespace kavrodaw::test
