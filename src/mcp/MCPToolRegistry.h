#pragma once

#include "ai/registry/ArgumentCheck.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::ai
{
class ActionRegistry;
}

namespace kavrodaw::mcp
{
/** What an agent asks of a screenshot. */
struct ScreenshotOptions
{
    /** Empty: the main window. */
    juce::String componentId;
    /** Empty: a generated name. */
    juce::String fileName;
    bool useNativeCapture = false;
    /** 0 or less: no limit. */
    int maxWidth = 0;
    int maxHeight = 0;
    int delayMs = 0;
    bool inlineImage = false;
    bool forceForeground = false;
    bool useScreenCompositor = false;
};

struct ScreenshotResult
{
    bool success = false;
    juce::String path;
    int imageWidth = 0;
    int imageHeight = 0;
    int componentWidth = 0;
    int componentHeight = 0;
    juce::int64 pngSizeBytes = 0;
    /** Filled only for an inline image. */
    juce::MemoryBlock pngData;
    juce::String error;
};

/** What a key handed to the editor did: done, with what it did in words (empty for a plain
    "Done"), or not done, with why. */
struct KeyPressAnswer
{
    bool done = true;
    juce::String text;
};

/** The user-interface tools' way into the editor. The server calls these on the
    message thread only. */
class MCPUIActionListener
{
public:
    virtual ~MCPUIActionListener() = default;
    virtual void toggleMixer() = 0;
    virtual void toggleDebugConsole() = 0;
    virtual void toggleDebugWindow() = 0;
    virtual void toggleVeriZudoz() = 0;
    virtual void toggleGamePanel() = 0;
    virtual void toggleSampleBrowser() = 0;
    virtual void toggleAICommandPanel() = 0;
    virtual void toggleGeneratePanel() = 0;
    virtual void openPluginLibrary() = 0;
    /** Resizes the main window, bounded by what its screen shows and by the
        window's own limits; the answer for the agent (the size it got, and why
        when that is not the size asked for), or empty for a plain "Done". */
    virtual juce::String resizeMainWindow (int width, int height) = 0;
    virtual juce::String getComponentTree() = 0;
    /** Hands the key to the main editor as though it were typed there: what it did (an undo or
        redo names its step), or that it did not do what it does and why (an undo or redo refused
        or with no step to take, a key nothing took). */
    virtual KeyPressAnswer simulateKeyPress (const juce::String& description) = 0;
    virtual ScreenshotResult takeScreenshot (const ScreenshotOptions& options) = 0;
};

/** The tools the server offers besides the registry's (whose daw/... tools are listed
    to agents only): the emergency stop it carries out itself and the thirteen "ui/..."
    tools that go to the listener. */
class MCPToolRegistry final
{
public:
    explicit MCPToolRegistry (ai::ActionRegistry& registry);

    /** The editor's adapter while one exists; null otherwise. Message thread only. */
    MCPUIActionListener* uiListener = nullptr;

    ai::ActionRegistry& getActionRegistry() noexcept { return registry; }

    /** The server's own switch: it stops the transport and refuses every edit from then on. */
    static constexpr const char* emergencyStopTool = "daw/emergencyStop";

    static bool isUiTool (const juce::String& name);
    /** The emergency stop or one of the ui tools. */
    static bool isOwnTool (const juce::String& name);

    /** An own tool's arguments held to the schema it publishes, as the registry's tools are. */
    static ai::tools::CheckedArguments checkOwnToolArguments (const juce::String& name, const juce::var& args);

    /** The MCP tool list: {"name", "description", "inputSchema"} for every tool,
        the registry's sorted by name, then the emergency stop and the ui tools. */
    juce::var listTools() const;

private:
    ai::ActionRegistry& registry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MCPToolRegistry)
};
} // namespace kavrodaw::mcp
