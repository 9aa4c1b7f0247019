#pragma once

#include "mcp/MCPToolRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
class MainEditor;
}

namespace kavrodaw::ui
{
/** The MCP server's way into the editor: forwards the panel toggles, resizes
    the main window, describes the component tree, hands simulated key presses
    to the editor and captures the window or one component to a PNG file.
    Registers itself as the tool registry's user-interface listener for its
    lifetime. Message thread only.
*/
class MainEditorMCPAdapter final : public mcp::MCPUIActionListener
{
public:
    MainEditorMCPAdapter (MainEditor& editor, mcp::MCPToolRegistry& registry);
    ~MainEditorMCPAdapter() override;

    void toggleMixer() override;
    void toggleDebugConsole() override;
    void toggleDebugWindow() override;
    void toggleVeriZudoz() override;
    void toggleGamePanel() override;
    void toggleSampleBrowser() override;
    void toggleAICommandPanel() override;
    void toggleGeneratePanel() override;
    void openPluginLibrary() override;
    juce::String resizeMainWindow (int width, int height) override;
    juce::String getComponentTree() override;
    mcp::KeyPressAnswer simulateKeyPress (const juce::String& description) override;
    mcp::ScreenshotResult takeScreenshot (const mcp::ScreenshotOptions& options) override;

    int getTrackCount() const;
    bool isComponentVisible (const juce::String& name) const;
    void transportPlay();
    void transportStop();

    /** The file name a screenshot is written under: the last path element of the
        asked name cut at its last dot and made safe, plus ".png"; or a generated one. */
    static juce::String screenshotFileName (const juce::String& asked, const juce::String& componentId);

private:
    juce::Component* root() const;

    MainEditor& editor;
    mcp::MCPToolRegistry& registry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainEditorMCPAdapter)
};
} // namespace kavrodaw::ui
